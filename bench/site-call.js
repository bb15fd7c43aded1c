#!/usr/bin/env node
// The site bridge against --serve, side by side in one Chromium (the extension loaded): a page
// on its own site (Python's http.server on 127.0.0.2) making CALLS calls of GetRecordValve
// through the extension's route, and the same page served by sonavel-host --serve; the sides
// alternate page by page. Also a page's first call after its load (from the end of the page's
// response to the first answer, measured in the page) and the native host's start with its server's (a
// fresh sonavel-bridge answering the extension's hello with no server running).
//   bench/site-call.js [BUILD_BIN_DIR]        (SONAVEL_BENCH_RUNS, SONAVEL_BENCH_CALLS)
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");

const bin = path.resolve(process.argv[2] || path.join(__dirname, "..", "build", "bin"));
process.env.SONAVEL_HOST_PROGRAM = process.env.SONAVEL_HOST_PROGRAM || path.join(bin, "sonavel-host");
process.env.SONAVEL_OCX = process.env.SONAVEL_OCX || path.join(bin, "SONAVEL.OCX");
process.env.SONAVEL_TEST_CONTROL = process.env.SONAVEL_TEST_CONTROL ||
    path.join(bin, "testmodules", "HostTestControl.ocx");
process.env.SONAVEL_BRIDGE_PROGRAM = process.env.SONAVEL_BRIDGE_PROGRAM || path.join(bin, "sonavel-bridge");
process.env.SONAVEL_EXTENSION = process.env.SONAVEL_EXTENSION ||
    path.join(bin, "..", "extension");
const s = require(path.join(__dirname, "..", "tests", "browser", "support.js"));
const { startSite, Machine } = require(path.join(__dirname, "..", "tests", "browser", "sites.js"));

const runs = Number(process.env.SONAVEL_BENCH_RUNS || 7);
const calls = Number(process.env.SONAVEL_BENCH_CALLS || 200);
const warmUp = 20;

const page = s.controlPage(`
function timeCalls(call) {
    for (var i = 0; i < ${warmUp}; ++i) call();
    var started = performance.now();
    for (var j = 0; j < ${calls}; ++j) call();
    return (performance.now() - started) / ${calls};
}
function bench() { return timeCalls(function () { return sonavel.GetRecordValve(); }); }`,
    `<script>sonavel.GetRecordValve(); var firstAnswer = performance.now();</script>`);

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
}

function describe(name, results, unit) {
    const value = median(results);
    console.log(`${name}: ${value.toFixed(3)} ms${unit} (median of ${results.length}; ` +
                `${Math.min(...results).toFixed(3)} - ${Math.max(...results).toFixed(3)})`);
    return value;
}

// A fresh native host with no server running: spawn to its "bridge" answer.
function hostStart(env) {
    return new Promise((resolve, reject) => {
        const started = process.hrtime.bigint();
        const child = spawn(process.env.SONAVEL_BRIDGE_PROGRAM, ["--native-host"],
                            { env, stdio: ["pipe", "pipe", "inherit"] });
        const hello = Buffer.from(JSON.stringify({ type: "hello", managed: [] }));
        const length = Buffer.alloc(4);
        length.writeUInt32LE(hello.length);
        child.stdin.write(Buffer.concat([length, hello]));
        let got = Buffer.alloc(0);
        child.stdout.on("data", (data) => {
            got = Buffer.concat([got, data]);
            if (got.length >= 4 && got.length >= 4 + got.readUInt32LE(0)) {
                const ms = Number(process.hrtime.bigint() - started) / 1e6;
                const answer = JSON.parse(got.subarray(4, 4 + got.readUInt32LE(0)).toString());
                child.stdin.end();
                child.on("exit", () => resolve({ ms, answer }));
            }
        });
        child.on("error", reject);
    });
}

async function main() {
    const folder = s.pageFolder({ "bench.html": page });
    const site = await startSite(folder);
    const machine = new Machine("none", { SONAVEL_BRIDGE_LINGER: "0" });
    machine.allow(site.origin);

    const starts = [];
    for (let i = 0; i < runs; ++i) {
        const { ms, answer } = await hostStart(machine.env);
        if (answer.type !== "bridge")
            throw new Error("the native host answered " + JSON.stringify(answer));
        starts.push(ms);
        // The server ends once its one host has gone (no linger): its port closes.
        await s.waitFor(() => new Promise((resolve) => {
            const socket = require("node:net").connect(answer.port, "127.0.0.1");
            socket.on("connect", () => { socket.destroy(); resolve(false); });
            socket.on("error", () => resolve(true));
        }), 10000, "the server to end");
    }

    const host = new s.Host(folder, "none", { SONAVEL_DEBUG: "" });
    await host.start();
    await machine.launch([site.origin]);
    await machine.grantLocalAccess(site.origin);
    try {
        const ours = [];
        const serve = [];
        const firstSite = [];
        const firstServe = [];
        for (let i = 0; i < runs; ++i) {
            for (const [url, times, first] of [[site.origin + "/bench.html", ours, firstSite],
                                               [host.url + "bench.html", serve, firstServe]]) {
                const tab = await machine.context.newPage();
                await tab.goto(url);
                // From the page's arrival (the response's end) to the first call's answer.
                first.push(await tab.evaluate(() =>
                    firstAnswer - performance.getEntriesByType("navigation")[0].responseEnd));
                times.push(await tab.evaluate(() => bench()));
                await tab.close();
            }
        }
        const a = describe("control call through the extension (site bridge)", ours, " a call");
        const b = describe("control call through --serve", serve, " a call");
        describe("first call's answer after the page arrived, site bridge", firstSite, "");
        describe("first call's answer after the page arrived, --serve", firstServe, "");
        const start = describe("native host start to its answer, with the server's start", starts, "");
        console.log(`site bridge: a call ${a.toFixed(3)} ms vs --serve ${b.toFixed(3)} ms = ` +
                    `${(a / b).toFixed(2)}x (goal <= 1.2x); first call ${median(firstSite).toFixed(1)} ms ` +
                    `after the page arrived (goal <= 50 ms), native host start ${start.toFixed(1)} ms`);
    } finally {
        await machine.close();
        await host.stop();
        site.child.kill("SIGTERM");
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
