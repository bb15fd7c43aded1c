// The site bridge in Firefox ESR, driven by puppeteer-core over WebDriver BiDi: the extension
// installed with webExtension.install, the native-messaging manifest in a temporary home, the
// site on Python's http.server on 127.0.0.2 (told to Firefox as public), loopback access
// granted as a user would (permissions.setPermission "loopback-network").
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");
const s = require("./support");
const legacy = require("./legacy");

const bridgeProgram = process.env.SONAVEL_BRIDGE_PROGRAM || path.join(s.sourceDir, "build/bin/sonavel-bridge");
const regsvrProgram = path.join(path.dirname(bridgeProgram), "regsvr");
const controlModule = process.env.SONAVEL_OCX || path.join(s.sourceDir, "build/bin/SONAVEL.OCX");
const extensionDir = process.env.SONAVEL_EXTENSION || path.join(s.sourceDir, "build/extension");
const firefoxPath = process.env.SONAVEL_FIREFOX || "/usr/bin/firefox-esr";
const puppeteer = require(path.join(s.sourceDir, "node_modules", "puppeteer-core"));

const kObject = '<object id="sonavel" classid="clsid:61C24AB6-A517-4D14-A404-AAAFD559151D" width="1" height="1"></object>';

async function startSite(folder) {
    const child = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.2", "0",
                                    "--directory", folder], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { out += d; });
    await s.waitFor(() => /port (\d+)/.test(out), 10000, "the web server");
    const port = Number(/port (\d+)/.exec(out)[1]);
    return { child, port, origin: `http://127.0.0.2:${port}` };
}

let home, root, env, browser, site, deniedSite, folder, context;

function openPage() {
    return browser.newPage().then((page) => {
        page.dialogs = [];
        page.errors = [];
        page.on("dialog", (dialog) => {
            page.dialogs.push(dialog.message());
            // The page may close itself right after its last alert (record.html does).
            dialog.accept().catch(() => {});
        });
        page.on("pageerror", (error) => page.errors.push(error.message));
        return page;
    });
}

test.before(async () => {
    folder = s.tempDir("ffsite");
    fs.copyFileSync(path.join(s.sourceDir, "pages", "record.html"), path.join(folder, "record.html"));
    fs.writeFileSync(path.join(folder, "valve.html"),
        `<!DOCTYPE html><html><head><meta charset="utf-8"><script>var log = [];</script></head>
<body>${kObject}<script>sonavel.SetRecordValve(4); log.push("valve " + sonavel.GetRecordValve());</script></body></html>`);
    fs.cpSync(legacy.folder, path.join(folder, "legacy"), { recursive: true });
    site = await startSite(folder);
    deniedSite = await startSite(folder);
    home = s.tempDir("ffhome");
    root = path.join(home, "root");
    fs.mkdirSync(root);
    const mic = s.writeWav(path.join(home, "speech.wav"),
                           Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)]));
    env = Object.assign({}, process.env, {
        HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), SONAVEL_ROOT: root,
        SONAVEL_MACHINE_SITES: path.join(home, "machine-sites"),
        SONAVEL_WAVEIN: "file:" + mic + ",fast", SONAVEL_WAVEOUT: "null", SONAVEL_MIXER: "none",
        SONAVEL_BRIDGE_LINGER: "1",
    });
    execFileSync(regsvrProgram, ["/s", controlModule], { env });
    execFileSync(bridgeProgram, ["--install", "firefox"], { env });
    execFileSync(bridgeProgram, ["--allow", site.origin], { env });
    browser = await puppeteer.launch({
        browser: "firefox", executablePath: firefoxPath, headless: true, protocol: "webDriverBiDi",
        userDataDir: path.join(home, "profile"), env,
        extraPrefsFirefox: {
            "network.lna.address_space.public.override": `127.0.0.2:${site.port},127.0.0.2:${deniedSite.port}`,
        },
    });
    context = browser.defaultBrowserContext();
    await context.setPermission(site.origin, { permission: { name: "loopback-network" }, state: "granted" });
    await browser.installExtension(extensionDir);
    // The background has met the native host and left the port on the site.
    await s.waitFor(async () => (await context.cookies()).some((c) => c.name === "__sonavel_bridge"),
                    15000, "the extension's cookie");
});

