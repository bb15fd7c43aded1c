// The bridge's page script. sonavel-host --serve puts it into every page it serves, before the
// page's own scripts. Each <object classid="clsid:..."> of the page gets its control, made by
// the host for this page with the object's <param>s, and the element answers to the control's
// members (in any case) as an embedded control's element does: calls are synchronous, results
// come back as script values, and a failed call throws an Error naming the member and the
// dispatch error. What the host asks of the page (a page function called back, a message box,
// full screen) arrives in the answer of the call the page is in, and is done before that call
// returns, or else on the page's event stream, and the host hears when it has been done.
(function () {
    "use strict";
    if (window.__sonavelBridge)
        return;
    var script = document.currentScript;
    // Under sonavel-host --serve the page loads this script from the bridge's folder (its URL
    // holds the run's token); on an allowed site the Sonavel extension puts it into the page
    // itself, and the bridge is reached on the port the extension left in the site's cookie
    // (the bridge's key is added to each request by the extension, out of the page's sight).
    var site = !(script && script.src);
    var api;
    if (site) {
        var found = siteBridge();
        if (!found)
            return;
        api = "http://127.0.0.1:" + found.port + "/bridge/";
    } else {
        api = new URL(".", script.src).pathname + "bridge/";
    }
    var bridge = { session: null, gone: false };
    Object.defineProperty(window, "__sonavelBridge", { value: bridge });

    // The extension's note for this site: {port, origins}; null (nothing done) when this
    // origin is not among the allowed ones, and a bar when the bridge has not started.
    function siteBridge() {
        var note = null;
        document.cookie.split(";").forEach(function (part) {
            var equals = part.indexOf("=");
            if (part.slice(0, equals).trim() === "__sonavel_bridge") {
                try {
                    note = JSON.parse(decodeURIComponent(part.slice(equals + 1).trim()));
                } catch (e) {
                    note = null;
                }
            }
        });
        if (!note || !Array.isArray(note.origins)) {
            complain("Sonavel cannot reach its bridge on this computer: the bridge has not " +
                     "started (is sonavel-bridge installed for this browser?).", false);
            return null;
        }
        if (note.origins.indexOf(location.origin) < 0)
            return null;
        if (typeof note.port !== "number" || note.port <= 0 || note.port > 65535)
            return null;
        return note;
    }

    // One bar at the top of the page saying what stops Sonavel, printed on the console too;
    // with a button that asks the browser again when its permission may be what is missing.
    var bar = null;
    function complain(text, askAgain) {
        console.error(text);
        if (bar) {
            bar.firstChild.textContent = text;
            return;
        }
        bar = document.createElement("div");
        bar.setAttribute("role", "alert");
        bar.setAttribute("data-sonavel-bar", "");
        bar.style.cssText = "position:fixed;top:0;left:0;right:0;z-index:2147483647;" +
            "background:#fff3cd;color:#332701;border-bottom:1px solid #d6b656;" +
            "font:14px/1.4 sans-serif;padding:8px 12px;";
        bar.appendChild(document.createElement("span")).textContent = text;
        if (askAgain) {
            var button = bar.appendChild(document.createElement("button"));
            button.textContent = "Allow and reload";
            button.style.marginLeft = "12px";
            button.addEventListener("click", function () {
                // An asynchronous request is the one the browser asks the user about.
                fetch(api + "session", { method: "POST", body: "{}" }).then(
                    function () { location.reload(); },
                    function () { location.reload(); });
            });
        }
        var show = function () { document.documentElement.appendChild(bar); };
        if (document.documentElement)
            show();
        else
            document.addEventListener("DOMContentLoaded", show);
    }
    var blockedByPolicy = false;
    if (site) {
        document.addEventListener("securitypolicyviolation", function (event) {
            if (String(event.blockedURI).indexOf("127.0.0.1") >= 0) {
                blockedByPolicy = true;
                complain("Sonavel: this page's Content-Security-Policy (" +
                         event.effectiveDirective + ") forbids the connection to the Sonavel " +
                         "bridge on this computer; the site must allow http://127.0.0.1:*.", false);
            }
        });
    }

    function post(path, body) {
        var request = new XMLHttpRequest();
        request.open("POST", path, false);
        request.setRequestHeader("Content-Type", "application/json");
        try {
            request.send(JSON.stringify(body));
        } catch (e) {
            unreachable();
            throw new Error("Sonavel bridge: " + e.message);
        }
        if (request.status === 0)
            unreachable();
        var answer = null;
        try {
            answer = JSON.parse(request.responseText);
        } catch (e) {
            answer = null;
        }
        if (request.status !== 200 || !answer)
            throw new Error("Sonavel bridge: " + ((answer && answer.error) ||
                            ("HTTP " + request.status)));
        return answer;
    }

    function unreachable() {
        if (!site || blockedByPolicy)
            return;
        complain("Sonavel needs this site to be allowed to reach the Sonavel bridge on this " +
                 "computer (local network access). Allow it when the browser asks, then reload.",
                 true);
    }

    function encode(value) {
        if (value === undefined)
            return { undefined: true };
        if (value === null || typeof value === "boolean" || typeof value === "string")
            return value;
        if (typeof value === "number")
            return isFinite(value) ? value : { number: String(value) };
        var state = value && states.get(value);
        if (state && state.object !== null)
            return { object: state.object };
        return String(value);
    }

    function decode(value) {
        if (value && typeof value === "object") {
            if (value.undefined)
                return undefined;
            if (typeof value.number === "string")
                return Number(value.number);
        }
        return value;
    }

    // Does one thing the host asked; what the host hears back.
    function perform(event) {
        var reply = { seq: event.seq, found: true };
        switch (event.kind) {
        case "callback": {
            var target = window[event.name];
            if (typeof target !== "function") {
                reply.found = false;
                break;
            }
            try {
                reply.value = encode(target.apply(window, (event.args || []).map(decode)));
            } catch (e) {
                reply.error = String(e && e.message !== undefined ? e.message : e);
                // The browser reports it, as for any error in a page's function.
                setTimeout(function () { throw e; }, 0);
            }
            break;
        }
        case "alert":
            window.alert(event.text);
            break;
        case "confirm":
            reply.answer = window.confirm(event.text);
            break;
        case "fullscreen": {
            var root = document.documentElement;
            if (root.requestFullscreen && !document.fullscreenElement) {
                root.requestFullscreen().catch(function (e) {
                    console.warn("Sonavel: full screen refused: " + e.message);
                });
            }
            break;
        }
        case "close":
            window.close();
            break;
        default:
            reply.found = false;
            break;
        }
        return reply;
    }

    function start() {
        bridge.session = post(api + "session", { url: location.href }).session;
        var stream = new EventSource(api + bridge.session + "/events");
        stream.onmessage = function (message) {
            var event = JSON.parse(message.data);
            var reply = perform(event);
            if (bridge.gone)
                return;
            try {
                post(api + bridge.session + "/done", reply);
            } catch (e) {
                console.error(e.message);
            }
        };
        // The host has let the page go (it is ending): later calls throw at once.
        stream.addEventListener("closed", function () {
            bridge.gone = true;
            stream.close();
        });
        window.addEventListener("pagehide", function () {
            bridge.gone = true;
            stream.close();
            navigator.sendBeacon(api + bridge.session + "/close", "{}");
        });
        window.addEventListener("pageshow", function (event) {
            // A page brought back from the history cache has lost its controls: load it anew.
            if (event.persisted)
                location.reload();
        });
    }

    var states = new WeakMap();
    var pending = [];

    // The control's member `name`, or null. An object without type information is asked for
    // each name the element itself does not have (its answer kept), as script engines do.
    function memberOf(state, name, target) {
        if (!state.members) {
            if (!state.failed && !state.creating)
                create(state);
            if (!state.members)
                return null;
        }
        var member = state.members[name] || state.lower[name.toLowerCase()];
        if (member || state.typed)
            return member || null;
        if (name in state.resolved)
            return state.resolved[name];
        if (name in target || bridge.gone)
            return null;
        var answer = post(api + bridge.session + "/resolve", { object: state.object, name: name });
        member = typeof answer.dispid === "number" ?
            { name: name, dispid: answer.dispid, method: true, get: false, put: false } : null;
        state.resolved[name] = member;
        return member;
    }

    function invoke(state, member, kind, args) {
        if (bridge.gone)
            throw new Error(member.name + ": the page has gone");
        var answer = post(api + bridge.session + "/call", {
            object: state.object, dispid: member.dispid, name: member.name,
            invoke: kind, args: args.map(encode)
        });
        (answer.events || []).forEach(perform);
        if (answer.error !== undefined)
            throw new Error(answer.error);
        return decode(answer.value);
    }

    function methodOf(state, member) {
        if (!member.fn) {
            member.fn = function () {
                return invoke(state, member, "method", Array.prototype.slice.call(arguments));
            };
        }
        return member.fn;
    }

    // Firefox runs the document's load events while a synchronous request waits: a page's
    // onload handler could then find its control half made. The events that come while a
    // control is being made are held and sent again once it is.
    var creating = 0;
    var held = [];
    function hold(event) {
        if (creating > 0 && event.isTrusted) {
            event.stopImmediatePropagation();
            held.push({ target: event.currentTarget, type: event.type });
        }
    }
    window.addEventListener("load", hold, true);
    document.addEventListener("DOMContentLoaded", hold, true);
    function release() {
        if (creating > 0)
            return;
        var events = held;
        held = [];
        events.forEach(function (entry) {
            entry.target.dispatchEvent(new Event(entry.type));
        });
    }

    function create(state) {
        ++creating;
        try {
            make(state);
        } finally {
            --creating;
        }
        release();
    }

    function make(state) {
        var element = state.element;
        pending = pending.filter(function (s) { return s !== state; });
        // The element's own members are read while the control is made.
        state.creating = true;
        var params = [];
        Array.prototype.forEach.call(element.children, function (child) {
            if (child.tagName === "PARAM" && child.hasAttribute("name"))
                params.push([child.getAttribute("name"), child.getAttribute("value") || ""]);
        });
        var answer;
        try {
            answer = post(api + bridge.session + "/create", {
                classid: element.getAttribute("classid"), id: element.id,
                width: parseInt(element.getAttribute("width"), 10) || 0,
                height: parseInt(element.getAttribute("height"), 10) || 0,
                params: params
            });
        } catch (e) {
            answer = { error: e.message };
        }
        state.creating = false;
        if (answer.error !== undefined || answer.object === undefined) {
            state.failed = true;
            console.error("Sonavel: " + answer.error);
            // As in the page host: the name of an object that cannot be made is null in script.
            if (element.id)
                window[element.id] = null;
            return;
        }
        state.object = answer.object;
        state.members = Object.create(null);
        state.lower = Object.create(null);
        state.resolved = Object.create(null);
        state.typed = answer.members.length > 0;
        answer.members.forEach(function (member) {
            state.members[member.name] = member;
            if (!(member.name.toLowerCase() in state.lower))
                state.lower[member.name.toLowerCase()] = member;
        });
    }

    function attach(element) {
        if (states.has(element))
            return;
        var state = { element: element, object: null, members: null, lower: null,
                      failed: false, creating: false };
        states.set(element, state);
        var proto = Object.getPrototypeOf(element);
        Object.setPrototypeOf(element, new Proxy(proto, {
            get: function (target, name, receiver) {
                if (typeof name === "string") {
                    var member = memberOf(state, name, target);
                    if (member)
                        return member.method || !member.get ? methodOf(state, member)
                                                            : invoke(state, member, "get", []);
                }
                return Reflect.get(target, name, receiver);
            },
            set: function (target, name, value, receiver) {
                if (typeof name === "string") {
                    var member = memberOf(state, name, target);
                    if (member && member.put) {
                        invoke(state, member, "put", [value]);
                        return true;
                    }
                }
                return Reflect.set(target, name, value, receiver);
            },
            has: function (target, name) {
                return (typeof name === "string" && !!memberOf(state, name, target)) ||
                       Reflect.has(target, name);
            }
        }));
        pending.push(state);
    }

    // The parser has gone past the element: its <param>s are all there.
    function complete(element) {
        if (document.readyState !== "loading")
            return true;
        for (var node = element; node; node = node.parentNode)
            if (node.nextSibling)
                return true;
        return false;
    }

    function isControl(node) {
        return node.nodeType === 1 && node.tagName === "OBJECT" &&
               /^\s*clsid:/i.test(node.getAttribute("classid") || "");
    }

    function scan(root) {
        if (isControl(root))
            attach(root);
        if (root.querySelectorAll)
            Array.prototype.forEach.call(root.querySelectorAll("object[classid]"), function (node) {
                if (isControl(node))
                    attach(node);
            });
    }

    function createReady() {
        pending.slice().forEach(function (state) {
            if (!state.members && !state.failed && complete(state.element))
                create(state);
        });
    }

    try {
        start();
    } catch (e) {
        console.error(e.message);
        return;
    }
    scan(document);
    new MutationObserver(function (records) {
        records.forEach(function (record) {
            Array.prototype.forEach.call(record.addedNodes, scan);
        });
        createReady();
    }).observe(document, { childList: true, subtree: true });
    document.addEventListener("DOMContentLoaded", createReady);
})();
