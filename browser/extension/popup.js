// The toolbar button's popup: whether the current tab's site may use Sonavel, and Allow or
// Remove. Allowing asks the browser for access to the site first (its own prompt), then adds
// the site to the user's list through the bridge; either takes effect at the next page load.
"use strict";

const api = globalThis.browser || globalThis.chrome;

function send(message) {
    return api.runtime.sendMessage(message).then((answer) => {
        if (answer && answer.error)
            throw new Error(answer.error);
        return answer;
    });
}

function show(id, visible) {
    document.getElementById(id).hidden = !visible;
}

async function currentOrigin() {
    // The tab the popup belongs to; a test or a link may name one (?tab=ID).
    const wanted = new URLSearchParams(location.search).get("tab");
    const tab = wanted ? await api.tabs.get(Number(wanted))
                       : (await api.tabs.query({ active: true, currentWindow: true }))[0];
    const url = tab && tab.url ? new URL(tab.url) : null;
    return url && (url.protocol === "http:" || url.protocol === "https:") ? url.origin : null;
}

async function render(origin, notice) {
    document.getElementById("site").textContent = origin || "This page is not on a web site.";
    document.getElementById("notice").textContent = notice || "";
    show("allow", false);
    show("remove", false);
    if (!origin) {
        document.getElementById("state").textContent = "Sonavel runs on http and https sites only.";
        return;
    }
    let state;
    try {
        state = await send({ type: "state", origin });
    } catch (e) {
        document.getElementById("state").textContent = e.message;
        document.body.dataset.state = "unavailable";
        return;
    }
    const sites = state.sites;
    const allowed = sites.sites.includes(origin);
    const byAdministrator = sites.machine.includes(origin) || sites.managed.includes(origin);
    document.body.dataset.state = allowed ? "allowed" : "not-allowed";
    if (allowed && !state.granted) {
        document.getElementById("state").textContent =
            "This site is allowed, but the browser has not given Sonavel access to it yet.";
        show("allow", true);
    } else {
        document.getElementById("state").textContent = allowed
            ? "This site may use Sonavel" + (byAdministrator ? " (allowed by your administrator)." : ".")
            : "This site may not use Sonavel.";
        show(allowed ? "remove" : "allow", !byAdministrator || !allowed);
    }
}

(async () => {
    const origin = await currentOrigin();
    document.getElementById("allow").addEventListener("click", () => {
        // Asked at once, within the click: the browser shows its prompt only then.
        api.permissions.request({ origins: [new URL(origin).protocol + "//" + new URL(origin).hostname + "/*"] })
            .then((ok) => {
                if (!ok)
                    return render(origin, "The browser did not give Sonavel access to this site.");
                return send({ type: "allow", origin })
                    .then(() => render(origin, "Reload the page to use Sonavel on it."));
            })
            .catch((e) => render(origin, e.message));
    });
    document.getElementById("remove").addEventListener("click", () => {
        send({ type: "forbid", origin })
            .then((answer) => render(origin, (answer.sites.notice || "") +
                                             " Reload the page to leave Sonavel off it."))
            .catch((e) => render(origin, e.message));
    });
    render(origin);
})();
