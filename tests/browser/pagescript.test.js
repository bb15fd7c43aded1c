// The page script gives pages written for the old browser what they lean on, in Chromium and in
// Firefox ESR alike (one list of cases, run in both): VBScript blocks, inline and from a file,
// run in document order with the JavaScript ones in one namespace; Subs bound by their
// OBJECT_EVENT names; <script for event> in either language run at its event, not while the
// page is parsed; VBScript event attributes and vbscript: links; attachEvent and detachEvent;
// the control's element with readyState, object and classid; a construct the engine cannot run
// named on the console with its line.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const s = require("./support");

const kObject = '<object id="sonavel" classid="clsid:61C24AB6-A517-4D14-A404-AAAFD559151D" ' +
                'codebase="sonavel.cab#version=1,0,0,1" width="1" height="1"></object>';

// A host serving `pages`, a context of `browser` and a page of it at `name`; fn(page, host).
async function withPage(browser, pages, name, fn, microphone = "none") {
    const host = new s.Host(s.pageFolder(pages), microphone);
    await host.start();
    const context = await s.newContext(browser);
    try {
        const page = await s.openPage(context, host.url + name);
        await fn(page, host);
    } finally {
        await context.close();
        await host.stop();
    }
}

const trail = () => window.trail;
function logHas(page, count) {
    return s.waitFor(async () => (await page.evaluate(trail)).length >= count, 10000, `${count} lines of the log`);
}

