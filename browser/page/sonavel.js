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
        if (!found) {
            // Not one of the allowed sites (Firefox gives the extension's scripts to every port
            // of an allowed host): the page keeps nothing of Sonavel, the engine neither.
            delete window.SonavelVBScript;
            return;
        }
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

    // Requests under way: Firefox delivers the event stream's messages while a synchronous
    // request waits, and what the host asks then must wait until the page's script is done.
    var waiting = 0;
    function post(path, body) {
        var request = new XMLHttpRequest();
        request.open("POST", path, false);
        request.setRequestHeader("Content-Type", "application/json");
        try {
            ++waiting;
            request.send(JSON.stringify(body));
        } catch (e) {
            unreachable();
            throw new Error("Sonavel bridge: " + e.message);
        } finally {
            --waiting;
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
            // A VBScript Sub or Function, named in any case.
            if (typeof target !== "function" && window.SonavelVBScript)
                target = window[SonavelVBScript.findProcedure(window, event.name)];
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
        var later = [];
        function serve(event) {
            var reply = perform(event);
            if (bridge.gone)
                return;
            try {
                post(api + bridge.session + "/done", reply);
            } catch (e) {
                console.error(e.message);
            }
        }
        // The messages that came while the page's script waited on a call, in their order,
        // once it is done (as the old browser called a page back only between its scripts).
        function serveLater() {
            setTimeout(function () {
                if (waiting > 0)
                    return serveLater();
                while (later.length && waiting === 0)
                    serve(later.shift());
                if (later.length)
                    serveLater();
            }, 0);
        }
        stream.onmessage = function (message) {
            var event = JSON.parse(message.data);
            if (waiting > 0 || later.length) {
                if (later.push(event) === 1)
                    serveLater();
                return;
            }
            serve(event);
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
    // onload handler could then find its control half made, or run in the middle of another
    // script's call. The events that come while a request waits are held, and sent again once
    // the script that made the request is done (a task later, so that what that script binds
    // to them is bound by then).
    var creating = 0;
    var held = [];
    function hold(event) {
        if ((creating > 0 || waiting > 0) && event.isTrusted) {
            event.stopImmediatePropagation();
            held.push({ target: event.currentTarget, type: event.type });
            release();
        }
    }
    window.addEventListener("load", hold, true);
    document.addEventListener("DOMContentLoaded", hold, true);
    function release() {
        if (!held.length)
            return;
        setTimeout(function () {
            if (creating > 0 || waiting > 0)
                return release();
            var events = held;
            held = [];
            events.forEach(function (entry) {
                entry.target.dispatchEvent(new Event(entry.type));
            });
        }, 0);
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
            if (!bridge.session)
                throw new Error("the bridge cannot be reached");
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
            // As the old browser left it: the element stays, with readyState 0 and a null object.
            state.failed = true;
            console.error("Sonavel: " + answer.error);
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

    // The element's object: the control's members alone (in any case), null when the control
    // could not be created.
    function objectOf(state) {
        if (!state.members && !state.failed && !state.creating)
            create(state);
        if (state.failed)
            return null;
        if (!state.objectProxy) {
            state.objectProxy = new Proxy({}, {
                get: function (target, name) {
                    var member = typeof name === "string" && memberOf(state, name, target);
                    if (member)
                        return member.method || !member.get ? methodOf(state, member)
                                                            : invoke(state, member, "get", []);
                    return undefined;
                },
                set: function (target, name, value) {
                    var member = typeof name === "string" && memberOf(state, name, target);
                    if (member && member.put) {
                        invoke(state, member, "put", [value]);
                        return true;
                    }
                    return false;
                },
                has: function (target, name) {
                    return typeof name === "string" && !!memberOf(state, name, target);
                },
                ownKeys: function () {
                    return state.members ? Object.keys(state.members) : [];
                },
                getOwnPropertyDescriptor: function (target, name) {
                    if (!state.members || !state.members[name])
                        return undefined;
                    return { configurable: true, enumerable: true, writable: true, value: undefined };
                }
            });
            states.set(state.objectProxy, state);
        }
        return state.objectProxy;
    }

    // What the old browser's control element answered beside the control's members.
    var kElementMembers = ["readyState", "object", "classid"];

    function elementMember(state, name) {
        switch (name) {
        case "readyState":
            // 1 (loading) while the control is made: Firefox can run other script then.
            if (state.creating)
                return 1;
            if (!state.members && !state.failed)
                create(state);
            return state.members ? 4 : 0;
        case "object":
            return objectOf(state);
        default:
            return state.element.getAttribute("classid");
        }
    }

    function attach(element) {
        if (states.has(element))
            return;
        var state = { element: element, object: null, members: null, lower: null,
                      failed: false, creating: false, objectProxy: null };
        states.set(element, state);
        var proto = Object.getPrototypeOf(element);
        Object.setPrototypeOf(element, new Proxy(proto, {
            get: function (target, name, receiver) {
                if (receiver === element && kElementMembers.indexOf(name) >= 0)
                    return elementMember(state, name);
                if (typeof name === "string") {
                    var member = memberOf(state, name, target);
                    if (member)
                        return member.method || !member.get ? methodOf(state, member)
                                                            : invoke(state, member, "get", []);
                }
                return Reflect.get(target, name, receiver);
            },
            set: function (target, name, value, receiver) {
                // The element's readyState and object cannot be set.
                if (receiver === element && (name === "readyState" || name === "object"))
                    return true;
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
                return kElementMembers.indexOf(name) >= 0 ||
                       (typeof name === "string" && !!memberOf(state, name, target)) ||
                       Reflect.has(target, name);
            },
            // The names a walk of the element's members finds (a VBScript lookup in any case
            // among them): the element's own, the old browser's three, the control's.
            ownKeys: function (target) {
                var keys = Reflect.ownKeys(target);
                var extra = kElementMembers.concat(state.members ? Object.keys(state.members) : []);
                extra.forEach(function (key) {
                    if (keys.indexOf(key) < 0)
                        keys.push(key);
                });
                return keys;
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

    // ---- the old browser's page model -------------------------------------------------
    // Pages written for the old browser ran VBScript beside JavaScript in one namespace, bound
    // handlers by name, attached them with attachEvent and ran <script for event> at its event.
    // What a browser does not do of that is done here, as the page is parsed: the parser runs
    // the document's mutation observers before it runs each script, so a script seen here has
    // not run yet, and every node before it is there.

    var vb = window.SonavelVBScript || null;
    var vbBlocks = [];       // VBScript blocks waiting for their turn, in document order
    var vbCount = 0;         // blocks seen, for reports
    var pageLanguage = null; // the language of the page's first script: "vb" or "js"
    var undecided = [];      // elements whose event attributes wait for pageLanguage
    var eventScripts = [];   // <script for event> waiting for the document
    var bound = Object.create(null); // VBScript Subs bound to their object's event
    var seenScripts = new WeakSet();
    var seenElements = new WeakSet();
    // The page script itself and the engine served before it are no scripts of the page.
    if (script) {
        seenScripts.add(script);
        var before = script.previousElementSibling;
        if (before && before.tagName === "SCRIPT" && script.src &&
            before.src === new URL("vbscript.js", script.src).href)
            seenScripts.add(before);
    }
    var parsed = false;      // DOMContentLoaded has come

    function languageOf(script) {
        var type = (script.getAttribute("type") || "").trim().toLowerCase();
        var language = (script.getAttribute("language") || "").trim().toLowerCase();
        if (type)
            return /^text\/(vbscript|vbs)$/.test(type) ? "vb" : "js";
        if (language)
            return /^vbs(cript)?$/.test(language) ? "vb" : "js";
        return "js";
    }

    function report(e, where) {
        console.error((e && e.message !== undefined ? e.message : String(e)) + " in " + where);
    }

    // The element a name of the old browser's page names: by id, else by name, in any case.
    function namedElement(name) {
        var element = document.getElementById(name);
        if (element)
            return element;
        var lower = name.toLowerCase();
        var all = document.querySelectorAll("[id],[name]");
        for (var pass = 0; pass < 2; ++pass) {
            for (var i = 0; i < all.length; ++i) {
                var value = all[i].getAttribute(pass === 0 ? "id" : "name");
                if (value && value.toLowerCase() === lower)
                    return all[i];
            }
        }
        return null;
    }

    function eventTarget(name) {
        var lower = name.trim().toLowerCase();
        return lower === "window" ? window : lower === "document" ? document : namedElement(name.trim());
    }

    // An event's DOM name ("click") from the old browser's ("onclick", "OnClick()"), or null
    // when the target has no such event.
    function domEvent(target, event) {
        var name = event.replace(/\(.*$/, "").trim().toLowerCase();
        if (name.slice(0, 2) !== "on")
            name = "on" + name;
        return knownEvent(target, name) ? name.slice(2) : null;
    }

    // Whether the target has the event handler `name` (asked of the interfaces, never of a
    // control's element, which would ask its control).
    function knownEvent(target, name) {
        if (target === window)
            return name in window;
        return name in HTMLElement.prototype || name in Element.prototype ||
               (target === document && name in Document.prototype);
    }

    // ---- VBScript blocks, handlers and event attributes

    function runVbBlock(script) {
        var number = ++vbCount;
        var where = "the VBScript block " + number + " of " + location.href;
        var source = script.text;
        var file = location.href;
        if (script.hasAttribute("src")) {
            file = script.src;
            where = file;
            var request = new XMLHttpRequest();
            try {
                request.open("GET", file, false);
                request.send();
            } catch (e) {
                report(e, "loading " + file);
                return;
            }
            if (request.status !== 200) {
                console.error("VBScript " + file + " cannot be read: HTTP " + request.status);
                return;
            }
            source = request.responseText;
        }
        try {
            vb.run(window, source, { file: file, line: 1 });
        } catch (e) {
            report(e, where);
        }
        bindProcedures();
    }

    // The blocks whose text the parser has finished, in order; all of them once it is done.
    function runVbBlocks() {
        while (vbBlocks.length && (parsed || complete(vbBlocks[0])))
            runVbBlock(vbBlocks.shift());
    }

    // Sub window_onload, Sub Button1_onclick: each Sub named OBJECT_EVENT handles that event of
    // the window, the document or the element of that id or name (once the document is there).
    function bindProcedures() {
        vb.eventProcedures(window).forEach(function (p) {
            var key = p.name.toLowerCase();
            if (bound[key])
                return;
            var object = p.object.toLowerCase();
            if (object !== "window" && object !== "document" && !parsed)
                return;
            var target = eventTarget(p.object);
            var type = target && domEvent(target, p.event);
            if (!type)
                return;
            bound[key] = true;
            target.addEventListener(type, function (event) {
                var fn = window[p.name];
                if (typeof fn === "function")
                    return fn.call(target, event);
            });
        });
    }

    function vbHandler(code, where) {
        try {
            return vb.handler(window, code, { file: location.href, line: 1 });
        } catch (e) {
            report(e, where);
            return null;
        }
    }

    function elementLanguage(element) {
        var language = element.getAttribute("language");
        if (language)
            return /^\s*vbs(cript)?\s*$/i.test(language) ? "vb" : "js";
        return pageLanguage;
    }

    // Event attributes in VBScript ("vbscript:Record", or any on a page or element whose
    // language is VBScript) become VBScript handlers; a browser would read them as JavaScript.
    function eventAttributes(element) {
        var attributes = element.attributes;
        if (!attributes)
            return;
        for (var i = 0; i < attributes.length; ++i) {
            var name = attributes[i].name.toLowerCase();
            if (name.slice(0, 2) !== "on" || !knownEvent(element, name))
                continue;
            var value = attributes[i].value;
            var vbscript = /^\s*vbscript:/i.test(value);
            if (!vbscript && !/^\s*javascript:/i.test(value)) {
                var language = elementLanguage(element);
                if (language === null) {
                    undecided.push(element);
                    return;
                }
                vbscript = language === "vb";
            }
            if (vbscript && vb) {
                var fn = vbHandler(value, "the " + name + " of <" + element.tagName.toLowerCase() +
                                   (element.id ? " id=" + element.id : "") + ">");
                element[name] = fn ? vbEventHandler(fn) : null;
            }
        }
    }

    function vbEventHandler(fn) {
        return function (event) {
            var result = fn.call(this, event);
            // As the old browser read a handler's result: false cancels the event.
            if (result === false)
                event.preventDefault();
        };
    }

    function decideLanguage(language) {
        if (pageLanguage !== null)
            return;
        pageLanguage = language;
        var waiting = undecided;
        undecided = [];
        waiting.forEach(eventAttributes);
    }

    // A link to vbscript: runs its code when followed.
    document.addEventListener("click", function (event) {
        var link = event.target && event.target.closest && event.target.closest("a[href]");
        if (!link || event.defaultPrevented || !vb)
            return;
        var href = link.getAttribute("href");
        if (!/^\s*vbscript:/i.test(href))
            return;
        event.preventDefault();
        var fn = vbHandler(decodeURIComponent(href.replace(/^\s*vbscript:/i, "")),
                           "the link " + href);
        if (fn)
            fn.call(link, event);
    });

    // ---- <script for=... event=...>

    // The browser would run for=window event=onload at once and ignore the others: each is
    // made inert here, and bound to its event when the document is there.
    function holdEventScript(script) {
        var language = languageOf(script);
        if (language === "js")
            script.setAttribute("type", "text/x-sonavel-event-script");
        eventScripts.push({ script: script, language: language });
    }

    function bindEventScript(entry) {
        var script = entry.script;
        var forName = script.getAttribute("for");
        var event = script.getAttribute("event");
        var where = "the script for " + forName + " event " + event;
        var target = eventTarget(forName);
        var type = target && domEvent(target, event);
        if (!type) {
            console.warn("Sonavel: " + where + " has no such object or event; it is not run");
            return;
        }
        var fn;
        if (entry.language === "vb") {
            if (!vb)
                return;
            fn = vbHandler(script.text, where);
        } else {
            // event="onclick(a, b)" names the handler's parameters; else it has the event.
            var params = /\(([^)]*)\)/.exec(event);
            var names = params ? params[1].split(",").map(function (n) { return n.trim(); })
                                         .filter(Boolean) : ["event"];
            try {
                fn = Function.apply(null, names.concat([script.text]));
            } catch (e) {
                report(e, where);
                return;
            }
        }
        if (fn)
            target.addEventListener(type, function (e) { return fn.call(target, e); });
    }

    // ---- attachEvent and detachEvent

    var attached = new WeakMap();
    function attachEvent(name, fn) {
        var target = this == null ? window : this;
        name = String(name).toLowerCase();
        if (name.slice(0, 2) !== "on" || typeof fn !== "function")
            return false;
        var lists = attached.get(target);
        if (!lists) {
            lists = Object.create(null);
            attached.set(target, lists);
        }
        var list = lists[name];
        if (!list) {
            list = lists[name] = [];
            // One listener for the event; the attached handlers, the last attached first,
            // with this the window, as the old browser ran them.
            target.addEventListener(name.slice(2), function (event) {
                list.slice().reverse().forEach(function (handler) {
                    try {
                        handler.call(window, event);
                    } catch (e) {
                        setTimeout(function () { throw e; }, 0);
                    }
                });
            });
        }
        list.push(fn);
        return true;
    }
    function detachEvent(name, fn) {
        var lists = attached.get(this == null ? window : this);
        var list = lists && lists[String(name).toLowerCase()];
        var at = list ? list.lastIndexOf(fn) : -1;
        if (at >= 0)
            list.splice(at, 1);
    }
    [window, Document.prototype, Element.prototype].forEach(function (holder) {
        if (holder.attachEvent)
            return;
        Object.defineProperty(holder, "attachEvent", { value: attachEvent, writable: true, configurable: true });
        Object.defineProperty(holder, "detachEvent", { value: detachEvent, writable: true, configurable: true });
    });

    // ---- the walk of what the parser adds

    function seeScript(script) {
        if (seenScripts.has(script))
            return;
        seenScripts.add(script);
        var language = languageOf(script);
        if (script.hasAttribute("for") && script.hasAttribute("event")) {
            holdEventScript(script);
            return;
        }
        decideLanguage(language);
        if (language === "vb") {
            if (!vb)
                console.error("Sonavel: this page's VBScript cannot run: the VBScript engine is missing");
            else
                vbBlocks.push(script);
        }
    }

    function see(node) {
        if (node.nodeType !== 1)
            return;
        var elements = [node];
        if (node.firstElementChild)
            elements = elements.concat(Array.prototype.slice.call(node.querySelectorAll("*")));
        elements.forEach(function (element) {
            if (seenElements.has(element))
                return;
            seenElements.add(element);
            if (isControl(element))
                attach(element);
            if (element.tagName === "SCRIPT")
                seeScript(element);
            eventAttributes(element);
        });
    }

    // The page is parsed: its last VBScript blocks run (in their order, before the controls
    // after them are made, as the parser would have run them), then its controls are made and
    // its event scripts and Subs bound.
    function documentParsed() {
        parsed = true;
        decideLanguage("js");
        runVbBlocks();
        createReady();
        eventScripts.splice(0).forEach(bindEventScript);
        if (vb)
            bindProcedures();
    }

    see(document.documentElement || document);
    new MutationObserver(function (records) {
        records.forEach(function (record) {
            Array.prototype.forEach.call(record.addedNodes, see);
        });
        createReady();
        runVbBlocks();
        if (parsed) {
            eventScripts.splice(0).forEach(bindEventScript);
            if (vb)
                bindProcedures();
        }
    }).observe(document, { childList: true, subtree: true });
    document.addEventListener("DOMContentLoaded", documentParsed);

    try {
        start();
    } catch (e) {
        console.error(e.message);
    }
})();
