// Runs (isolated from the page) where the page script runs: wakes the background should the
// browser have stopped it, so that it finds the bridge again (a new server, if the last one
// ended while no page was open) before the page's next load. It sends nothing about the page.
"use strict";
(globalThis.browser || globalThis.chrome).runtime.sendMessage({ type: "wake" }).catch(() => {});
