// Pages as they were written for the old browser (tests/browser/legacy), unchanged, through
// sonavel-host --serve in Chromium and Firefox ESR: a GB2312 page whose record and play buttons
// are VBScript handlers, a page that waits for the control's readyState to be 4, a page whose
// callbacks are VBScript Subs that call the control again, and a frameset whose child frame
// holds the control and calls a VBScript Sub of its parent.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");

const legacy = path.join(__dirname, "legacy");

function speech() {
    const dir = s.tempDir("mic");
    return "file:" + s.writeWav(path.join(dir, "speech.wav"),
                                Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)])) + ",fast";
}

// The legacy pages served with microphone `mic`; fn(host, context).
async function withHost(browser, mic, fn) {
    const host = new s.Host(legacy, mic);
    await host.start();
    const context = await s.newContext(browser);
    try {
        await fn(host, context);
    } finally {
        await context.close();
        await host.stop();
    }
}

function text(page, id) {
    return page.evaluate((which) => document.getElementById(which).textContent, id);
}

async function textBecomes(page, id, wanted) {
    await s.waitFor(async () => (await text(page, id)) === wanted, 20000, `#${id} to say ${wanted}`)
        .catch(async (e) => {
            throw new Error(`${e.message}; it says ${JSON.stringify(await text(page, id))}, console: ` +
                            JSON.stringify(page.consoleErrors));
        });
}

const cases = [
    {
        name: "a GB2312 page records and plays from its VBScript button handlers",
        run: (browser) => withHost(browser, speech(), async (host, context) => {
            const page = await s.openPage(context, host.url + "record-gb2312.html");
            assert.strictEqual(await page.evaluate(() => document.title), "录音练习");
            await page.click("#btnRecord");
            await textBecomes(page, "lblStatus", "录好了");
            assert.strictEqual(await page.evaluate(() => document.getElementById("btnPlay").disabled), false);
            await page.click("#btnPlay");
            await textBecomes(page, "lblStatus", "已保存");
            assert.ok(fs.statSync(host.drivePath("Pelorant/recordings/practice1.mp3")).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        }),
    },
    {
        name: "a page that waits for readyState 4 finds the control ready",
        run: (browser) => withHost(browser, "none", async (host, context) => {
            const page = await s.openPage(context, host.url + "wait-ready.html");
            await textBecomes(page, "msg", "Ready (sensitivity 2)");
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        }),
    },
    {
        name: "VBScript Subs called back by the control call it again, take after take",
        timeout: 60000,
        run: (browser) => withHost(browser, speech(), async (host, context) => {
            const page = await s.openPage(context, host.url + "vb-callbacks.html");
            await s.waitFor(async () => /done|nothing|cannot/.test(await text(page, "trace")), 40000,
                            "the second take").catch(async (e) => {
                throw new Error(`${e.message}: ${await text(page, "trace")} ${page.consoleErrors} ` +
                                host.lines(/callback|call |error/i).slice(-12).join("\n"));
            });
            assert.strictEqual(await page.evaluate(() => document.getElementById("trace").innerText.trim()), [
                "take 1 recorded at sensitivity 3", "take 1 kept",
                "take 2 recorded at sensitivity 3", "take 2 kept", "done"].join("\n"));
            for (const n of [1, 2])
                assert.ok(fs.statSync(host.drivePath(`Pelorant/recordings/take${n}.mp3`)).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        }),
    },
    {
        name: "a frameset's child frame holds the control and calls its parent's VBScript Sub",
        run: (browser) => withHost(browser, speech(), async (host, context) => {
            const page = await s.openPage(context, host.url + "frameset.html");
            await s.waitFor(async () => (await page.evaluate(() => document.title)) !== "Lesson", 20000,
                            "the recorder frame's report");
            assert.strictEqual(await page.evaluate(() => document.title),
                               "Lesson: saved C:/Pelorant/recordings/lesson1.mp3");
            assert.strictEqual(await page.evaluate(() => lastSaved), "C:/Pelorant/recordings/lesson1.mp3");
            assert.ok(fs.statSync(host.drivePath("Pelorant/recordings/lesson1.mp3")).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        }),
    },
];

s.inBrowsers(test, cases);
