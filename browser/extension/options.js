// The options page: every allowed site and who allowed it; the user's own can be removed.
"use strict";

const api = globalThis.browser || globalThis.chrome;

function send(message) {
    return api.runtime.sendMessage(message).then((answer) => {
        if (answer && answer.error)
            throw new Error(answer.error);
        return answer;
    });
}

async function render() {
    const body = document.getElementById("sites");
    body.textContent = "";
    let sites;
    try {
        sites = (await send({ type: "state" })).sites;
    } catch (e) {
        document.getElementById("status").textContent = e.message;
        return;
    }
    document.getElementById("status").textContent =
        sites.sites.length ? "" : "No site is allowed yet. Allow one from the toolbar button on its page.";
    for (const origin of sites.sites) {
        const row = body.appendChild(document.createElement("tr"));
        row.appendChild(document.createElement("td")).textContent = origin;
        const by = [];
        if (sites.user.includes(origin))
            by.push("you");
        if (sites.machine.includes(origin))
            by.push("the machine's list");
        if (sites.managed.includes(origin))
            by.push("the browser's policy");
        row.appendChild(document.createElement("td")).textContent = by.join(", ");
        const cell = row.appendChild(document.createElement("td"));
        if (sites.user.includes(origin)) {
            const button = cell.appendChild(document.createElement("button"));
            button.textContent = "Remove";
            button.addEventListener("click", () =>
                send({ type: "forbid", origin }).then(render, (e) => {
                    document.getElementById("status").textContent = e.message;
                }));
        }
    }
}

render();
