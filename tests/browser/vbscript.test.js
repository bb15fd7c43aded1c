// The VBScript engine in Chromium and Firefox ESR, against a real page's DOM: names of the window's, the
// document's and the elements' members in any case, Subs as page functions bound to element
// events by their OBJECT_EVENT names, MsgBox as the page's dialogs.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");
const s = require("./support");

const engine = path.resolve(__dirname, "..", "..", "browser", "vbscript", "vbscript.js");

s.inBrowsers(test, [{ name: "VBScript runs against the browser's window and document", run: async (browser) => {
    const context = await s.newContext(browser);
    try {
        const page = await s.openPage(context);
        await page.setContent("<title>vb</title><input id=\"Text1\" value=\"\">" +
                              "<button id=\"Button1\">go</button>");
        await page.addScriptTag({ path: engine });
        const lines = await page.evaluate(() => {
            window.shown = [];
            window.show = (text) => window.shown.push(String(text));
            SonavelVBScript.run(window, [
                "Option Explicit",
                "Dim clicks",
                "Sub Button1_OnClick",
                "  clicks = clicks + 1",
                "  Document.GetElementById(\"Text1\").Value = \"clicked \" & clicks",
                "  MsgBox Document.Title & \" \" & clicks",
                "End Sub",
                "Document.getelementbyid(\"Text1\").VALUE = \"set\"",
                "show document.GetElementByID(\"Text1\").value & \" \" & Window.Location.Protocol",
                "show TypeName(Document.Body) & \" \" & (Document.GetElementById(\"none\") Is Nothing)",
                "show Len(Window.Navigator.UserAgent) > 0",
            ].join("\n"), { file: "page.html", line: 1 });
            // What a page script does with the engine's list: bind each Sub to its element.
            for (const p of SonavelVBScript.eventProcedures(window)) {
                const element = document.getElementById(p.object);
                if (element)
                    element.addEventListener(p.event.replace(/^on/i, "").toLowerCase(), window[p.name]);
            }
            return window.shown;
        });
        assert.deepStrictEqual(lines, ["set about:", "Object True", "true"]);
        await page.click("#Button1");
        await page.click("#Button1");
        assert.strictEqual(await page.evaluate(() => document.getElementById("Text1").value), "clicked 2");
        assert.deepStrictEqual(page.dialogs, ["vb 1", "vb 2"]);
        assert.deepStrictEqual(page.errors, []);
    } finally {
        await context.close();
    }
} }]);
