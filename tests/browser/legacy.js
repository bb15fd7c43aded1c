// The legacy pages (tests/browser/legacy) and what each must do, shared by the --serve cases
// (legacy.test.js) and the site bridge's (site.test.js, site-firefox.test.js). Each page runs
// unchanged: { name, page, speech (whether it records), check(page, drivePath) }, drivePath
// giving the Linux path of a file under the machine's C: drive.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");

const folder = path.join(__dirname, "legacy");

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

const pages = [
    {
        name: "a GB2312 page records and plays from its VBScript button handlers",
        page: "record-gb2312.html",
        speech: true,
        check: async (page, drivePath) => {
            assert.strictEqual(await page.evaluate(() => document.title), "录音练习");
            await page.click("#btnRecord");
            await textBecomes(page, "lblStatus", "录好了");
            assert.strictEqual(await page.evaluate(() => document.getElementById("btnPlay").disabled), false);
            await page.click("#btnPlay");
            await textBecomes(page, "lblStatus", "已保存");
            assert.ok(fs.statSync(drivePath("Pelorant/recordings/practice1.mp3")).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        },
    },
    {
        name: "a page that waits for readyState 4 finds the control ready",
        page: "wait-ready.html",
        speech: false,
        check: async (page) => {
            await textBecomes(page, "msg", "Ready (sensitivity 2)");
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        },
    },
    {
        name: "VBScript Subs called back by the control call it again, take after take",
        page: "vb-callbacks.html",
        speech: true,
        check: async (page, drivePath) => {
            await s.waitFor(async () => /done|nothing|cannot/.test(await text(page, "trace")), 40000,
                            "the second take").catch(async (e) => {
                throw new Error(`${e.message}: ${await text(page, "trace")} ${page.consoleErrors} ${page.errors}`);
            });
            assert.strictEqual(await page.evaluate(() => document.getElementById("trace").innerText.trim()), [
                "take 1 recorded at sensitivity 3", "take 1 kept",
                "take 2 recorded at sensitivity 3", "take 2 kept", "done"].join("\n"));
            for (const n of [1, 2])
                assert.ok(fs.statSync(drivePath(`Pelorant/recordings/take${n}.mp3`)).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        },
    },
    {
        name: "a frameset's child frame holds the control and calls its parent's VBScript Sub",
        page: "frameset.html",
        speech: true,
        check: async (page, drivePath) => {
            await s.waitFor(async () => (await page.evaluate(() => document.title)) !== "Lesson", 20000,
                            "the recorder frame's report");
            assert.strictEqual(await page.evaluate(() => document.title),
                               "Lesson: saved C:/Pelorant/recordings/lesson1.mp3");
            assert.strictEqual(await page.evaluate(() => lastSaved), "C:/Pelorant/recordings/lesson1.mp3");
            assert.ok(fs.statSync(drivePath("Pelorant/recordings/lesson1.mp3")).size > 0);
            assert.deepStrictEqual([page.errors, page.consoleErrors], [[], []]);
        },
    },
];


module.exports = { folder, pages };
