// What the browser tests share: a machine root of their own, microphones made of WAV files,
// the built sonavel-host serving a folder on 127.0.0.1 with the control registered there, and
// Debian's chromium driven by playwright-core and Debian's firefox-esr driven by puppeteer-core
// over WebDriver BiDi (no browser is downloaded); one list of cases runs in both (inBrowsers).
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const sourceDir = path.resolve(__dirname, "..", "..");
const hostProgram = process.env.SONAVEL_HOST_PROGRAM || path.join(sourceDir, "build/bin/sonavel-host");
const controlModule = process.env.SONAVEL_OCX || path.join(sourceDir, "build/bin/SONAVEL.OCX");
// The host tests' control, which has no type information.
const testControlModule = process.env.SONAVEL_TEST_CONTROL ||
    path.join(sourceDir, "build/bin/testmodules/HostTestControl.ocx");
const testControlClsid = "72D82F7D-23BB-4C78-8A0E-08C59FC41391";
const chromiumPath = process.env.SONAVEL_CHROMIUM || "/usr/bin/chromium";
const { chromium } = require(path.join(sourceDir, "node_modules", "playwright-core"));
const firefoxPath = process.env.SONAVEL_FIREFOX || "/usr/bin/firefox-esr";

const kBuffer = 4000; // one capture buffer: 0.5 s of 8 kHz 8-bit mono

function tempDir(tag) {
    return fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), `sonavel-browser-${tag}-`));
}

// 8 kHz 8-bit mono samples: silence, and speech-like bursts of a 440 Hz tone.
function silence(count) {
    return Buffer.alloc(count, 128);
}
function bursts(count, burst = 300, gap = 200, amplitude = 90) {
    const samples = Buffer.alloc(count, 128);
    for (let i = 0; i < count; ++i) {
        const at = i % (burst + gap);
        if (at < burst)
            samples[i] = Math.round(128 + amplitude * Math.sin((2 * Math.PI * 440 * at) / 8000));
    }
    return samples;
}
function writeWav(file, samples) {
    const header = Buffer.alloc(44);
    header.write("RIFF", 0);
    header.writeUInt32LE(36 + samples.length, 4);
    header.write("WAVEfmt ", 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20); // PCM
    header.writeUInt16LE(1, 22); // mono
    header.writeUInt32LE(8000, 24);
    header.writeUInt32LE(8000, 28);
    header.writeUInt16LE(1, 32);
    header.writeUInt16LE(8, 34);
    header.write("data", 36);
    header.writeUInt32LE(samples.length, 40);
    fs.writeFileSync(file, Buffer.concat([header, samples]));
    return file;
}

// The RIFF sizes of a WAV file as written: whether they match the file's length.
function wavIsFinished(file) {
    const bytes = fs.readFileSync(file);
    if (bytes.length < 12 || bytes.toString("latin1", 0, 4) !== "RIFF")
        return false;
    if (bytes.readUInt32LE(4) !== bytes.length - 8)
        return false;
    const data = bytes.indexOf("data", 12, "latin1");
    return data > 0 && bytes.readUInt32LE(data + 4) === bytes.length - data - 8;
}

