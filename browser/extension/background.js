// The extension's background: holds the port to the native host sonavel.bridge, and from what
// the host says keeps three things in step with the site list:
//   - the page script (sonavel.js) registered for the main world of every frame, at
//     document_start, on the allowed sites this extension has host access to;
//   - a session rule that adds the bridge's key to the requests those sites make to the
//     bridge (127.0.0.1:PORT), so that page script never holds the key;
//   - a cookie on each allowed site telling the page script the bridge's port and the
//     allowed origins (nothing secret).
// The browser may stop this background at any time; the bridge's server, a process of its own,
// keeps open pages' controls meanwhile, and the next start finds it again.
"use strict";

const api = globalThis.browser || globalThis.chrome;
const kHost = "sonavel.bridge";
const kScriptId = "sonavel-page";
const kWakeId = "sonavel-wake";
const kRuleId = 1;
const kCookie = "__sonavel_bridge";

let nativePort = null;
let ready = null; // a promise of the host's "bridge" answer
let nextId = 1;
const waiting = new Map();
let bridgeState = null; // {port, key, sites}

async function managedSites() {
    try {
        const managed = await api.storage.managed.get("sites");
        return Array.isArray(managed.sites) ? managed.sites.filter((s) => typeof s === "string") : [];
    } catch (e) {
        return []; // no policy
    }
}

function request(message) {
    return connect().then(() => ask(message));
}

function ask(message) {
    return new Promise((resolve, reject) => {
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        nativePort.postMessage(Object.assign({}, message, { id }));
    });
}

function connect() {
    if (ready)
        return ready;
    ready = (async () => {
        nativePort = api.runtime.connectNative(kHost);
        nativePort.onMessage.addListener((message) => {
            const entry = waiting.get(message.id);
            if (!entry)
                return;
            waiting.delete(message.id);
            if (message.type === "error")
                entry.reject(new Error(message.error));
            else
                entry.resolve(message);
        });
        nativePort.onDisconnect.addListener(() => {
            const error = new Error("the Sonavel bridge (sonavel-bridge) is not available: " +
                ((api.runtime.lastError && api.runtime.lastError.message) || "disconnected"));
            for (const entry of waiting.values())
                entry.reject(error);
            waiting.clear();
            nativePort = null;
            ready = null;
        });
        const answer = await ask({ type: "hello", managed: await managedSites() });
        bridgeState = { port: answer.port, key: answer.key, sites: answer.sites };
        await apply();
        return answer;
    })();
    ready.catch((e) => console.error("Sonavel: " + e.message));
    return ready;
}

function pattern(origin, withPort) {
    const url = new URL(origin);
    return url.protocol + "//" + (withPort ? url.host : url.hostname) + "/*";
}

async function granted(origin) {
    try {
        return await api.permissions.contains({ origins: [pattern(origin, false)] });
    } catch (e) {
        return false;
    }
}

// Brings the script, the rule and the cookies in line with bridgeState.
async function apply() {
    const state = bridgeState;
    const sites = [];
    for (const origin of state.sites)
        if (await granted(origin))
            sites.push(origin);

    const hosts = [...new Set(sites.map((origin) => new URL(origin).hostname))];
    const rule = {
        id: kRuleId,
        priority: 1,
        action: {
            type: "modifyHeaders",
            requestHeaders: [{ header: "Sonavel-Key", operation: "set", value: state.key }],
        },
        condition: { urlFilter: "|http://127.0.0.1:" + state.port + "/", initiatorDomains: hosts },
    };
    await api.declarativeNetRequest.updateSessionRules({
        removeRuleIds: [kRuleId],
        addRules: hosts.length ? [rule] : [],
    });

    for (const origin of sites) {
        const url = new URL(origin);
        const same = state.sites.filter((other) => new URL(other).hostname === url.hostname);
        await api.cookies.set({
            url: origin + "/",
            name: kCookie,
            value: encodeURIComponent(JSON.stringify({ port: state.port, origins: same })),
            path: "/",
            secure: url.protocol === "https:",
            sameSite: "lax",
        }).catch((e) => console.warn("Sonavel: cannot leave the bridge's port on " + origin + ": " + e.message));
    }

    const registered = (await api.scripting.getRegisteredContentScripts()).map((entry) => entry.id);
    if (registered.length)
        await api.scripting.unregisterContentScripts({ ids: registered });
    if (!sites.length)
        return;
    const script = {
        id: kScriptId,
        js: ["sonavel.js"],
        allFrames: true,
        runAt: "document_start",
        world: "MAIN",
        persistAcrossSessions: false,
    };
    // Chromium's match patterns may name the port. Firefox's may not: it takes a pattern with
    // one but never matches it, so there the pattern names the host, and the page script
    // itself leaves the other ports of an allowed host alone.
    const withPort = !api.runtime.getBrowserInfo;
    const matches = [...new Set(sites.map((o) => pattern(o, withPort)))];
    await api.scripting.registerContentScripts([
        Object.assign({ matches }, script),
        { id: kWakeId, js: ["wake.js"], matches, runAt: "document_start", persistAcrossSessions: false },
    ]);
}

// Popup and options page: {type: "state"|"allow"|"forbid", origin}.
api.runtime.onMessage.addListener((message, sender, respond) => {
    if (sender.id !== api.runtime.id)
        return false;
    (async () => {
        if (message.type === "state") {
            const answer = await request({ type: "sites" });
            return { sites: answer, granted: message.origin ? await granted(message.origin) : false };
        }
        if (message.type === "allow" || message.type === "forbid") {
            const answer = await request({ type: message.type, origin: message.origin });
            bridgeState.sites = answer.sites;
            await apply();
            return { sites: answer };
        }
        if (message.type === "wake") {
            // A fresh connection brings everything in line itself; an open one already is.
            await connect();
            return {};
        }
        throw new Error("unknown request " + message.type);
    })().then(respond, (e) => respond({ error: e.message }));
    return true;
});

if (api.storage.onChanged) {
    api.storage.onChanged.addListener(async (changes, area) => {
        if (area !== "managed")
            return;
        const answer = await request({ type: "managed", sites: await managedSites() });
        bridgeState.sites = answer.sites;
        await apply();
    });
}
if (api.permissions.onAdded)
    api.permissions.onAdded.addListener(() => connect().then(apply));
if (api.permissions.onRemoved)
    api.permissions.onRemoved.addListener(() => connect().then(apply));
api.runtime.onStartup.addListener(() => connect());
api.runtime.onInstalled.addListener(() => connect());
connect();
