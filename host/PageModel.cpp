#include "PageModel.h"

namespace host {

const char* PageModelScript() {
    return R"PAGEMODEL((function (global, report, share) {
    var attached = []; // { target, events: { onload: [function, ...] } }
    var elements = [];

    function listsOf(target, make) {
        for (var i = 0; i < attached.length; ++i) {
            if (attached[i].target === target)
                return attached[i].events;
        }
        if (!make)
            return null;
        var entry = { target: target, events: {} };
        attached.push(entry);
        return entry.events;
    }

    // attachEvent(name, handler): true once handler is bound to the event of that name (any
    // case, with its "on"); false for what is no function or no event name. The same function
    // attached twice runs twice.
    function attacher(target) {
        return function attachEvent(name, handler) {
            var key = String(name).toLowerCase();
            if (typeof handler !== "function" || key.length < 3 || key.slice(0, 2) !== "on")
                return false;
            var events = listsOf(target, true);
            (events[key] = events[key] || []).push(handler);
            return true;
        };
    }

    // detachEvent(name, handler): unbinds the last binding of handler to that event, if any.
    function detacher(target) {
        return function detachEvent(name, handler) {
            var events = listsOf(target, false);
            var list = events && events[String(name).toLowerCase()];
            if (!list)
                return;
            for (var i = list.length - 1; i >= 0; --i) {
                if (list[i] === handler) {
                    list.splice(i, 1);
                    return;
                }
            }
        };
    }

    function run(handler, self, event, name) {
        try {
            handler.call(self, event);
        } catch (error) {
            report(error, name);
        }
    }

    function fire(target, type, source) {
        var key = "on" + String(type).toLowerCase();
        var event = { type: String(type), srcElement: source === undefined ? null : source,
                      returnValue: undefined, cancelBubble: false };
        var outer = global.event;
        global.event = event;
        try {
            var handler;
            try {
                handler = target[key];
            } catch (error) {
                report(error, key);
            }
            if (typeof handler === "function")
                run(handler, target, event, key);
            var events = listsOf(target, false);
            var list = events && events[key] ? events[key].slice() : [];
            for (var i = list.length - 1; i >= 0; --i)
                run(list[i], global, event, list[i].name || key);
        } finally {
            global.event = outer;
        }
        return event.returnValue;
    }

    function element(id, classid, codeBase, control) {
        var own = {};
        var fixed = { id: id, classid: classid, codeBase: codeBase,
                      readyState: control ? 4 : 0, object: control || null };
        for (var name in fixed) {
            Object.defineProperty(own, name, { value: fixed[name], enumerable: true,
                                               writable: false, configurable: false });
        }
        var proxy = new Proxy(own, {
            get: function (target, key) {
                if (key in target || !control)
                    return target[key];
                return control[key];
            }
        });
        if (control)
            share(own, control);
        own.attachEvent = attacher(proxy);
        own.detachEvent = detacher(proxy);
        elements.push(proxy);
        return proxy;
    }

    function isElement(value) {
        return elements.indexOf(value) >= 0;
    }

    function elementNamed(name) {
        var lc = String(name).toLowerCase();
        for (var i = 0; i < elements.length; ++i) {
            if (String(elements[i].id).toLowerCase() === lc)
                return elements[i];
        }
        return undefined;
    }

    global.event = null;
    global.attachEvent = attacher(global);
    global.detachEvent = detacher(global);
    global.document.attachEvent = attacher(global.document);
    global.document.detachEvent = detacher(global.document);
    return { element: element, fire: fire, isElement: isElement, elementNamed: elementNamed };
}))PAGEMODEL";
}

} // namespace host
