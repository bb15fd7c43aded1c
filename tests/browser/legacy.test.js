// Pages as they were written for the old browser (tests/browser/legacy), unchanged, through
// sonavel-host --serve in Chromium and Firefox ESR: a GB2312 page whose record and play buttons
// are VBScript handlers, a page that waits for the control's readyState to be 4, a page whose
// callbacks are VBScript Subs that call the control again, and a frameset whose child frame
// holds the control and calls a VBScript Sub of its parent.
"use strict";

const test = require("node:test");
const path = require("node:path");
const s = require("./support");
const legacy = require("./legacy");

function speech() {
    const dir = s.tempDir("mic");
    return "file:" + s.writeWav(path.join(dir, "speech.wav"),
                                Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)])) + ",fast";
}

// The legacy pages served with microphone `mic`; fn(host, context).
async function withHost(browser, mic, fn) {
    const host = new s.Host(legacy.folder, mic);
    await host.start();
    const context = await s.newContext(browser);
    try {
        await fn(host, context);
    } finally {
        await context.close();
        await host.stop();
    }
}

const cases = legacy.pages.map((entry) => ({
    name: entry.name,
    timeout: 60000,
    run: (browser) => withHost(browser, entry.speech ? speech() : "none", async (host, context) => {
        const page = await s.openPage(context, host.url + entry.page);
        await entry.check(page, (relative) => host.drivePath(relative));
    }),
}));

s.inBrowsers(test, cases);
