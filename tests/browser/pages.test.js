// Pages in a real browser drive the control through the bridge: the demo page unchanged,
// callbacks by names the page does not define, callbacks that call the control again, a
// failure callback made inside the call, members in any case and failed calls as script
// errors, and the control's message box, About box and full screen shown by the browser. Each
// case runs in Chromium and in Firefox ESR.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");

// A host serving `folder` with microphone `mic`, and a fresh context of `browser`;
// fn(host, context).
async function withHost(browser, folder, mic, fn, extraEnv) {
    const host = new s.Host(folder, mic, extraEnv);
    await host.start();
    const context = await s.newContext(browser);
    try {
        await fn(host, context);
    } finally {
        await context.close();
        await host.stop();
    }
}

function speechMicrophone() {
    const dir = s.tempDir("mic");
    return "file:" + s.writeWav(path.join(dir, "speech.wav"),
                                Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)])) +
           ",fast";
}

function silentMicrophone() {
    const dir = s.tempDir("mic");
    return "file:" + s.writeWav(path.join(dir, "quiet.wav"), s.silence(s.kBuffer)) + ",fast";
}

const cases = [
    {
        name: "pages/record.html, unchanged, records, plays back, saves and reports each step",
        timeout: 60000,
        run: async (browser) => {
            const played = path.join(s.tempDir("speaker"), "played.wav");
            await withHost(browser, path.join(s.sourceDir, "pages"), speechMicrophone(), async (host, context) => {
                const page = await s.openPage(context, host.url + "record.html");
                await s.waitFor(() => page.dialogs.length >= 4, 30000, "the page's four reports");
                assert.strictEqual(page.dialogs[0], "sensitivity 3; speak now");
                assert.strictEqual(page.dialogs[1], "speech recorded; playing it back");
                const saving = /^played back; saving it as (C:\/Pelorant\/recordings\/\d{8}-\d{6}\.mp3)$/
                    .exec(page.dialogs[2]);
                assert.ok(saving, page.dialogs[2]);
                assert.strictEqual(page.dialogs[3], "saved " + saving[1]);

                // The recording was played back before it was saved.
                const steps = host
                    .lines(/page [0-9a-f]+: (callback|call (Play|Rename))|player\] (playing|stopped)/)
                    .map((line) => /(callback \S+|call \S+|playing \S+|stopped)/.exec(line)[1]);
                assert.deepStrictEqual(steps, ["callback onSpeechSaved", "call PlayTempFileEx",
                                               "playing C:/Pelorant/temp.mp3",
                                               "stopped", "callback onPlayedBack", "call RenameTempFile"]);
                assert.deepStrictEqual(host.lines(/callback onPlaybackFailed|callback onNothingSaid/), []);

                const temp = host.drivePath("Pelorant/temp.mp3");
                const saved = fs.readFileSync(host.drivePath(saving[1].slice(3)));
                assert.ok(saved.length > 0 && saved.equals(fs.readFileSync(temp)),
                          "the saved file is temp.mp3");
                assert.ok(saved.toString("latin1", 0, 3) === "ID3" || (saved[0] === 0xff && (saved[1] & 0xe0) === 0xe0),
                          "an MPEG audio file");
                assert.ok(s.wavIsFinished(host.drivePath("Pelorant/temp.wav")));
                // The speaker played exactly what temp.mp3 decodes to.
                const output = s.readWav(played);
                const reference = s.mpg123Decode(temp);
                assert.ok(output && reference, "both are WAV files");
                assert.deepStrictEqual(output.format, reference.format);
                assert.ok(output.data.length > 0, "something was played");
                assert.ok(output.data.equals(reference.data),
                          `played ${output.data.length} bytes, temp.mp3 decodes to ${reference.data.length}`);
                assert.deepStrictEqual(page.errors, []);
            }, { SONAVEL_WAVEOUT: "file:" + played + ",fast", SONAVEL_DEBUG: "bridge,player" });
            fs.rmSync(path.dirname(played), { recursive: true, force: true });
        },
    },
    {
        name: "a callback name the page does not define calls nothing, and the page goes on",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "misspelt.html": s.controlPage(`
        function onnothingsaid() { log.push("wrong case called"); }
        function start() {
            sonavel.RecordToTempFile("onNothingSaid", "onSpeechSaved");
            log.push("started");
        }`, `<script>start();</script>`),
            });
            await withHost(browser, folder, silentMicrophone(), async (host, context) => {
                const page = await s.openPage(context, host.url + "misspelt.html");
                await host.waitForLine(/callback onNothingSaid$/m);
                await host.waitForLine(/no function onNothingSaid$/m);
                assert.strictEqual(await page.evaluate(() => sonavel.GetRecordValve()), 3);
                assert.deepStrictEqual(await page.evaluate(() => log), ["started"]);
                assert.deepStrictEqual(page.errors, []);
            });
        },
    },
    {
        name: "a callback calls the control again while the host waits for it",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "reentrant.html": s.controlPage(`
        function first() {
            log.push("first: valve " + sonavel.GetRecordValve());
            sonavel.SetRecordValve(5);
            sonavel.CompelWaveIn("second", "");
            log.push("first: recording again");
        }
        function second() { log.push("second: valve " + sonavel.GetRecordValve()); }
        function start() { sonavel.SetRecordValve(2); sonavel.CompelWaveIn("first", ""); }`,
                    `<script>start();</script>`),
            });
            await withHost(browser, folder, silentMicrophone(), async (host, context) => {
                const page = await s.openPage(context, host.url + "reentrant.html");
                await s.waitFor(async () => (await page.evaluate(() => log.length)) >= 3, 20000,
                                "both callbacks");
                assert.deepStrictEqual(await page.evaluate(() => log),
                                       ["first: valve 2", "first: recording again", "second: valve 5"]);
                // The first callback's calls were served while the host waited on it.
                const order = host.lines(/callback first|call (SetRecordValve|CompelWaveIn)|callback second/)
                    .map((line) => line.replace(/.*page [0-9a-f]+: /, "").replace(/ \(.*/, ""));
                assert.deepStrictEqual(order, ["call SetRecordValve", "call CompelWaveIn", "callback first",
                                               "call SetRecordValve", "call CompelWaveIn",
                                               "callback second"]);
                assert.deepStrictEqual(page.errors, []);
            });
        },
    },
    {
        name: "a failure callback made inside the call runs before the call returns",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "failure.html": s.controlPage(`
        function played() { log.push("played"); }
        function failed() { log.push("failed: code " + sonavel.GetPlayErrorCode()); }`),
            });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "failure.html");
                const log = await page.evaluate(() => {
                    log.push("before");
                    sonavel.PlayWaveFileEx("x.ogg", "played", "failed");
                    log.push("after: code " + sonavel.GetPlayErrorCode());
                    return log;
                });
                assert.deepStrictEqual(log, ["before", "failed: code 1", "after: code 1"]);
                await host.waitForLine(/callback failed \(in the answer of the call\)/);
                const errorLog = fs.readFileSync(host.drivePath("Pelorant/errorDebug.log"), "latin1");
                assert.match(errorLog, /\tfailed to play file x\.ogg\r\n$/);
            });
        },
    },
    {
        name: "the element answers to the control's members in any case; failed calls throw",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({ "members.html": s.controlPage("") });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "members.html");
                const seen = await page.evaluate(() => {
                    const out = {};
                    sonavel.setrecordvalve(4);
                    out.lower = sonavel.getrecordvalve();
                    out.upper = sonavel.GETRECORDVALVE();
                    out.type = typeof sonavel.GetRecordValve();
                    out.known = "RecordToTempFile" in sonavel;
                    out.unknown = typeof sonavel.NoSuchMember;
                    out.element = sonavel.tagName + " " + sonavel.id;
                    try {
                        sonavel.SetRecordValve("loud");
                        out.thrown = "nothing";
                    } catch (e) {
                        out.thrown = e.message;
                    }
                    return out;
                });
                assert.strictEqual(seen.lower, 4);
                assert.strictEqual(seen.upper, 4);
                assert.strictEqual(seen.type, "number");
                assert.strictEqual(seen.known, true);
                assert.strictEqual(seen.unknown, "undefined");
                assert.strictEqual(seen.element, "OBJECT sonavel");
                assert.match(seen.thrown, /^SetRecordValve: .*DISP_E_TYPEMISMATCH/);
            });
        },
    },
    {
        name: "a control without type information answers by name; its <param>s reach it",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "plain.html": `<html><head></head><body>
        <object id="ctl" classid="clsid:{${s.testControlClsid}}"><param name="Greeting" value="hello"></object>
        <script>var early = ctl.Greeting();</script></body></html>`,
            });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "plain.html");
                const seen = await page.evaluate(() => ({
                    early: early,
                    echo: ctl.ECHO("grüße"),
                    add: ctl.add(2, 3),
                    tag: ctl.tagName,
                    unknown: typeof ctl.NoSuchMember,
                    thrown: (() => { try { ctl.Fail(); return "nothing"; } catch (e) { return e.message; } })(),
                }));
                assert.deepStrictEqual(seen, {
                    early: "hello site=1", echo: "grüße", add: 5, tag: "OBJECT", unknown: "undefined",
                    thrown: "Fail: DISP_E_EXCEPTION (0x80020009): the test control failed on purpose (HostTestControl)",
                });
            });
        },
    },
    {
        name: "an object whose class is not registered stays an element with readyState 0 and a null object, as in the page host",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "missing.html": `<html><head></head><body>
        <object id="missing" classid="clsid:{00000000-0000-0000-0000-0000000000AB}"></object>
        <script>var seen = [missing.tagName, missing.readyState, missing.object];</script></body></html>`,
            });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "missing.html");
                assert.deepStrictEqual(await page.evaluate(() => seen), ["OBJECT", 0, null]);
                assert.strictEqual(host.lines(/^\[Object\] missing: cannot create "clsid:\{[0-]+AB\}": /).length, 1);
            });
        },
    },
    {
        name: "a message box made inside a call is a page dialog shown before the call returns",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({ "nomic.html": s.controlPage("function never() {}") });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "nomic.html");
                const dialogsAtReturn = await page.evaluate(() => {
                    sonavel.RecordToTempFile("never", "never");
                    return "returned";
                }).then(() => page.dialogs.slice());
                await host.waitForLine(/\[MessageBox\] /);
                const printed = host.lines(/^\[MessageBox\] /).map((line) => line.slice(13));
                assert.strictEqual(printed.length, 1);
                assert.deepStrictEqual(dialogsAtReturn, printed);
            });
        },
    },
    {
        name: "the About box is a page dialog; FullBrowser asks the browser for full screen",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({
                "about.html": s.controlPage("", `<button id="full" onclick="sonavel.FullBrowser()">full</button>`),
            });
            await withHost(browser, folder, "none", async (host, context) => {
                const page = await s.openPage(context, host.url + "about.html");
                await page.evaluate(() => sonavel.AboutBox());
                await host.waitForLine(/\[Dialog\] /);
                assert.strictEqual(page.dialogs.length, 1);
                assert.match(page.dialogs[0], /Sonavel/);
                await page.click("#full");
                await s.waitFor(() => page.evaluate(() => document.fullscreenElement !== null), 10000,
                                "full screen");
                await host.waitForLine(/^\[FullScreen\] on$/m);
            });
        },
    },
];

s.inBrowsers(test, cases);
