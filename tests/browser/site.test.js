// The site bridge in Chromium: pages on a site of their own (Python's http.server on
// 127.0.0.2, which Chromium is told is public), the Sonavel extension loaded unpacked, and the
// native host sonavel-bridge started by the browser from a manifest in a temporary home. Local
// Network Access is granted per site as a user would (CDP Browser.setPermission), or left
// ungranted to see the page's bar.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support");
const legacy = require("./legacy");

const { execFileSync } = require("node:child_process");
const { bridgeProgram, startSite, startSecureSite, Machine } = require("./sites");

function speechMicrophone() {
    const dir = s.tempDir("mic");
    return "file:" + s.writeWav(path.join(dir, "speech.wav"),
                                Buffer.concat([s.silence(2 * s.kBuffer), s.bursts(3 * s.kBuffer)])) +
           ",fast";
}

const kObject = '<object id="sonavel" classid="clsid:61C24AB6-A517-4D14-A404-AAAFD559151D" width="1" height="1"></object>';

let machine;
let site;
let otherSite; // allowed, Local Network Access not granted
let deniedSite; // not allowed
let secureSite; // allowed, over HTTPS
let siteFolder;

test.before(async () => {
    siteFolder = s.tempDir("site");
    fs.copyFileSync(path.join(s.sourceDir, "pages", "record.html"), path.join(siteFolder, "record.html"));
    fs.writeFileSync(path.join(siteFolder, "valve.html"),
        `<!DOCTYPE html><html><head><meta charset="utf-8"><script>var log = [];</script></head>
<body>${kObject}<script>sonavel.SetRecordValve(4); log.push("valve " + sonavel.GetRecordValve());</script></body></html>`);
    // A page in GBK: its own text is not UTF-8, the control's answers still are strings.
    fs.writeFileSync(path.join(siteFolder, "gbk.html"), Buffer.concat([
        Buffer.from(`<!DOCTYPE html><html><head><meta charset="gbk"><title>`),
        Buffer.from([0xd2, 0xf4, 0xc6, 0xb5]), // 音频
        Buffer.from(`</title><script>var log = [];</script></head><body>${kObject}
<script>log.push(document.title + " " + sonavel.GetRecordValve());</script></body></html>`)]));
    fs.writeFileSync(path.join(siteFolder, "parent.html"),
        `<!DOCTYPE html><html><head><meta charset="utf-8"><script>
var log = [];
function fromChild(text) { log.push("parent heard " + text); }
</script></head><body><iframe src="child.html"></iframe></body></html>`);
    fs.writeFileSync(path.join(siteFolder, "child.html"),
        `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>${kObject}
<script>parent.fromChild("valve " + sonavel.GetRecordValve());</script></body></html>`);
    // A page whose Content-Security-Policy forbids connections but to its own origin.
    fs.writeFileSync(path.join(siteFolder, "strict.html"),
        `<!DOCTYPE html><html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">
<script>var log = [];</script></head><body>${kObject}</body></html>`);
    fs.cpSync(legacy.folder, path.join(siteFolder, "legacy"), { recursive: true });
    site = await startSite(siteFolder);
    otherSite = await startSite(siteFolder);
    deniedSite = await startSite(siteFolder);
    machine = new Machine(speechMicrophone());
    secureSite = await startSecureSite(siteFolder, machine.home);
    machine.allow(site.origin);
    machine.allow(otherSite.origin);
    machine.allow(secureSite.origin);
    await machine.launch([site.origin, otherSite.origin, deniedSite.origin, secureSite.origin]);
    await machine.grantLocalAccess(site.origin);
    await machine.grantLocalAccess(secureSite.origin);
});

test.after(async () => {
    await machine.close();
    for (const server of [site, otherSite, deniedSite, secureSite])
        server.child.kill("SIGTERM");
    fs.rmSync(siteFolder, { recursive: true, force: true });
});

