// Playback through the bridge: the page's play calls, the completion callback the graph's
// notification brings back to the page, a PlayStop whose callback the page runs inside the
// call, a playback started from inside a completion callback, and a tab closed while playing.
// The speaker is a file (SONAVEL_WAVEOUT=file:…), so what was played can be compared with the
// source's PCM, or with what mpg123 decodes an MP3 to.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");


// 8 kHz 8-bit mono: a steady tone of `hertz`.
function tone(count, hertz, amplitude = 60) {
    const samples = Buffer.alloc(count);
    for (let i = 0; i < count; ++i)
        samples[i] = Math.round(128 + amplitude * Math.sin((2 * Math.PI * hertz * i) / 8000));
    return samples;
}

const kWavFormat = { tag: 1, channels: 1, rate: 8000, bits: 8 };

// A host serving `pages` with microphone `mic` and the speaker `speaker` ("null", or "file" or
// "file,fast": then host.played is the file in the host's root that the speaker writes), its
// trace showing the bridge, the graph and the player; `files` (name → samples) are written as
// WAV files to C:/Pelorant/ before it starts; a context of `browser`. fn(host, context).
async function withHost(browser, pages, mic, speaker, files, fn) {
    const host = new s.Host(s.pageFolder(pages), mic, { SONAVEL_DEBUG: "bridge,player,graph" });
    host.played = path.join(host.root, "played.wav");
    host.env.SONAVEL_WAVEOUT = speaker.replace(/^file/, "file:" + host.played);
    fs.mkdirSync(host.drivePath("Pelorant"), { recursive: true });
    for (const [name, samples] of Object.entries(files))
        s.writeWav(host.drivePath("Pelorant/" + name), samples);
    await host.start();
    const context = await s.newContext(browser);
    try {
        await fn(host, context);
    } finally {
        await context.close();
        await host.stop();
    }
}

// The page's log, once it holds `count` entries.
async function logOf(page, count, what) {
    await s.waitFor(async () => (await page.evaluate(() => log.length)) >= count, 20000, what);
    return page.evaluate(() => log);
}

// The host's lines for the page's callbacks and its calls that record or play, and the
// player's, in order and without the session and times: "callback NAME", "call NAME",
// "playing PATH", "stopped".
function playSteps(host) {
    return host.lines(/page [0-9a-f]+: (callback|call (Play|Record))|player\] (playing|stopped)/)
        .map((line) => /(callback \S+|call \S+|playing \S+|stopped)/.exec(line)[1]);
}

