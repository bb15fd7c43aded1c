// Each load of a page is a session of its own: closing the tab during a recording releases
// the control as unloading does (temp.wav finished, temp.mp3 made, no callback), a page that
// goes without a word (its stream breaks off) is released too, a reload gives a new session
// and releases the old one, and two tabs at once each get their own control and callbacks.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const s = require("./support");


const recorder = s.controlPage(`
function ended() { log.push("ended"); }
function start() { sonavel.RecordToTempFile("ended", "ended"); log.push("recording"); }`,
                               `<script>start();</script>`);

const cases = [
    {
        name: "closing the tab during a recording releases the control and finishes the recording",
        timeout: 60000,
        run: async (browser) => {
            const mic = s.writeWav(path.join(s.tempDir("mic"), "long.wav"),
                                   Buffer.concat([s.silence(s.kBuffer), s.bursts(40 * s.kBuffer)]));
            // In real time: the recording is still going when the tab closes.
            const host = new s.Host(s.pageFolder({ "record.html": recorder }), "file:" + mic);
            await host.start();
            try {
                const context = await s.newContext(browser);
                const page = await s.openPage(context, host.url + "record.html");
                const wav = host.drivePath("Pelorant/temp.wav");
                await s.waitFor(() => fs.existsSync(wav) && fs.statSync(wav).size > 2 * s.kBuffer, 20000,
                                "the recording to be under way");
                await page.close();
                await host.waitForLine(/releasing 1 controls/, 20000);
                await s.waitFor(() => fs.existsSync(host.drivePath("Pelorant/temp.mp3")), 20000,
                                "temp.mp3");
                assert.ok(s.wavIsFinished(wav), "temp.wav has its sizes");
                assert.deepStrictEqual(host.lines(/callback ended/), []);
                await context.close();
            } finally {
                await host.stop();
            }
        },
    },
    {
        name: "a page whose stream breaks off without a word is released",
        timeout: 30000,
        run: async (browser) => {
            const host = new s.Host(s.pageFolder({ "page.html": s.controlPage("") }), "none");
            await host.start();
            try {
                const T = "/" + host.token;
                const H = `Host: 127.0.0.1:${host.port}\r\nConnection: close\r\n`;
                const post = (target, body) => s.rawRequest(host.port,
                    `POST ${target} HTTP/1.1\r\n${H}Content-Type: application/json\r\n` +
                    `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
                const session = JSON.parse((await post(`${T}/bridge/session`, "{}")).body).session;
                const created = JSON.parse((await post(`${T}/bridge/${session}/create`,
                    '{"classid":"clsid:61C24AB6-A517-4D14-A404-AAAFD559151D"}')).body);
                assert.strictEqual(created.object, 0);
                // The page's stream, as a browser holds it; then the page is gone (a crash, a kill).
                const stream = net.connect(host.port, "127.0.0.1");
                let received = "";
                stream.on("data", (data) => { received += data; });
                stream.write(`GET ${T}/bridge/${session}/events HTTP/1.1\r\n${H}\r\n`);
                await s.waitFor(() => received.includes(": open"), 5000, "the stream to open");
                stream.destroy();
                await host.waitForLine(/request stream gone/);
                await host.waitForLine(/releasing 1 controls/);
                const call = await post(`${T}/bridge/${session}/call`,
                                        '{"object":0,"dispid":1,"invoke":"method","args":[]}');
                assert.strictEqual(call.status, 410);
            } finally {
                await host.stop();
            }
        },
    },
    {
        name: "a reload is a new session; the old one's control is released",
        timeout: 30000,
        run: async (browser) => {
            const folder = s.pageFolder({ "valve.html": s.controlPage("") });
            const host = new s.Host(folder, "none");
            await host.start();
            try {
                const context = await s.newContext(browser);
                const page = await s.openPage(context, host.url + "valve.html");
                await page.evaluate(() => sonavel.SetRecordValve(1));
                await page.reload();
                await s.controlsMade(page);
                await host.waitForLine(/releasing 1 controls/);
                assert.strictEqual(await page.evaluate(() => sonavel.GetRecordValve()), 1);
                assert.strictEqual(host.lines(/: loaded /).length, 2);
                assert.strictEqual(host.lines(/releasing/).length, 1);
                await context.close();
            } finally {
                await host.stop();
            }
        },
    },
    {
        name: "two tabs at once each drive a control of their own",
        timeout: 30000,
        run: async (browser) => {
            const quiet = s.writeWav(path.join(s.tempDir("mic"), "quiet.wav"), s.silence(s.kBuffer));
            const host = new s.Host(s.pageFolder({ "record.html": recorder }), "file:" + quiet + ",fast");
            await host.start();
            try {
                const context = await s.newContext(browser);
                const first = await s.openPage(context, host.url + "record.html");
                const second = await s.openPage(context, host.url + "record.html");
                for (const page of [first, second])
                    await s.waitFor(async () => (await page.evaluate(() => log.length)) >= 2, 20000,
                                    "the tab's callback");
                for (const page of [first, second]) {
                    assert.deepStrictEqual(await page.evaluate(() => log), ["recording", "ended"]);
                    assert.deepStrictEqual(page.errors, []);
                }
                const sessions = host.lines(/: loaded /).map((line) => /page ([0-9a-f]+)/.exec(line)[1]);
                assert.strictEqual(new Set(sessions).size, 2);
                for (const session of sessions)
                    assert.strictEqual(host.lines(new RegExp(`page ${session}: callback ended`)).length, 1);
                await context.close();
            } finally {
                await host.stop();
            }
        },
    },
];

s.inBrowsers(test, cases);