const cases = [
    {
        name: "VBScript and JavaScript blocks run in document order in one namespace",
        run: (browser) => withPage(browser, {
            "order.html": `<html><head><title>Order</title>
<script>var trail = []; function jsAdd(a, b) { return a + b; }</script>
<script language="VBScript">
Dim counter
counter = 40
Function Twice(x)
    Twice = x * 2
End Function
trail.push "vb 1: " & jsAdd(counter, 2) & " " & Document.Title
</script>
<script>trail.push("js 2: " + Twice(21) + " " + counter + " " + typeof Greet);</script>
<script type="text/vbscript" src="lib.vbs"></script>
<script>trail.push("js 3: " + Greet("you"));</script>
</head><body>
<script LANGUAGE="vbscript">trail.push "vb 4: " & UCase(Greet("body"))</script>
</body></html>`,
            "lib.vbs": 'Function Greet(who)\n    Greet = "hello " & who\nEnd Function\n',
        }, "order.html", async (page) => {
            assert.deepStrictEqual(await page.evaluate(trail), [
                "vb 1: 42 Order", "js 2: 42 40 undefined", "js 3: hello you", "vb 4: HELLO BODY"]);
            assert.deepStrictEqual(page.errors, []);
            assert.deepStrictEqual(page.consoleErrors, []);
        }),
    },
    {
        name: "Subs handle their object's events; event scripts and attributes run at their event",
        run: (browser) => withPage(browser, {
            "events.html": `<html><head><script>var trail = [];</script>
<script language="VBScript">
Sub Window_OnLoad
    trail.push "window_onload " & (Document.GetElementById("Button1") Is Nothing)
End Sub
Sub button1_onclick
    trail.push "button1_onclick " & Window.Event.Type & " " & Window.Event.SrcElement.Id
End Sub
Sub Say(what)
    trail.push "say " & what
End Sub
</script>
<script for="window" event="onload">trail.push("for window onload " + !!document.getElementById("Button1"));</script>
<script for="Button2" event="onclick" language="VBScript">trail.push "for Button2 " & Window.Event.SrcElement.Id</script>
<script for="Button3" event="onclick(e)">trail.push("for Button3 " + e.type + " " + (this === Button3));</script>
</head><body>
<button id="Button1">1</button><button id="Button2">2</button><button id="Button3">3</button>
<button id="Button4" onclick="vbscript:Say &quot;attribute&quot;">4</button>
<button id="Button5" language="VBScript" onclick="Say Window.Event.SrcElement.Id">5</button>
<a id="link" href="vbscript:Say(&quot;link&quot;)">link</a>
</body></html>`,
        }, "events.html", async (page) => {
            await logHas(page, 2);
            for (const id of ["Button1", "Button2", "Button3", "Button4", "Button5", "link"])
                await page.click("#" + id);
            await logHas(page, 8).catch(async (e) => {
                throw new Error(e.message + ": " + JSON.stringify([await page.evaluate(trail), page.consoleErrors, page.errors]));
            });
            const lines = await page.evaluate(trail);
            assert.deepStrictEqual(lines.slice(0, 2).sort(), ["for window onload true", "window_onload False"]);
            assert.deepStrictEqual(lines.slice(2), [
                "button1_onclick click Button1", "for Button2 Button2", "for Button3 click true",
                "say attribute", "say Button5", "say link"]);
            // The link's vbscript: URL was not followed.
            assert.match(await page.evaluate(() => location.href), /events\.html$/);
            assert.deepStrictEqual(page.errors, []);
            assert.deepStrictEqual(page.consoleErrors, []);
        }),
    },
    {
        name: "a page whose first script is VBScript has VBScript event attributes",
        run: (browser) => withPage(browser, {
            "default.html": `<html><head><script language="VBScript">
Sub Note(text)
    Document.GetElementById("out").InnerText = text
End Sub
</script></head><body>
<button id="b" onclick="Note &quot;from VBScript&quot; : window.event.returnValue = False">b</button>
<button id="j" onclick="javascript:document.getElementById('out').textContent = 'from JavaScript'">j</button>
<p id="out"></p></body></html>`,
        }, "default.html", async (page) => {
            await page.click("#b");
            assert.strictEqual(await page.evaluate(() => document.getElementById("out").textContent), "from VBScript");
            await page.click("#j");
            assert.strictEqual(await page.evaluate(() => document.getElementById("out").textContent), "from JavaScript");
            assert.deepStrictEqual(page.errors, []);
        }),
    },
    {
        name: "a VBScript construct the engine cannot run is named on the console with its line; the page goes on",
        run: (browser) => withPage(browser, {
            "bad.html": `<html><head><script>var trail = [];</script>
<script language="VBScript">
Dim x
x = 1
x = (2 +
</script>
<script language="VBScript">
trail.push "before"
Err.Raise 5
trail.push "never"
</script>
<script>trail.push("js goes on");</script>
</head><body></body></html>`,
        }, "bad.html", async (page) => {
            assert.deepStrictEqual(await page.evaluate(trail), ["before", "js goes on"]);
            assert.strictEqual(page.consoleErrors.length, 2, page.consoleErrors.join("\n"));
            assert.match(page.consoleErrors[0], /^VBScript compilation error 1023: Expected expression \(line 4\) in the VBScript block 1 of http:.*bad\.html$/);
            assert.match(page.consoleErrors[1], /^VBScript runtime error 5: .* \(line 3\) in the VBScript block 2 of /);
        }),
    },
    {
        name: "attachEvent and detachEvent on window, document and elements, the last attached first",
        run: (browser) => withPage(browser, {
            "attach.html": `<html><head><script>
var trail = [];
function a() { trail.push("a " + window.event.type + " " + (this === window)); }
function b() { trail.push("b " + window.event.srcElement.id); }
function d() { trail.push("document " + event.type); }
window.attachEvent("onload", a);
trail.push("not a handler: " + window.attachEvent("onload", "text") + ", no on: " + window.attachEvent("load", a));
</script></head><body><button id="go">go</button>
<script>
go.attachEvent("onclick", a);
go.attachEvent("ONCLICK", b);
go.attachEvent("onclick", a);
go.detachEvent("onclick", a);
document.attachEvent("onclick", d);
</script></body></html>`,
        }, "attach.html", async (page) => {
            await logHas(page, 2);
            await page.click("#go");
            assert.deepStrictEqual(await page.evaluate(trail), [
                "not a handler: false, no on: false", "a load true", "b go", "a click true", "document click"]);
            assert.deepStrictEqual(page.errors, []);
        }),
    },
    {
        name: "the control's element has readyState, object, classid and codeBase, seen from VBScript too",
        run: (browser) => withPage(browser, {
            "element.html": `<html><head><script>var trail = [];</script></head><body>
${kObject}
<object id="missing" classid="clsid:{00000000-0000-0000-0000-0000000000AB}"></object>
<script>
sonavel.object.SetRecordValve(5);
sonavel.readyState = 1; sonavel.object = null;
trail.push("js: " + [sonavel.readyState, sonavel.object.GetRecordValve(), typeof sonavel.object.tagName,
                   sonavel.classid, sonavel.codeBase.replace(/.*\\//, "")].join(" "));
trail.push("missing: " + [missing.tagName, missing.readyState, missing.object].join(" "));
</script>
<script language="VBScript">
trail.push "vb: " & sonavel.ReadyState & " " & sonavel.OBJECT.getrecordvalve & " " & sonavel.ClassID & " " & (missing.Object Is Nothing) & " " & missing.readystate
</script>
</body></html>`,
        }, "element.html", async (page) => {
            assert.deepStrictEqual(page.consoleErrors.filter((line) => !/Sonavel: /.test(line)), []);
            assert.deepStrictEqual(await page.evaluate(trail), [
                "js: 4 5 undefined clsid:61C24AB6-A517-4D14-A404-AAAFD559151D sonavel.cab#version=1,0,0,1",
                "missing: OBJECT 0 ",
                "vb: 4 5 clsid:61C24AB6-A517-4D14-A404-AAAFD559151D True 0"]);
            assert.deepStrictEqual(page.errors, []);
        }),
    },
];

s.inBrowsers(test, cases);