const cases = [
    {
        name: "PlayTempFile after a recording plays temp.mp3 and calls its completion callback once",
        timeout: 60000,
        run: async (browser) => {
            const mic = s.writeWav(path.join(s.tempDir("mic"), "speech.wav"),
                                   Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)]));
            const pages = {
                "replay.html": s.controlPage(`
        function nothing() { log.push("nothing said"); }
        function recorded() { log.push("recorded"); sonavel.PlayTempFile("played"); }
        function played() { log.push("played, code " + sonavel.GetPlayErrorCode()); }`,
                    `<script>sonavel.RecordToTempFile("nothing", "recorded");</script>`),
            };
            await withHost(browser, pages, `file:${mic},fast`, "file,fast", {}, async (host, context) => {
                const page = await s.openPage(context, host.url + "replay.html");
                assert.deepStrictEqual(await logOf(page, 2, "the playback's end"),
                                       ["recorded", "played, code 0"]);
                const temp = host.drivePath("Pelorant/temp.mp3");
                const output = s.readWav(host.played);
                const reference = s.mpg123Decode(temp);
                assert.ok(output && reference, "both are WAV files");
                assert.deepStrictEqual(output.format, reference.format);
                assert.ok(output.data.length > 0, "something was played");
                assert.ok(output.data.equals(reference.data),
                          `played ${output.data.length} bytes, temp.mp3 decodes to ${reference.data.length}`);
                // Once the control is released nothing more can come from it.
                await page.close();
                await host.waitForLine(/releasing 1 controls/);
                assert.deepStrictEqual(playSteps(host), [
                    "call RecordToTempFile", "callback recorded", "call PlayTempFile",
                    "playing C:/Pelorant/temp.mp3", "stopped", "callback played",
                ]);
                assert.deepStrictEqual(page.errors, []);
            });
        },
    },
    {
        name: "PlayWaveFile plays a WAV file's PCM; PlayStop calls the completion callback at once",
        timeout: 60000,
        run: async (browser) => {
            const short = tone(6000, 440);
            const long = tone(8000 * 60, 300);
            const pages = {
                "play.html": s.controlPage(`
        function done() { log.push("done"); }
        function next() { log.push("next"); }`),
            };
            // Played whole, as fast as the file takes it.
            await withHost(browser, pages, "none", "file,fast", { "short.wav": short },
                           async (host, context) => {
                const page = await s.openPage(context, host.url + "play.html");
                await page.evaluate(() => sonavel.PlayWaveFile("C:/Pelorant/short.wav", "done"));
                assert.deepStrictEqual(await logOf(page, 1, "the playback's end"), ["done"]);
                const output = s.readWav(host.played);
                assert.deepStrictEqual(output.format, kWavFormat);
                assert.ok(output.data.equals(short), `played ${output.data.length} of ${short.length} bytes`);
            });

            // Paced: stopped while it plays, the callback runs before PlayStop returns to the script.
            await withHost(browser, pages, "none", "file", { "long.wav": long, "short.wav": short },
                           async (host, context) => {
                const page = await s.openPage(context, host.url + "play.html");
                await page.evaluate(() => sonavel.PlayWaveFile("C:/Pelorant/long.wav", "done"));
                await s.waitFor(() => fs.existsSync(host.played) && fs.statSync(host.played).size > 44 + 800,
                                20000, "the playback to be under way");
                assert.deepStrictEqual(await page.evaluate(() => {
                    log.push("stopping");
                    sonavel.PlayStop();
                    log.push("stopped, code " + sonavel.GetPlayErrorCode());
                    return log;
                }), ["stopping", "done", "stopped, code 0"]);
                await host.waitForLine(/callback done \(in the answer of the call\)/);
                // The file was closed with what had been played: the long file's beginning.
                assert.ok(s.wavIsFinished(host.played), "the output has its sizes");
                const output = s.readWav(host.played);
                assert.ok(output.data.length > 0 && output.data.length < long.length,
                          `played ${output.data.length} of ${long.length} bytes`);
                assert.ok(output.data.equals(long.subarray(0, output.data.length)));
                // A notification the stopped graph may have left comes before the next playback's.
                await page.evaluate(() => sonavel.PlayWaveFile("C:/Pelorant/short.wav", "next"));
                assert.deepStrictEqual(await logOf(page, 4, "the next playback's end"),
                                       ["stopping", "done", "stopped, code 0", "next"]);
                assert.strictEqual(host.lines(/callback done/).length, 1);
                assert.deepStrictEqual(page.errors, []);
            });
        },
    },
    {
        name: "a new playback started from inside the completion callback of the previous one plays",
        timeout: 60000,
        run: async (browser) => {
            const first = tone(4000, 440);
            const second = Buffer.concat([s.silence(1000), s.bursts(5000)]);
            const pages = {
                "chain.html": s.controlPage(`
        function first() {
            log.push("first");
            sonavel.PlayWaveFileEx("C:/Pelorant/second.wav", "second", "failed");
            log.push("first: code " + sonavel.GetPlayErrorCode());
        }
        function second() { log.push("second"); }
        function failed() { log.push("failed"); }`,
                    `<script>sonavel.PlayWaveFile("C:/Pelorant/first.wav", "first");</script>`),
            };
            await withHost(browser, pages, "none", "file,fast", { "first.wav": first, "second.wav": second },
                           async (host, context) => {
                const page = await s.openPage(context, host.url + "chain.html");
                assert.deepStrictEqual(await logOf(page, 3, "both playbacks' ends"),
                                       ["first", "first: code 0", "second"]);
                // The output is written anew for each playback: the second one's PCM, whole.
                const output = s.readWav(host.played);
                assert.deepStrictEqual(output.format, kWavFormat);
                assert.ok(output.data.equals(second), `played ${output.data.length} of ${second.length} bytes`);
                assert.deepStrictEqual(playSteps(host), [
                    "call PlayWaveFile", "playing C:/Pelorant/first.wav", "stopped", "callback first",
                    "call PlayWaveFileEx", "playing C:/Pelorant/second.wav", "stopped", "callback second",
                ]);
                assert.deepStrictEqual(page.errors, []);
            });
        },
    },
    {
        name: "closing the tab during a playback stops it and releases the control",
        timeout: 60000,
        run: async (browser) => {
            const pages = { "long.html": s.controlPage(`function done() { log.push("done"); }`) };
            // A minute of sound to the silent output, paced by the clock: it is playing when the tab
            // closes.
            await withHost(browser, pages, "none", "null", { "long.wav": tone(8000 * 60, 200) },
                           async (host, context) => {
                const page = await s.openPage(context, host.url + "long.html");
                const pid = host.child.pid;
                const idle = s.threadCount(pid);
                await page.evaluate(() => sonavel.PlayWaveFileEx("C:/Pelorant/long.wav", "done", "done"));
                assert.strictEqual(await page.evaluate(() => sonavel.GetPlayErrorCode()), 0);
                await host.waitForLine(/player\] playing C:\/Pelorant\/long\.wav/);
                // The graph's threads are seen, so that their end below means something.
                await s.waitFor(() => s.threadCount(pid) > idle, 10000, "the playback's threads");
                await page.close();
                // The control's destruction stops its player: nothing else stops it here.
                await host.waitForLine(/releasing 1 controls[^]*graph\] graph released[^]*player\] stopped/);
                await s.waitFor(() => s.threadCount(pid) === idle, 10000,
                                `the host's threads back to ${idle}`);
                assert.deepStrictEqual(host.lines(/callback/), []);
                assert.deepStrictEqual(playSteps(host), [
                    "call PlayWaveFileEx", "playing C:/Pelorant/long.wav", "stopped",
                ]);
            });
        },
    },
];

s.inBrowsers(test, cases);
