#!/usr/bin/env node
// One control call from a page in Chromium, against its floor: the same page style making a bare
// synchronous XMLHttpRequest POST with a JSON body to a minimal loopback server (node's http
// module, answering a small JSON object). The control's side is sonavel-host --serve with the
// real control registered; each page makes CALLS calls of GetRecordValve after a warm-up and
// reports their mean time (performance.now() is coarse in a page, so the loop is timed whole).
// The sides alternate page by page. Prints one line per side (median and spread over RUNS pages)
// and their ratio.
//   bench/browser-call.js [BUILD_BIN_DIR]        (SONAVEL_BENCH_RUNS, SONAVEL_BENCH_CALLS)
"use strict";

const http = require("node:http");
const path = require("node:path");

const bin = path.resolve(process.argv[2] || path.join(__dirname, "..", "build", "bin"));
process.env.SONAVEL_HOST_PROGRAM = process.env.SONAVEL_HOST_PROGRAM || path.join(bin, "sonavel-host");
process.env.SONAVEL_OCX = process.env.SONAVEL_OCX || path.join(bin, "SONAVEL.OCX");
process.env.SONAVEL_TEST_CONTROL = process.env.SONAVEL_TEST_CONTROL ||
    path.join(bin, "testmodules", "HostTestControl.ocx");
const support = require(path.join(__dirname, "..", "tests", "browser", "support.js"));

const runs = Number(process.env.SONAVEL_BENCH_RUNS || 7);
const calls = Number(process.env.SONAVEL_BENCH_CALLS || 200);
const warmUp = 20;

// What both pages run: `call` made warmUp times, then `calls` times, each timed.
const timing = `
function timeCalls(call) {
    for (var i = 0; i < ${warmUp}; ++i) call();
    var started = performance.now();
    for (var j = 0; j < ${calls}; ++j) call();
    return (performance.now() - started) / ${calls};
}`;

const controlPage = support.controlPage(`${timing}
function bench() { return timeCalls(function () { return sonavel.GetRecordValve(); }); }`);

const floorPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>floor</title>
<script>
${timing}
function bench() {
    return timeCalls(function () {
        var request = new XMLHttpRequest();
        request.open("POST", "/call", false);
        request.setRequestHeader("Content-Type", "application/json");
        request.send(JSON.stringify({ object: 0, dispid: 10, name: "GetRecordValve",
                                      invoke: "method", args: [] }));
        return JSON.parse(request.responseText).value;
    });
}
</script></head><body></body></html>
`;

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
}

function floorServer() {
    const server = http.createServer((request, response) => {
        if (request.method === "POST") {
            let body = "";
            request.on("data", (chunk) => { body += chunk; });
            request.on("end", () => {
                JSON.parse(body);
                const answer = JSON.stringify({ value: 3, events: [] });
                response.writeHead(200, { "Content-Type": "application/json",
                                          "Content-Length": Buffer.byteLength(answer) });
                response.end(answer);
            });
            return;
        }
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        response.end(floorPage);
    });
    server.keepAliveTimeout = 60000;
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function describe(name, results) {
    const ms = median(results);
    console.log(`${name}: ${ms.toFixed(3)} ms a call (median of ${runs} pages, each the mean of ${calls} calls; ` +
                `${Math.min(...results).toFixed(3)} - ${Math.max(...results).toFixed(3)})`);
    return ms;
}

async function main() {
    const host = new support.Host(support.pageFolder({ "bench.html": controlPage }), "none",
                                  { SONAVEL_DEBUG: "" });
    await host.start();
    const server = await floorServer();
    const browser = await support.launchBrowser();
    try {
        // Side by side: the two sides alternate page by page, so both see the same machine.
        const ours = [];
        const floor = [];
        const floorUrl = `http://127.0.0.1:${server.address().port}/`;
        for (let i = 0; i < runs; ++i) {
            ours.push(...await measureOnce(browser, host.url + "bench.html"));
            floor.push(...await measureOnce(browser, floorUrl));
        }
        const a = describe("control call through --serve", ours);
        const b = describe("bare synchronous XHR POST to a loopback server", floor);
        console.log(`control call from a page in Chromium: ${a.toFixed(3)} ms vs bare XHR ` +
                    `${b.toFixed(3)} ms = ${(a / b).toFixed(2)}x (goal <= 1.15x)`);
    } finally {
        await browser.close();
        server.close();
        await host.stop();
    }
}

async function measureOnce(browser, url) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    const result = await page.evaluate(() => bench());
    await context.close();
    return [result];
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
