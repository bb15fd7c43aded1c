// Pages and their scripts reach Chromium with the charset the page host reads them in: a UTF-8
// page that declares none, a GB2312 page that declares its charset, one that does not, a
// script in GBK that a UTF-8 page loads, and a UTF-16 page, each read as the same text and
// each with the page script in it.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const s = require("./support");

let browser;
test.before(async () => { browser = await s.launchBrowser(); });
test.after(async () => { await browser.close(); });

const zhongwen = "中文";
const gbZhongwen = Buffer.from([0xD6, 0xD0, 0xCE, 0xC4]); // the same in GB2312

function page(head, script) {
    return Buffer.concat([Buffer.from(`<html><head>${head}<script>var text = "`), script,
                          Buffer.from(`";</script></head><body></body></html>\n`)]);
}

test("each page and script is decoded as the page host reads it", { timeout: 60000 }, async () => {
    const folder = s.pageFolder({
        "utf8.html": page("", Buffer.from(zhongwen)),
        "declared.html": page('<meta http-equiv="Content-Type" content="text/html; charset=gb2312">',
                              gbZhongwen),
        "undeclared.html": page("", gbZhongwen),
        "loads-gb.html": '<html><head><script src="gb.js"></script></head><body></body></html>\n',
        "gb.js": Buffer.concat([Buffer.from('var text = "'), gbZhongwen, Buffer.from('";\n')]),
        "utf16.html": Buffer.concat([Buffer.from([0xFF, 0xFE]),
                                     Buffer.from(page("", Buffer.from(zhongwen)).toString(), "utf16le")]),
    });
    const host = new s.Host(folder, "none");
    await host.start();
    const context = await browser.newContext();
    try {
        const cases = [
            ["utf8.html", "text/html; charset=utf-8"],
            ["declared.html", "text/html; charset=gbk"],
            ["undeclared.html", "text/html; charset=gbk"],
            ["loads-gb.html", "text/html; charset=utf-8"],
            ["utf16.html", "text/html; charset=utf-16le"],
        ];
        for (const [name, type] of cases) {
            const tab = await s.openPage(context);
            const response = await tab.goto(host.url + name);
            assert.strictEqual(response.headers()["content-type"], type, name);
            assert.strictEqual(await tab.evaluate(() => text), zhongwen, name);
            // The page script went in, in the page's own encoding.
            assert.strictEqual(await tab.evaluate(() => typeof window.__sonavelBridge), "object", name);
            assert.deepStrictEqual(tab.errors, [], name);
            await tab.close();
        }
    } finally {
        await context.close();
        await host.stop();
    }
});