test.after(async () => {
    if (browser)
        await browser.close();
    for (const server of [site, deniedSite])
        if (server)
            server.child.kill("SIGTERM");
    fs.rmSync(folder, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
});

test("Firefox: pages/record.html, unchanged on its own site, records, plays back and saves",
     { timeout: 60000 }, async () => {
    const page = await openPage();
    await page.goto(site.origin + "/record.html");
    await s.waitFor(() => page.dialogs.length >= 4, 30000, "the page's four reports");
    assert.strictEqual(page.dialogs[0], "sensitivity 3; speak now");
    const saved = /^saved C:\/Pelorant\/(recordings\/\d{8}-\d{6}\.mp3)$/.exec(page.dialogs[3]);
    assert.ok(saved, page.dialogs[3]);
    assert.ok(fs.statSync(path.join(root, "drive_c", "Pelorant", saved[1])).size > 0);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
});

test("Firefox: a site not allowed gets no control and sends nothing to the bridge", { timeout: 30000 },
     async () => {
    const page = await openPage();
    await page.goto(deniedSite.origin + "/valve.html");
    assert.deepStrictEqual(await page.evaluate(() => [typeof window.__sonavelBridge, typeof window.SonavelVBScript]),
                           ["undefined", "undefined"]);
    assert.deepStrictEqual(await page.evaluate(() => log), []);
    const local = await page.evaluate(() => performance.getEntriesByType("resource")
        .map((entry) => entry.name).filter((name) => name.includes("127.0.0.1")));
    assert.deepStrictEqual(local, []);
    await page.close();
});

// The bridge as a second native host of this user sees it: its port and key (the same server's).
function askBridge() {
    return new Promise((resolve, reject) => {
        const child = spawn(bridgeProgram, ["--native-host"], { env, stdio: ["pipe", "pipe", "inherit"] });
        const hello = Buffer.from(JSON.stringify({ type: "hello", managed: [] }));
        const length = Buffer.alloc(4);
        length.writeUInt32LE(hello.length);
        child.stdin.write(Buffer.concat([length, hello]));
        let got = Buffer.alloc(0);
        child.stdout.on("data", (data) => {
            got = Buffer.concat([got, data]);
            if (got.length >= 4 && got.length >= 4 + got.readUInt32LE(0)) {
                child.stdin.end();
                resolve(JSON.parse(got.subarray(4, 4 + got.readUInt32LE(0)).toString()));
            }
        });
        child.on("error", reject);
    });
}

test("Firefox: the page's script cannot find the key, and a request without it is refused",
     { timeout: 30000 }, async () => {
    const bridge = await askBridge();
    assert.strictEqual(bridge.type, "bridge");
    const page = await openPage();
    await page.goto(site.origin + "/valve.html");
    assert.deepStrictEqual(await page.evaluate(() => log), ["valve 4"]);
    const found = await page.evaluate((secret) => {
        const places = [];
        if (document.documentElement.outerHTML.includes(secret) || document.cookie.includes(secret))
            places.push("DOM or cookie");
        for (const name of Object.getOwnPropertyNames(window)) {
            let value;
            try {
                value = JSON.stringify(window[name]);
            } catch (e) {
                continue;
            }
            if (typeof value === "string" && value.includes(secret))
                places.push("window." + name);
        }
        for (const entry of performance.getEntries())
            if (JSON.stringify(entry.toJSON()).includes(secret))
                places.push("performance " + entry.name);
        return places;
    }, bridge.key);
    assert.deepStrictEqual(found, []);
    const head = `Host: 127.0.0.1:${bridge.port}\r\nOrigin: ${site.origin}\r\nContent-Length: 2\r\n` +
                 "Connection: close\r\n";
    assert.strictEqual((await s.rawRequest(bridge.port, `POST /bridge/session HTTP/1.1\r\n${head}\r\n{}`)).status, 403);
    assert.strictEqual((await s.rawRequest(bridge.port,
        `POST /bridge/session HTTP/1.1\r\n${head}Sonavel-Key: ${bridge.key}\r\n\r\n{}`)).status, 200);
    await page.close();
});

// The legacy pages, unchanged, on the allowed site, as through --serve (legacy.js).
for (const entry of legacy.pages) {
    test("Firefox: the site bridge: " + entry.name, { timeout: 60000 }, async () => {
        const page = await s.openPage(browser, site.origin + "/legacy/" + entry.page);
        await entry.check(page, (relative) => path.join(root, "drive_c", relative));
        await page.close();
    });
}
