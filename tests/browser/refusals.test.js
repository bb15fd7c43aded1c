// What the server refuses, seen on the wire: a request without the run's token or with another,
// a foreign Host (DNS rebinding) or Origin (another site's page), a path that leads out of the
// folder, what is not an ordinary file, and malformed requests. None of them reaches the page
// thread or changes anything. A second server is not let onto a port in use.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");

const page = s.controlPage("function f() {}");

function makeFolder() {
    const base = s.tempDir("refusals");
    fs.writeFileSync(path.join(base, "secret.txt"), "secret\n");
    const folder = path.join(base, "pages");
    fs.mkdirSync(path.join(folder, "sub"), { recursive: true });
    fs.writeFileSync(path.join(folder, "page.html"), page);
    fs.symlinkSync("../secret.txt", path.join(folder, "leak.txt"));
    fs.symlinkSync("..", path.join(folder, "up"));
    fs.symlinkSync("/dev/zero", path.join(folder, "zero"));
    fs.symlinkSync("page.html", path.join(folder, "same.html"));
    execFileSync("mkfifo", [path.join(folder, "pipe")]);
    return { base, folder };
}

function get(target, headers) {
    return `GET ${target} HTTP/1.1\r\n${headers}\r\n`;
}

function post(target, headers, body) {
    return `POST ${target} HTTP/1.1\r\n${headers}Content-Type: application/json\r\n` +
           `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

test("requests are refused unless they carry the token, the served Host and no foreign Origin, " +
     "and no path leads out of the folder", { timeout: 60000 }, async () => {
    const { base, folder } = makeFolder();
    const host = new s.Host(folder, "none");
    await host.start();
    try {
        const T = "/" + host.token;
        const H = `Host: 127.0.0.1:${host.port}\r\nConnection: close\r\n`;
        const other = host.token.replace(/./, (c) => (c === "0" ? "1" : "0"));
        const lastWrong = host.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"));
        const port = String(host.port);
        const cases = [
            ["no token", get("/page.html", H), 403],
            ["the folder without the token", get("/", H), 403],
            ["another token", get(`/${other}/page.html`, H), 403],
            ["the token with more after it", get(`${T}0/page.html`, H), 403],
            ["half the token", get(`/${host.token.slice(0, 16)}/page.html`, H), 403],
            ["a token wrong only in its last character", get(`/${lastWrong}/page.html`, H), 403],
            ["a foreign Host", get(`${T}/page.html`, `Host: rebound.example:${host.port}\r\nConnection: close\r\n`), 403],
            ["localhost as Host", get(`${T}/page.html`, `Host: localhost:${host.port}\r\nConnection: close\r\n`), 403],
            ["no Host", `GET ${T}/page.html HTTP/1.0\r\n\r\n`, 403],
            ["two Hosts", get(`${T}/page.html`, H + H), 403],
            ["a foreign Origin on a page", get(`${T}/page.html`, H + "Origin: http://other.example\r\n"), 403],
            ["a foreign Origin on a new session",
             post(`${T}/bridge/session`, H + "Origin: http://other.example\r\n", "{}"), 403],
            ["a null Origin", post(`${T}/bridge/session`, H + "Origin: null\r\n", "{}"), 403],
            // Another port on 127.0.0.1 is another site, whichever way the ports share digits.
            ["an Origin of a port the served one begins",
             post(`${T}/bridge/session`, H + `Origin: http://127.0.0.1:${port}0\r\n`, "{}"), 403],
            ["an Origin of a port that begins the served one",
             post(`${T}/bridge/session`, H + `Origin: http://127.0.0.1:${port.slice(0, -1)}\r\n`, "{}"), 403],
            ["an Origin without the port",
             post(`${T}/bridge/session`, H + "Origin: http://127.0.0.1\r\n", "{}"), 403],
            ["an https Origin of the served address",
             post(`${T}/bridge/session`, H + `Origin: https://127.0.0.1:${port}\r\n`, "{}"), 403],
            ["a dot-dot step", get(`${T}/../secret.txt`, H), 403],
            ["an encoded dot-dot step", get(`${T}/%2e%2e/secret.txt`, H), 403],
            ["an encoded slash and dot-dot", get(`${T}/sub/..%2f..%2fsecret.txt`, H), 403],
            ["a symbolic link out", get(`${T}/leak.txt`, H), 403],
            ["a symbolic link to the folder above", get(`${T}/up/secret.txt`, H), 403],
            ["a device", get(`${T}/zero`, H), 403],
            ["a FIFO", get(`${T}/pipe`, H), 403],
            ["a NUL in the path", get(`${T}/page.html%00.txt`, H), 400],
            ["a request line that is not one", "NOT A REQUEST\r\n\r\n", 400],
            ["a body past the limit", post(`${T}/bridge/session`, H, "x".repeat(2 << 20)), 413],
            ["a body that is not JSON", post(`${T}/bridge/session`, H, "{not json"), 400],
            ["a body that is not an object", post(`${T}/bridge/session`, H, "[1]"), 400],
            ["an action that does not exist", post(`${T}/bridge/0123/launch`, H, "{}"), 404],
            ["a session id that is not one", post(`${T}/bridge/..%2f/call`, H, "{}"), 404],
        ];
        for (const [what, request, status] of cases) {
            const answer = await s.rawRequest(host.port, request);
            assert.strictEqual(answer.status, status, what);
        }
        // The server still answers, and what it serves is what the folder holds.
        const ok = await s.rawRequest(host.port, get(`${T}/same.html`, H));
        assert.strictEqual(ok.status, 200);
        // Links to other sites do not carry the token away in their Referer.
        assert.match(ok.head, /\r\nReferrer-Policy: same-origin\r\n/);
        assert.ok(ok.body.includes(`<head><script src="${T}/vbscript.js"></script>` +
                                   `<script src="${T}/sonavel.js"></script><meta charset`),
                  ok.body.slice(0, 200));
        // The VBScript engine is served beside the page script, under the token alone.
        const engine = await s.rawRequest(host.port, get(`${T}/vbscript.js`, H));
        assert.strictEqual(engine.status, 200);
        assert.match(engine.head, /\r\nContent-Type: text\/javascript; charset=utf-8\r\n/i);
        assert.match(engine.body, /SonavelVBScript/);
        assert.strictEqual((await s.rawRequest(host.port, get("/vbscript.js", H))).status, 403);
        const list = await s.rawRequest(host.port, get(`${T}/`, H));
        assert.strictEqual(list.status, 200);
        assert.match(list.body, /href="page\.html"/);

        // Nothing reached the page thread; nothing changed.
        assert.deepStrictEqual(host.lines(/bridge\] request /), []);
        assert.ok(!fs.existsSync(host.drivePath("Pelorant")), "no control was made");
        assert.strictEqual(fs.readFileSync(path.join(base, "secret.txt"), "utf8"), "secret\n");
        assert.deepStrictEqual(fs.readdirSync(folder).sort(),
                               ["leak.txt", "page.html", "pipe", "same.html", "sub", "up", "zero"]);
    } finally {
        await host.stop();
        fs.rmSync(base, { recursive: true, force: true });
    }
});