test("pages/record.html, unchanged on its own site, records, plays back and saves",
     { timeout: 60000 }, async () => {
    const page = await s.openPage(machine.context, site.origin + "/record.html");
    await s.waitFor(() => page.dialogs.length >= 4, 30000, "the page's four reports");
    assert.strictEqual(page.dialogs[0], "sensitivity 3; speak now");
    assert.strictEqual(page.dialogs[1], "speech recorded; playing it back");
    const saving = /^played back; saving it as C:\/Pelorant\/(recordings\/\d{8}-\d{6}\.mp3)$/
        .exec(page.dialogs[2]);
    assert.ok(saving, page.dialogs[2]);
    const saved = fs.readFileSync(path.join(machine.root, "drive_c", "Pelorant", saving[1]));
    assert.ok(saved.length > 0);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
});

test("a GBK page and a control in a child frame calling its parent", { timeout: 30000 }, async () => {
    const gbk = await s.openPage(machine.context, site.origin + "/gbk.html");
    assert.deepStrictEqual(await gbk.evaluate(() => log), ["\u97f3\u9891 3"]);
    const parent = await s.openPage(machine.context, site.origin + "/parent.html");
    await s.waitFor(async () => (await parent.evaluate(() => log.length)) > 0, 10000, "the child's call");
    assert.deepStrictEqual(await parent.evaluate(() => log), ["parent heard valve 3"]);
    assert.deepStrictEqual([...gbk.errors, ...parent.errors], []);
    await gbk.close();
    await parent.close();
});

test("an allowed site over HTTPS drives the control as over http", { timeout: 30000 }, async () => {
    const page = await s.openPage(machine.context, secureSite.origin + "/valve.html");
    assert.deepStrictEqual(await page.evaluate(() => log), ["valve 4"]);
    assert.strictEqual(await page.evaluate(() => location.protocol), "https:");
    assert.deepStrictEqual(page.errors, []);
    await page.close();
});

test("a site not allowed gets no control and sends nothing to the bridge", { timeout: 30000 }, async () => {
    const page = await s.openPage(machine.context, deniedSite.origin + "/valve.html");
    assert.deepStrictEqual(await page.evaluate(() => [typeof window.__sonavelBridge, typeof window.SonavelVBScript]),
                           ["undefined", "undefined"]);
    assert.strictEqual(await page.evaluate(() => typeof sonavel.SetRecordValve), "undefined");
    const local = await page.evaluate(() => performance.getEntriesByType("resource")
        .map((entry) => entry.name).filter((name) => name.includes("127.0.0.1")));
    assert.deepStrictEqual(local, []);
    await page.close();
});

