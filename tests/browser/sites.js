// What the site bridge's browser tests (and bench/site-call.js) share: a site on a plain web
// server of someone else's making, and a machine of its own with Chromium, the extension loaded
// unpacked and the native host's manifest in a temporary home.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");
const s = require("./support");

const bridgeProgram = process.env.SONAVEL_BRIDGE_PROGRAM || path.join(s.sourceDir, "build/bin/sonavel-bridge");
const regsvrProgram = path.join(path.dirname(bridgeProgram), "regsvr");
const controlModule = process.env.SONAVEL_OCX || path.join(s.sourceDir, "build/bin/SONAVEL.OCX");
const extensionDir = process.env.SONAVEL_EXTENSION || path.join(s.sourceDir, "build/extension");
const { chromium } = require(path.join(s.sourceDir, "node_modules", "playwright-core"));

// The same server over HTTPS, with a certificate for 127.0.0.2 made here (openssl) in `dir`.
async function startSecureSite(folder, dir) {
    const key = path.join(dir, "site.key");
    const cert = path.join(dir, "site.crt");
    execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                             "-subj", "/CN=127.0.0.2", "-addext", "subjectAltName=IP:127.0.0.2",
                             "-keyout", key, "-out", cert], { stdio: "ignore" });
    const script = [
        "import functools, http.server, ssl, sys",
        "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])",
        "server = http.server.ThreadingHTTPServer(('127.0.0.2', 0), handler)",
        "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)",
        "context.load_cert_chain(sys.argv[2], sys.argv[3])",
        "server.socket = context.wrap_socket(server.socket, server_side=True)",
        "print('port', server.server_address[1], flush=True)",
        "server.serve_forever()",
    ].join("\n");
    const child = spawn("python3", ["-c", script, folder, cert, key], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { out += d; });
    await s.waitFor(() => /port (\d+)/.test(out), 10000, "the HTTPS server");
    const port = Number(/port (\d+)/.exec(out)[1]);
    return { child, port, origin: `https://127.0.0.2:${port}`, log: () => out };
}

// A plain web server of someone else's making on 127.0.0.2, serving `folder`.
async function startSite(folder) {
    const child = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.2", "0",
                                    "--directory", folder],
                        { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { out += d; });
    await s.waitFor(() => /port (\d+)/.test(out), 10000, "the web server");
    const port = Number(/port (\d+)/.exec(out)[1]);
    return { child, port, origin: `http://127.0.0.2:${port}`, log: () => out };
}

// Everything the browser and its native host see: a home, a machine root with the control
// registered, the site list, and the browser with the extension.
class Machine {
    constructor(microphone, extraEnv = {}) {
        this.home = s.tempDir("home");
        this.root = path.join(this.home, "root");
        fs.mkdirSync(this.root);
        this.env = Object.assign({}, process.env, {
            HOME: this.home,
            XDG_CONFIG_HOME: path.join(this.home, ".config"),
            SONAVEL_ROOT: this.root,
            SONAVEL_MACHINE_SITES: path.join(this.home, "machine-sites"),
            SONAVEL_WAVEIN: microphone,
            SONAVEL_WAVEOUT: "null",
            SONAVEL_MIXER: "none",
            SONAVEL_BRIDGE_LINGER: "1",
        }, extraEnv);
        execFileSync(regsvrProgram, ["/s", controlModule], { env: this.env });
        this.userData = path.join(this.home, "profile");
        this.grants = [];
        for (const dir of [path.join(this.env.XDG_CONFIG_HOME, "chromium", "NativeMessagingHosts"),
                           path.join(this.userData, "NativeMessagingHosts")])
            execFileSync(bridgeProgram, ["--install", "chromium", "--dir", dir], { env: this.env });
    }

    allow(origin) {
        execFileSync(bridgeProgram, ["--allow", origin], { env: this.env });
    }

    async launch(publicSites) {
        const args = [
            `--disable-extensions-except=${extensionDir}`,
            `--load-extension=${extensionDir}`,
            // Debian's chromium takes --load-extension only with this feature off.
            "--disable-features=DisableLoadExtensionCommandLineSwitch",
            `--ip-address-space-overrides=${publicSites.map((o) => o.replace("http://", "") + "=public").join(",")}`,
        ];
        if (process.getuid && process.getuid() === 0)
            args.push("--no-sandbox");
        this.context = await chromium.launchPersistentContext(this.userData, {
            executablePath: "/usr/bin/chromium", headless: true, args, env: this.env,
            // The HTTPS site's certificate is the test's own.
            ignoreHTTPSErrors: true,
        });
        this.worker = this.context.serviceWorkers()[0] ||
            await this.context.waitForEvent("serviceworker", { timeout: 15000 });
        this.extensionId = new URL(this.worker.url()).host;
        // The background has met the native host and set the session rule.
        await s.waitFor(async () => (await this.worker.evaluate(
            () => typeof bridgeState !== "undefined" && bridgeState !== null)), 15000, "the bridge");
        this.bridge = await this.worker.evaluate(() => bridgeState);
    }

    // Local Network Access for the site, as the user's Allow gives it.
    async grantLocalAccess(origin) {
        const page = this.context.pages()[0] || await this.context.newPage();
        const cdp = await this.context.newCDPSession(page);
        // Chromium named the permission local-network-access; since it split loopback from
        // the local network, reaching 127.0.0.1 is loopback-network (granted with the first).
        const granted = [];
        for (const name of ["loopback-network", "local-network-access"]) {
            try {
                await cdp.send("Browser.setPermission", { permission: { name }, setting: "granted", origin });
                granted.push(name);
            } catch (e) {
                // not a permission of this version
            }
        }
        assert.ok(granted.length > 0, "Local Network Access granted");
        // The browser keeps a grant made over CDP for as long as the session that made it.
        this.grants.push(cdp);
    }

    // Closes the browser; the bridge's server then ends (a second after its last page and
    // host go), and its port is closed.
    async close() {
        if (this.context)
            await this.context.close();
        if (this.bridge) {
            await s.waitFor(() => new Promise((resolve) => {
                const socket = net.connect(this.bridge.port, "127.0.0.1");
                socket.on("connect", () => { socket.destroy(); resolve(false); });
                socket.on("error", () => resolve(true));
            }), 15000, "the bridge's server to end with the browser");
        }
        fs.rmSync(this.home, { recursive: true, force: true });
    }
}

module.exports = { bridgeProgram, startSite, startSecureSite, Machine };
