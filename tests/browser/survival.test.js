// What others on the machine may throw at the server while a page in the browser uses its
// control: a body nested 400,000 deep, 200 slow connections without the token, a flood of new
// sessions that never open their streams. The host lives through all of them and the page's
// calls are still answered, at once.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const net = require("node:net");
const s = require("./support");


// A loopback connection that sends `text` and then nothing more until it is destroyed.
function slowConnection(port, text) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, "127.0.0.1", () => {
            socket.write(text);
            resolve(socket);
        });
        socket.on("error", () => {});
        socket.setTimeout(20000, () => socket.destroy());
        socket.once("error", reject);
    });
}

const cases = [
    {
        name: "a deep body, slow connections and a flood of sessions leave the page's calls answered",
        timeout: 60000,
        run: async (browser) => {
            const host = new s.Host(s.pageFolder({ "valve.html": s.controlPage("") }), "none");
            await host.start();
            const slow = [];
            try {
                const context = await s.newContext(browser);
                const page = await s.openPage(context, host.url + "valve.html");
                await page.evaluate(() => sonavel.SetRecordValve(3));

                const T = "/" + host.token;
                const H = `Host: 127.0.0.1:${host.port}\r\nConnection: close\r\n`;
                const post = (target, body) => s.rawRequest(host.port,
                    `POST ${target} HTTP/1.1\r\n${H}Content-Type: application/json\r\n` +
                    `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);

                const deep = await post(`${T}/bridge/session`,
                                        '{"url":' + "[".repeat(400000) + "]".repeat(400000) + "}");
                assert.strictEqual(deep.status, 400);

                for (let i = 0; i < 200; ++i)
                    slow.push(await slowConnection(host.port, "GET /page.html HTTP/1.1\r\nHost: x\r\n"));

                const flood = [];
                for (let i = 0; i < 60; ++i)
                    flood.push((await post(`${T}/bridge/session`, "{}")).status);
                assert.ok(flood.includes(503), "sessions past the cap are refused");
                assert.deepStrictEqual([...new Set(flood)].sort(), [200, 503]);

                // The page that was open all along is served as before.
                for (let i = 0; i < 5; ++i)
                    assert.strictEqual(await page.evaluate(() => sonavel.GetRecordValve()), 3);
                assert.deepStrictEqual(page.errors, []);
                assert.strictEqual(host.child.exitCode, null, "the host is still running");
                await context.close();
            } finally {
                for (const socket of slow)
                    socket.destroy();
                await host.stop();
            }
        },
    },
];

s.inBrowsers(test, cases);