test("the page's script cannot find the key, and a request without it is refused", { timeout: 30000 },
     async () => {
    const key = machine.bridge.key;
    assert.match(key, /^[0-9a-f]{64}$/);
    const page = await s.openPage(machine.context, site.origin + "/valve.html");
    assert.deepStrictEqual(await page.evaluate(() => log), ["valve 4"]);
    const found = await page.evaluate((secret) => {
        const places = [];
        if (document.documentElement.outerHTML.includes(secret))
            places.push("DOM");
        if (document.cookie.includes(secret))
            places.push("cookie");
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
    }, key);
    assert.deepStrictEqual(found, []);

    const port = machine.bridge.port;
    const head = `Host: 127.0.0.1:${port}\r\nOrigin: ${site.origin}\r\nContent-Type: application/json\r\n`;
    const body = "{}";
    const without = await s.rawRequest(port, `POST /bridge/session HTTP/1.1\r\n${head}` +
        `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
    assert.strictEqual(without.status, 403);
    const wrong = await s.rawRequest(port, `POST /bridge/session HTTP/1.1\r\n${head}` +
        `Sonavel-Key: ${"0".repeat(64)}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
    assert.strictEqual(wrong.status, 403);
    const withKey = await s.rawRequest(port, `POST /bridge/session HTTP/1.1\r\n${head}` +
        `Sonavel-Key: ${key}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
    assert.strictEqual(withKey.status, 200, "the same request with the key is served");
    await page.close();
});

test("an allowed site without Local Network Access shows the bar, and works once granted",
     { timeout: 30000 }, async () => {
    const page = await s.openPage(machine.context, otherSite.origin + "/valve.html");
    const bar = page.locator("[data-sonavel-bar]");
    await bar.waitFor({ timeout: 10000 });
    assert.match(await bar.textContent(), /local network access/);
    await machine.grantLocalAccess(otherSite.origin);
    await page.reload();
    assert.deepStrictEqual(await page.evaluate(() => log), ["valve 4"]);
    assert.strictEqual(await page.locator("[data-sonavel-bar]").count(), 0);
    await page.close();
});

test("a page whose Content-Security-Policy forbids the bridge says so in its bar and console",
     { timeout: 30000 }, async () => {
    const page = await s.openPage(machine.context);
    const lines = [];
    page.on("console", (message) => lines.push(message.text()));
    await page.goto(site.origin + "/strict.html");
    const bar = page.locator("[data-sonavel-bar]");
    await bar.waitFor({ timeout: 10000 });
    await s.waitFor(async () => /Content-Security-Policy/.test(await bar.textContent()), 10000,
                    "the bar to name the policy");
    assert.ok(lines.some((line) => /Sonavel: this page's Content-Security-Policy/.test(line)), lines.join("\n"));
    await page.close();
});

test("two allowed sites in two tabs each have their own control", { timeout: 30000 }, async () => {
    const first = await s.openPage(machine.context, site.origin + "/valve.html");
    const second = await s.openPage(machine.context, otherSite.origin + "/gbk.html");
    assert.deepStrictEqual(await first.evaluate(() => log), ["valve 4"]);
    // The valve is the control's stored setting, shared by every page.
    assert.deepStrictEqual(await second.evaluate(() => log), ["\u97f3\u9891 4"]);
    const sessions = await Promise.all([first, second].map((page) =>
        page.evaluate(() => window.__sonavelBridge.session)));
    assert.notStrictEqual(sessions[0], sessions[1]);
    // The first tab's control still answers once the second has its own.
    assert.strictEqual(await first.evaluate(() => sonavel.GetRecordValve()), 4);
    await first.close();
    await second.close();
});

test("the popup says whether the site may use Sonavel, and its Allow takes effect at the next load",
     { timeout: 30000 }, async () => {
    const shots = [];
    for (const [origin, state, button] of [[site.origin, "allowed", "#remove"],
                                           [deniedSite.origin, "not-allowed", "#allow"]]) {
        const tab = await s.openPage(machine.context, origin + "/valve.html");
        const tabId = await machine.worker.evaluate(async (url) =>
            (await chrome.tabs.query({ url: url + "/*" }))[0].id, origin);
        const popup = await machine.context.newPage();
        await popup.setViewportSize({ width: 360, height: 220 });
        await popup.goto(`chrome-extension://${machine.extensionId}/popup.html?tab=${tabId}`);
        await popup.waitForSelector(`body[data-state="${state}"]`);
        assert.ok(await popup.locator(button).isVisible());
        assert.strictEqual(await popup.locator("#site").textContent(), origin);
        const shot = await popup.screenshot();
        assert.ok(shot.length > 1000, "a screenshot of the popup");
        shots.push(shot);
        if (state === "not-allowed") {
            await popup.click("#allow");
            await popup.waitForSelector('body[data-state="allowed"]');
            assert.match(await popup.locator("#notice").textContent(), /Reload the page/);
            const listed = execFileSync(bridgeProgram, ["--sites"], { env: machine.env }).toString();
            assert.ok(listed.includes(deniedSite.origin + "\tuser"), listed);
            await machine.grantLocalAccess(deniedSite.origin);
            await tab.reload();
            assert.deepStrictEqual(await tab.evaluate(() => log), ["valve 4"]);
        }
        await popup.close();
        await tab.close();
    }
    assert.notDeepStrictEqual(shots[0], shots[1], "the two states look different");
});

// The native host processes this machine's browser started (their environment names its root).
function nativeHosts(root) {
    const found = [];
    for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
        try {
            const args = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
            if (!args[0].endsWith("sonavel-bridge") || !/^chrome-extension:\/\//.test(args[1] || ""))
                continue;
            if (fs.readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`SONAVEL_ROOT=${root}`))
                found.push(Number(pid));
        } catch (e) {
            // gone meanwhile
        }
    }
    return found;
}