test("a request for a page that has gone, or a call without its parts, is refused",
     { timeout: 30000 }, async () => {
    const { base, folder } = makeFolder();
    const host = new s.Host(folder, "none");
    await host.start();
    try {
        const T = "/" + host.token;
        const H = `Host: 127.0.0.1:${host.port}\r\nConnection: close\r\n`;
        const gone = await s.rawRequest(host.port, post(`${T}/bridge/0123abcd/call`, H,
                                                        '{"object":0,"dispid":1,"args":[]}'));
        assert.strictEqual(gone.status, 410);
        const created = await s.rawRequest(host.port, post(`${T}/bridge/session`, H, "{}"));
        assert.strictEqual(created.status, 200);
        const session = JSON.parse(created.body).session;
        const calls = [
            ['{"object":0,"dispid":1,"args":[]}', 400],                       // no kind of call
            ['{"object":0,"invoke":"method","args":[]}', 400],                // no dispid
            ['{"object":7,"dispid":1,"invoke":"method","args":[]}', 400],     // no such object
            ['{"object":0,"dispid":1,"invoke":"method","args":{}}', 400],     // arguments not a list
        ];
        for (const [body, status] of calls) {
            const answer = await s.rawRequest(host.port, post(`${T}/bridge/${session}/call`, H, body));
            assert.strictEqual(answer.status, status, body);
        }
        assert.ok(!fs.existsSync(host.drivePath("Pelorant")), "no control was made");
    } finally {
        await host.stop();
        fs.rmSync(base, { recursive: true, force: true });
    }
});

test("a second server is refused the port the first one serves", { timeout: 30000 }, async () => {
    const { base, folder } = makeFolder();
    const host = new s.Host(folder, "none");
    await host.start();
    try {
        const second = spawnSync(s.hostProgram, ["--serve", "--port", String(host.port), folder],
                                 { env: host.env, encoding: "utf8", timeout: 10000 });
        assert.strictEqual(second.status, 1, second.stderr);
        assert.match(second.stderr, /cannot listen on 127\.0\.0\.1:\d+: Address already in use/);
        assert.strictEqual(second.stdout, "");
    } finally {
        await host.stop();
        fs.rmSync(base, { recursive: true, force: true });
    }
});