// A WAV file's format and the bytes of its data chunk (the chunks walked as a reader walks
// them); null for a file that is not a WAV file with a format and a data chunk.
function readWav(file) {
    const bytes = fs.readFileSync(file);
    if (bytes.length < 12 || bytes.toString("latin1", 0, 4) !== "RIFF" ||
        bytes.toString("latin1", 8, 12) !== "WAVE")
        return null;
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = bytes.toString("latin1", at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        if (id === "fmt " && size >= 16) {
            format = { tag: bytes.readUInt16LE(at + 8), channels: bytes.readUInt16LE(at + 10),
                       rate: bytes.readUInt32LE(at + 12), bits: bytes.readUInt16LE(at + 22) };
        } else if (id === "data") {
            return format && { format, data: bytes.subarray(at + 8, at + 8 + size) };
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

// What mpg123 decodes an MP3 file to, as readWav gives it.
function mpg123Decode(mp3) {
    const out = path.join(tempDir("decoded"), "decoded.wav");
    execFileSync("mpg123", ["-q", "-w", out, mp3], { stdio: "ignore" });
    const decoded = readWav(out);
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
    return decoded;
}

// The number of threads of a running process.
function threadCount(pid) {
    return fs.readdirSync(`/proc/${pid}/task`).length;
}

// Polls until check() is true; throws after `ms`.
async function waitFor(check, ms, what) {
    const end = Date.now() + ms;
    for (;;) {
        if (await check())
            return;
        if (Date.now() > end)
            throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// The host serving `folder` with the control registered in a root of its own. microphone: the
// SONAVEL_WAVEIN value.
class Host {
    constructor(folder, microphone, extraEnv = {}) {
        this.folder = folder;
        this.root = tempDir("root");
        this.stderr = "";
        this.stdout = "";
        this.env = Object.assign({}, process.env, {
            SONAVEL_ROOT: this.root,
            SONAVEL_MACHINE_REGISTRY: path.join(this.root, "machine-registry"),
            SONAVEL_WAVEIN: microphone,
            SONAVEL_WAVEOUT: "null",
            SONAVEL_MIXER: "none",
            SONAVEL_DEBUG: "bridge",
        }, extraEnv);
    }

    async start() {
        this.child = spawn(hostProgram, ["--timeout", "120", "--register", controlModule,
                                         "--register", testControlModule, "--serve", this.folder],
                           { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
        this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) =>
            resolve({ code, signal })));
        this.child.stdout.on("data", (data) => { this.stdout += data; });
        this.child.stderr.on("data", (data) => { this.stderr += data; });
        await waitFor(() => /\[Serve\] (\S+)/.test(this.stdout) || this.child.exitCode !== null,
                      10000, "the served URL");
        const match = /\[Serve\] (http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]+)\/)/.exec(this.stdout);
        if (!match)
            throw new Error("the host did not serve: " + this.stderr);
        this.url = match[1];
        this.port = Number(match[2]);
        this.token = match[3];
    }

    // The file's Linux path under the machine's C: drive.
    drivePath(relative) {
        return path.join(this.root, "drive_c", relative);
    }

    // Lines of standard error that match `pattern`.
    lines(pattern) {
        return this.stderr.split("\n").filter((line) => pattern.test(line));
    }

    async waitForLine(pattern, ms = 15000) {
        await waitFor(() => pattern.test(this.stderr), ms, `a line ${pattern} from the host`);
    }

    async stop() {
        if (this.child && this.child.exitCode === null && this.child.signalCode === null)
            this.child.kill("SIGTERM");
        const end = await this.exited;
        fs.rmSync(this.root, { recursive: true, force: true });
        return end;
    }
}

async function launchBrowser() {
    const args = [];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// Firefox ESR in a profile of its own (removed by close()).
async function launchFirefox() {
    const puppeteer = require(path.join(sourceDir, "node_modules", "puppeteer-core"));
    const profile = tempDir("firefox");
    const browser = await puppeteer.launch({
        browser: "firefox", executablePath: firefoxPath, headless: true, protocol: "webDriverBiDi",
        userDataDir: profile,
    });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

// The browsers every page-script case runs in: { name, launch }.
const browsers = [
    { name: "Chromium", launch: launchBrowser },
    { name: "Firefox", launch: launchFirefox },
];

// A context of its own (cookies, storage) in either browser.
function newContext(browser) {
    return browser.newContext ? browser.newContext() : browser.createBrowserContext();
}

// Registers each case of `cases` ({ name, timeout, run(browser) }) once for each browser, the
// browser launched once for all of a file's cases.
function inBrowsers(test, cases) {
    for (const kind of browsers) {
        test.describe(kind.name, () => {
            let browser;
            test.before(async () => { browser = await kind.launch(); });
            test.after(async () => { if (browser) await browser.close(); });
            for (const c of cases)
                test(`${kind.name}: ${c.name}`, { timeout: c.timeout || 30000 }, () => c.run(browser, kind.name));
        });
    }
}

// A page of the browser that records its dialogs (accepting them), its errors and what it
// writes on the console as errors.
async function openPage(context, url) {
    const page = await context.newPage();
    page.dialogs = [];
    page.errors = [];
    page.consoleErrors = [];
    page.on("dialog", (dialog) => {
        page.dialogs.push(dialog.message());
        // The page may close itself right after its last alert (record.html does).
        dialog.accept().catch(() => {});
    });
    page.on("pageerror", (error) => page.errors.push(error.message));
    page.on("console", (message) => {
        // What the page's scripts report (a resource the server refuses is no script's error).
        if (message.type() === "error" && !/^Failed to load resource/.test(message.text()))
            page.consoleErrors.push(message.text());
    });
    if (url) {
        await page.goto(url);
        await controlsMade(page);
    }
    return page;
}

// Waits until no control of the page is being made. Firefox reports a page loaded, and runs a
// test's script in it, while the page waits on the request that makes its control.
async function controlsMade(page) {
    await waitFor(() => page.evaluate(() => !Array.prototype.some.call(
        document.querySelectorAll("object"), (o) => o.readyState === 1)), 10000, "the page's controls");
}

// One raw HTTP exchange with the host (nothing added or fixed up on the way): the status code
// of the answer, its head and its body.
function rawRequest(port, text) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, "127.0.0.1");
        let answer = "";
        socket.setTimeout(5000, () => {
            socket.destroy();
            reject(new Error("no answer to " + JSON.stringify(text.slice(0, 60))));
        });
        socket.on("connect", () => socket.write(text));
        socket.on("data", (data) => { answer += data.toString("latin1"); });
        socket.on("error", reject);
        socket.on("close", () => {
            const match = /^HTTP\/1\.[01] (\d{3})/.exec(answer);
            const parts = answer.split("\r\n\r\n");
            resolve({ status: match ? Number(match[1]) : 0, head: parts[0],
                      body: parts.slice(1).join("\r\n\r\n") });
        });
    });
}

// A folder of small pages, written by the test.
function pageFolder(pages) {
    const folder = tempDir("pages");
    for (const [name, text] of Object.entries(pages))
        fs.writeFileSync(path.join(folder, name), text);
    return folder;
}

// A page that embeds the control as `sonavel` and runs `script` in the page's head.
function controlPage(script, body = "") {
    return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>test</title>
<script>
var log = [];
${script}
</script></head>
<body>
<object id="sonavel" classid="clsid:61C24AB6-A517-4D14-A404-AAAFD559151D" width="1" height="1"></object>
${body}
</body></html>
`;
}

module.exports = {
    sourceDir, hostProgram, testControlClsid, kBuffer, tempDir, silence, bursts, writeWav, wavIsFinished,
    readWav, mpg123Decode, threadCount, waitFor, Host,
    launchBrowser, launchFirefox, browsers, newContext, inBrowsers, openPage, controlsMade, rawRequest,
    pageFolder,
    controlPage,
};