test("a recording in progress outlives its page and the extension's background", { timeout: 90000 },
     async () => {
    // In real time, so that the recording is still going when the page or the background goes.
    const mic = s.writeWav(path.join(s.tempDir("mic"), "slow.wav"),
                           Buffer.concat([s.silence(s.kBuffer), s.bursts(4 * s.kBuffer)]));
    const slow = new Machine("file:" + mic);
    slow.allow(site.origin);
    try {
        await slow.launch([site.origin]);
        await slow.grantLocalAccess(site.origin);
        const wav = path.join(slow.root, "drive_c", "Pelorant", "temp.wav");
        const mp3 = path.join(slow.root, "drive_c", "Pelorant", "temp.mp3");

        // The page closes mid-recording: the control is released as at unloading.
        const closing = await s.openPage(slow.context, site.origin + "/record.html");
        await s.waitFor(() => fs.existsSync(wav) && fs.statSync(wav).size > s.kBuffer, 20000,
                        "the recording to be under way");
        await closing.close();
        await s.waitFor(() => fs.existsSync(mp3), 20000, "temp.mp3 of the closed page");
        assert.ok(s.wavIsFinished(wav), "temp.wav has its sizes");
        fs.rmSync(mp3);

        // The background loses its native host mid-recording, as when the browser stops it: the
        // page's recording still ends, plays back and saves, and the background finds the
        // bridge again.
        const page = await s.openPage(slow.context, site.origin + "/record.html");
        await s.waitFor(() => page.dialogs.length >= 1, 20000, "the recording to start");
        const hosts = nativeHosts(slow.root);
        assert.strictEqual(hosts.length, 1, "one native host");
        process.kill(hosts[0], "SIGKILL");
        await s.waitFor(() => page.dialogs.length >= 4, 40000, "the page's four reports");
        assert.match(page.dialogs[3], /^saved C:\/Pelorant\/recordings\/\d{8}-\d{6}\.mp3$/);
        assert.ok(fs.existsSync(path.join(slow.root, "drive_c", page.dialogs[3].slice("saved C:/".length))));
        const again = await slow.worker.evaluate(async () => (await request({ type: "sites" })).sites);
        assert.deepStrictEqual(again, [site.origin]);
        assert.strictEqual(await slow.worker.evaluate(() => bridgeState.port), slow.bridge.port,
                           "the same server, found again");
        assert.deepStrictEqual(page.errors, []);
    } finally {
        await slow.close();
    }
});

// This machine's bridge server processes (their environment names its root).
function bridgeServers(root) {
    return fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name)).filter((pid) => {
        try {
            const args = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
            return args[0].endsWith("sonavel-bridge") && args[1] === "--server" &&
                fs.readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`SONAVEL_ROOT=${root}`);
        } catch (e) {
            return false;
        }
    }).map(Number);
}

test("when the bridge's server has ended, the next page wakes the extension and the load after it works",
     { timeout: 60000 }, async () => {
    const fresh = new Machine("none");
    fresh.allow(site.origin);
    try {
        await fresh.launch([site.origin]);
        await fresh.grantLocalAccess(site.origin);
        const servers = bridgeServers(fresh.root);
        assert.strictEqual(servers.length, 1);
        process.kill(servers[0], "SIGTERM");
        // The native host ends with its server, and the background hears its port close.
        await s.waitFor(() => fresh.worker.evaluate(() => ready === null), 15000, "the port to close");
        const page = await s.openPage(fresh.context, site.origin + "/valve.html");
        // This load still names the old server's port: the bar says what to do.
        await page.locator("[data-sonavel-bar]").waitFor({ timeout: 10000 });
        await s.waitFor(async () => (await fresh.worker.evaluate(() => bridgeState.port)) !== fresh.bridge.port,
                        15000, "a new server");
        await page.reload();
        assert.deepStrictEqual(await page.evaluate(() => log), ["valve 4"]);
        await page.close();
        fresh.bridge = await fresh.worker.evaluate(() => bridgeState);
    } finally {
        await fresh.close();
    }
});

// The legacy pages, unchanged, on the allowed site, as through --serve (legacy.js).
for (const entry of legacy.pages) {
    test("the site bridge: " + entry.name, { timeout: 60000 }, async () => {
        const page = await s.openPage(machine.context, site.origin + "/legacy/" + entry.page);
        await entry.check(page, (relative) => path.join(machine.root, "drive_c", relative));
        await page.close();
    });
}
