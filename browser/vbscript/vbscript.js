// A VBScript engine for pages written for the old browser: it compiles VBScript source into a
// tree and runs it against a namespace object (window in a browser, the global object of
// sonavel-host's script engine), so VBScript and JavaScript share one set of page globals.
//
// ES5.1 only (it also runs in duktape 2.7): var and function, no arrow functions, classes,
// let/const, template literals, Map/Set or Proxy.
//
// Entry points (SonavelVBScript, a global in a browser and in duktape; module.exports in node):
//   run(namespace, source, options)  compiles one script block and runs its global code. Its
//       Subs and Functions become functions of the namespace (by their declared name), its
//       global variables accessor properties of it. A block that does not compile runs nothing
//       and throws; a runtime error ends the block's global code and throws. Thrown errors are
//       Error objects with name "VBScriptError", number (the language's error number),
//       description, line (in the page), fileName and lineNumber.
//   handler(namespace, code, options)  a function(event) that runs `code` (VBScript
//       statements, as in an event attribute or a vbscript: URL) as a procedure of its own.
//       Compile errors throw at once.
//   findProcedure(namespace, name)  the declared name of the VBScript Sub or Function that
//       `name` names in any case, or null.
//   eventProcedures(namespace)  the Subs named OBJECT_EVENT of the namespace, as
//       [{ name, object, event }], for the page to bind as the old browser did
//       (Sub window_onload, Sub Button1_onclick).
//   options: file (a name for reports), line (the page line of the source's first line).
// Values cross to JavaScript as Empty -> undefined, Nothing -> null, a date -> its text, an
// array -> a new JavaScript array; back, undefined is Empty and null is Null.
// The namespace's alert, confirm and prompt serve MsgBox and InputBox.
(function (root) {
    "use strict";

    // ---- errors -------------------------------------------------------------------------

    var RUNTIME_TEXT = {
        5: "Invalid procedure call or argument", 6: "Overflow", 7: "Out of memory",
        9: "Subscript out of range", 10: "This array is fixed or temporarily locked",
        11: "Division by zero", 13: "Type mismatch", 28: "Out of stack space",
        35: "Sub or Function not defined", 51: "Internal error", 91: "Object variable not set",
        92: "For loop not initialized", 94: "Invalid use of Null", 424: "Object required",
        429: "ActiveX component can't create object",
        438: "Object doesn't support this property or method", 440: "Automation error",
        450: "Wrong number of arguments or invalid property assignment",
        451: "Object not a collection", 500: "Variable is undefined", 501: "Illegal assignment",
        505: "Invalid or unqualified reference", 506: "Class not defined"
    };
    var COMPILE_TEXT = {
        1002: "Syntax error", 1005: "Expected '('", 1006: "Expected ')'",
        1010: "Expected identifier", 1011: "Expected '='", 1012: "Expected 'If'",
        1013: "Expected 'To'", 1014: "Expected 'End'", 1015: "Expected 'Function'",
        1016: "Expected 'Sub'", 1017: "Expected 'Then'", 1018: "Expected 'Wend'",
        1019: "Expected 'Loop'", 1020: "Expected 'Next'", 1021: "Expected 'Case'",
        1022: "Expected 'Select'", 1023: "Expected expression", 1024: "Expected statement",
        1025: "Expected end of statement", 1026: "Expected integer constant",
        1027: "Expected 'While' or 'Until'", 1029: "Expected 'With'", 1031: "Invalid number",
        1032: "Invalid character", 1033: "Unterminated string constant",
        1037: "Invalid use of 'Me' keyword", 1039: "Invalid 'exit' statement",
        1041: "Name redefined", 1044: "Cannot use parentheses when calling a Sub",
        1045: "Expected literal constant", 1046: "Expected 'In'", 1047: "Expected 'Class'",
        1048: "Must be defined inside a Class",
        1049: "Expected Let or Set or Get in property declaration", 1050: "Expected 'Property'",
        1052: "Cannot have multiple default property/method in a Class",
        1053: "Class initialize or terminate do not have arguments",
        1054: "Property set or let must have at least one argument",
        1057: "'Default' must go with 'Public'",
        1058: "'Default' can only be on Property Get",
        1060: "Construct not supported by this engine"
    };

    function VbError(number, description, line, compile) {
        this.number = number;
        this.description = description ||
            (compile ? COMPILE_TEXT[number] : RUNTIME_TEXT[number]) || "Unknown runtime error";
        this.line = line || 0;
        this.compile = !!compile;
        this.source = compile ? "Microsoft VBScript compilation error" :
            "Microsoft VBScript runtime error";
    }

    function rt(number, detail) {
        var e = new VbError(number);
        if (detail)
            e.description += ": '" + detail + "'";
        return e;
    }

    function syntax(number, line, detail) {
        var e = new VbError(number, null, line, true);
        if (detail)
            e.description += ": " + detail;
        return e;
    }

    // ---- values -------------------------------------------------------------------------
    // Empty is undefined, Null is null, Boolean and String are themselves, Integer and Long
    // are whole JS numbers in their range, Double a JS number that is not whole; VNum keeps a
    // subtype a bare number cannot show (a whole Double, Single, Byte, Currency); VDate holds
    // an automation date (days since 1899-12-30, the time as the fraction); VArray an array;
    // Nothing is NOTHING; an instance of a VBScript class is a VObject. Anything else is a
    // JavaScript or host object.

    function VNum(vt, v) { this.vt = vt; this.v = v; }
    function VDate(v) { this.v = v; }
    function VArray(dims, data) { this.dims = dims; this.data = data; }
    function NothingType() {}
    var NOTHING = new NothingType();
    function VObject(cls) {
        this.cls = cls;
        this.fields = {};
        this.refs = 0;
        this.escaped = false;
        this.done = false;
    }
    // An object of the engine's own (Err): members with get, put and call.
    function Native(members, dflt, name) { this.members = members; this.dflt = dflt; this.name = name; }
    // A reference to a variable or array element, as a ByRef argument.
    function Ref(get, set) { this.get = get; this.set = set; }

    var VT = { empty: 0, nul: 1, integer: 2, long: 3, single: 4, dbl: 5, currency: 6, date: 7,
               string: 8, object: 9, bool: 11, variant: 12, byte: 17, array: 8192 };

    function isWhole(n) { return n === Math.floor(n) && isFinite(n); }

    function numVt(n) {
        if (isWhole(n)) {
            if (n >= -32768 && n <= 32767)
                return VT.integer;
            if (n >= -2147483648 && n <= 2147483647)
                return VT.long;
        }
        return VT.dbl;
    }

    function varType(v) {
        if (v === undefined)
            return VT.empty;
        if (v === null)
            return VT.nul;
        switch (typeof v) {
        case "boolean": return VT.bool;
        case "string": return VT.string;
        case "number": return numVt(v);
        }
        if (v instanceof VNum)
            return v.vt;
        if (v instanceof VDate)
            return VT.date;
        if (v instanceof VArray)
            return VT.array + VT.variant;
        return VT.object;
    }

    // document.all is an object whose typeof is "undefined" (and which equals undefined but
    // is not it): pages of the old browser use it everywhere, as the object it is.
    function isObject(v) {
        return v !== null && (typeof v === "object" || typeof v === "function" ||
                              (typeof v === "undefined" && v !== undefined)) &&
            !(v instanceof VNum) && !(v instanceof VDate) && !(v instanceof VArray);
    }

    // A double as the Double subtype.
    function dbl(n) { return isWhole(n) ? new VNum(VT.dbl, n) : n; }
    // A whole number as the Long subtype.
    function lng(n) { return n >= -32768 && n <= 32767 ? new VNum(VT.long, n) : n; }

    function isNumericType(vt) {
        return vt === VT.integer || vt === VT.long || vt === VT.single || vt === VT.dbl ||
            vt === VT.currency || vt === VT.byte || vt === VT.bool || vt === VT.date;
    }

    // Banker's rounding to a whole number.
    function roundEven(n) {
        var f = Math.floor(n);
        var d = n - f;
        if (d > 0.5)
            return f + 1;
        if (d < 0.5)
            return f;
        return f % 2 === 0 ? f : f + 1;
    }

    var NUMERIC = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/;
    var HEXTEXT = /^\s*&[hH]([0-9a-fA-F]+)\s*$/;
    var OCTTEXT = /^\s*&[oO]?([0-7]+)\s*$/;

    // The number a string stands for, or NaN.
    function parseNumber(s) {
        var m;
        if (NUMERIC.test(s))
            return parseFloat(s);
        if ((m = HEXTEXT.exec(s)))
            return literalWord(parseInt(m[1], 16), false);
        if ((m = OCTTEXT.exec(s)) && /&/.test(s))
            return literalWord(parseInt(m[1], 8), false);
        return NaN;
    }

    // A hexadecimal or octal literal: 16 bits are an Integer, 32 bits a Long (two's complement).
    function literalWord(n, long) {
        if (!long && n <= 0xFFFF)
            return n > 0x7FFF ? n - 0x10000 : n;
        if (n <= 0xFFFFFFFF)
            return n | 0;
        return n;
    }

    function defaultValue(v) {
        if (v instanceof VObject) {
            var d = v.cls.dflt;
            if (!d)
                throw rt(438);
            return memberGet(v, d, [], true);
        }
        if (v instanceof Native) {
            if (!v.dflt)
                throw rt(438);
            return v.members[v.dflt].get();
        }
        return v;
    }

    // A value as a number (Empty 0, True -1); Null and what is not numeric raise Type mismatch.
    function toNum(v) {
        for (;;) {
            switch (typeof v) {
            case "number": return v;
            case "boolean": return v ? -1 : 0;
            case "undefined": return 0;
            case "string": {
                var n = parseNumber(v);
                if (n !== n)
                    throw rt(13);
                return n;
            }
            }
            if (v === null)
                throw rt(94);
            if (v instanceof VNum || v instanceof VDate)
                return v.v;
            if (v instanceof VObject || v instanceof Native) {
                v = defaultValue(v);
                continue;
            }
            if (v === NOTHING)
                throw rt(91);
            if (v instanceof Date)
                return dateFromJs(v);
            throw rt(13);
        }
    }

    function toInt32(v) {
        var n = roundEven(toNum(v));
        if (n < -2147483648 || n > 2147483647)
            throw rt(6);
        return n;
    }

    function toStr(v) {
        for (;;) {
            switch (typeof v) {
            case "string": return v;
            case "number": return numStr(v);
            case "boolean": return v ? "True" : "False";
            case "undefined": return "";
            }
            if (v === null)
                throw rt(94);
            if (v instanceof VNum)
                return numStr(v.v);
            if (v instanceof VDate)
                return dateStr(v.v);
            if (v instanceof VArray)
                throw rt(13);
            if (v instanceof VObject || v instanceof Native) {
                v = defaultValue(v);
                continue;
            }
            if (v === NOTHING)
                throw rt(91);
            if (v instanceof Date)
                return dateStr(dateFromJs(v));
            return String(v);
        }
    }

    function numStr(n) {
        if (n !== n)
            return "NaN";
        if (!isFinite(n))
            return n > 0 ? "Infinity" : "-Infinity";
        if (isWhole(n) && Math.abs(n) < 1e15)
            return String(n);
        var s = n.toPrecision(15);
        if (s.indexOf("e") >= 0) {
            var parts = s.split("e");
            var mant = parts[0].indexOf(".") >= 0 ? parts[0].replace(/0+$/, "").replace(/\.$/, "") : parts[0];
            var exp = parseInt(parts[1], 10);
            if (exp >= -15 && exp < 0 && n !== 0)
                return String(parseFloat(s));
            return mant + "E" + (exp < 0 ? "-" : "+") + (Math.abs(exp) < 10 ? "0" : "") + Math.abs(exp);
        }
        if (s.indexOf(".") >= 0)
            s = s.replace(/0+$/, "").replace(/\.$/, "");
        return s;
    }

    function toBool(v) {
        for (;;) {
            switch (typeof v) {
            case "boolean": return v;
            case "number": return v !== 0;
            case "undefined": return false;
            case "string": {
                var l = v.replace(/^\s+|\s+$/g, "").toLowerCase();
                if (l === "true" || l === "#true#")
                    return true;
                if (l === "false" || l === "#false#")
                    return false;
                var n = parseNumber(v);
                if (n !== n)
                    throw rt(13);
                return n !== 0;
            }
            }
            if (v === null)
                throw rt(94);
            if (v instanceof VNum || v instanceof VDate)
                return v.v !== 0;
            if (v instanceof VObject || v instanceof Native) {
                v = defaultValue(v);
                continue;
            }
            throw rt(13);
        }
    }

    // The value a condition tests (If, While, Until): Null is False.
    function truth(v) {
        return v === null ? false : toBool(v);
    }

    // ---- dates --------------------------------------------------------------------------
    // Automation dates are computed in UTC arithmetic on the local clock's fields, so no
    // daylight-saving shift enters a date's value.

    var MS_PER_DAY = 86400000;
    var EPOCH_UTC = Date.UTC(1899, 11, 30);

    function serial(y, m, d) {
        // Months and days out of range roll over, as DateSerial does.
        var t = new Date(Date.UTC(2000, 0, 1));
        t.setUTCFullYear(y, m - 1, d);
        return Math.round((t.getTime() - EPOCH_UTC) / MS_PER_DAY);
    }

    function timeSerial(h, n, s) { return (h * 3600 + n * 60 + s) / 86400; }

    // A date's day part and its time of day in seconds.
    function dateParts(v) {
        var day = v < 0 ? Math.ceil(v) : Math.floor(v);
        var frac = Math.abs(v - day);
        var secs = Math.round(frac * 86400);
        if (secs >= 86400) {
            secs -= 86400;
            day += v < 0 ? -1 : 1;
        }
        var t = new Date(EPOCH_UTC + day * MS_PER_DAY);
        return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate(),
                 wd: t.getUTCDay() + 1, h: Math.floor(secs / 3600),
                 n: Math.floor(secs / 60) % 60, s: secs % 60, day: day, secs: secs };
    }

    function makeDate(day, secs) {
        // Times before the epoch count back from the day, forward in the fraction.
        return day < 0 ? day - secs / 86400 : day + secs / 86400;
    }

    function dateFromJs(d) {
        return makeDate(serial(d.getFullYear(), d.getMonth() + 1, d.getDate()),
                        d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds());
    }

    function pad2(n) { return (n < 10 ? "0" : "") + n; }

    function timeStr(p) {
        var h = p.h % 12;
        return (h === 0 ? 12 : h) + ":" + pad2(p.n) + ":" + pad2(p.s) + (p.h < 12 ? " AM" : " PM");
    }

    function shortDate(p) { return p.m + "/" + p.d + "/" + p.y; }

    function dateStr(v) {
        var p = dateParts(v);
        if (p.day === 0)
            return timeStr(p);
        if (p.secs === 0)
            return shortDate(p);
        return shortDate(p) + " " + timeStr(p);
    }

    var MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august",
                  "september", "october", "november", "december"];
    var DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

    function monthIndex(word) {
        var w = word.toLowerCase();
        for (var i = 0; i < 12; ++i) {
            if (w.length >= 3 && MONTHS[i].indexOf(w) === 0)
                return i + 1;
        }
        return 0;
    }

    // Text as a date (M/D/Y, Y-M-D, D Month Y, Month D Y, with or without a time), or NaN.
    function parseDate(text) {
        var s = String(text).replace(/^\s+|\s+$/g, "");
        if (!s)
            return NaN;
        var time = 0;
        var hasTime = false;
        var tm = /(^|\s)(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([aApP][mM])?$/.exec(s);
        if (tm) {
            var h = +tm[2], n = +tm[3], sec = tm[4] ? +tm[4] : 0;
            if (tm[5]) {
                if (h < 1 || h > 12)
                    return NaN;
                h = h % 12 + (/^[pP]/.test(tm[5]) ? 12 : 0);
            }
            if (h > 23 || n > 59 || sec > 59)
                return NaN;
            time = h * 3600 + n * 60 + sec;
            hasTime = true;
            s = s.slice(0, tm.index).replace(/\s+$/, "");
        }
        if (!s)
            return hasTime ? time / 86400 : NaN;
        var y, m, d, parts;
        if ((parts = /^(\d{1,4})[\/\-.](\d{1,2})[\/\-.](\d{1,4})$/.exec(s))) {
            if (parts[1].length > 2) {
                y = +parts[1]; m = +parts[2]; d = +parts[3];
            } else {
                m = +parts[1]; d = +parts[2]; y = +parts[3];
                if (m > 12 && d <= 12) {
                    var t = m; m = d; d = t;
                }
            }
        } else if ((parts = /^(\d{1,2})[\/\-](\d{1,2})$/.exec(s))) {
            m = +parts[1]; d = +parts[2]; y = new Date().getFullYear();
        } else if ((parts = /^([A-Za-z]+)\.?\s+(\d{1,2}),?\s+(\d{1,4})$/.exec(s))) {
            m = monthIndex(parts[1]); d = +parts[2]; y = +parts[3];
        } else if ((parts = /^(\d{1,2})[\s\-]+([A-Za-z]+)\.?[\s\-,]+(\d{1,4})$/.exec(s))) {
            d = +parts[1]; m = monthIndex(parts[2]); y = +parts[3];
        } else {
            return NaN;
        }
        if (y < 100 && String(y).length <= 2)
            y += y < 30 ? 2000 : 1900;
        if (!m || m > 12 || d < 1 || d > 31 || y > 9999)
            return NaN;
        var day = serial(y, m, d);
        if (dateParts(day).m !== m)
            return NaN;
        return makeDate(day, time);
    }

    function toDate(v) {
        if (v instanceof VDate)
            return v.v;
        if (typeof v === "string") {
            var d = parseDate(v);
            if (d === d)
                return d;
            var n = parseNumber(v);
            if (n === n)
                return n;
            throw rt(13);
        }
        if (v instanceof Date)
            return dateFromJs(v);
        return toNum(v);
    }

    // ---- lexer --------------------------------------------------------------------------

    function Token(t, v, line, sp) { this.t = t; this.v = v; this.line = line; this.sp = sp; }

    function lex(src, firstLine) {
        var toks = [];
        var i = 0, line = firstLine, n = src.length;
        var sp = false;
        function push(t, v) { toks.push(new Token(t, v, line, sp)); sp = false; }
        function atStatementStart() {
            return toks.length === 0 || toks[toks.length - 1].t === "nl";
        }
        while (i < n) {
            var c = src.charAt(i);
            if (c === " " || c === "\t" || c === "\u00a0" || c === "\ufeff") {
                ++i; sp = true; continue;
            }
            if (c === "\r" || c === "\n") {
                if (c === "\r" && src.charAt(i + 1) === "\n")
                    ++i;
                ++i;
                push("nl", "\n");
                ++line;
                continue;
            }
            if (c === ":") {
                ++i; push("nl", ":"); continue;
            }
            // A comment, and the HTML comment marks that pages put around a block's code to
            // hide it from browsers without scripts (<!-- and --> at a statement's start).
            if (c === "'" || (atStatementStart() &&
                              (src.substr(i, 4) === "<!--" || src.substr(i, 3) === "-->"))) {
                while (i < n && src.charAt(i) !== "\n" && src.charAt(i) !== "\r")
                    ++i;
                continue;
            }
            if (c === "_" && sp) {
                var j = i + 1;
                while (j < n && (src.charAt(j) === " " || src.charAt(j) === "\t"))
                    ++j;
                if (j >= n || src.charAt(j) === "\r" || src.charAt(j) === "\n") {
                    if (src.charAt(j) === "\r" && src.charAt(j + 1) === "\n")
                        ++j;
                    i = j + 1;
                    ++line;
                    sp = true;
                    continue;
                }
            }
            if (c === "\"") {
                var str = "";
                ++i;
                for (;;) {
                    if (i >= n || src.charAt(i) === "\n" || src.charAt(i) === "\r")
                        throw syntax(1033, line);
                    var ch = src.charAt(i++);
                    if (ch === "\"") {
                        if (src.charAt(i) === "\"") {
                            str += "\"";
                            ++i;
                            continue;
                        }
                        break;
                    }
                    str += ch;
                }
                push("str", str);
                continue;
            }
            if (c === "#") {
                var close = src.indexOf("#", i + 1);
                var nl = src.slice(i + 1).search(/[\r\n]/);
                if (close < 0 || (nl >= 0 && close > i + 1 + nl))
                    throw syntax(1002, line, "unterminated date literal");
                var dv = parseDate(src.slice(i + 1, close));
                if (dv !== dv)
                    throw syntax(1002, line, "invalid date literal #" + src.slice(i + 1, close) + "#");
                push("lit", new VDate(dv));
                i = close + 1;
                continue;
            }
            if (c === "&") {
                var hx = /^&[hH]([0-9a-fA-F]+)(&?)/.exec(src.slice(i, i + 20));
                var oc = hx ? null : /^&[oO]?([0-7]+)(&?)/.exec(src.slice(i, i + 26));
                if (hx) {
                    push("lit", literalWord(parseInt(hx[1], 16), hx[2] === "&"));
                    i += hx[0].length;
                    continue;
                }
                if (oc) {
                    push("lit", literalWord(parseInt(oc[1], 8), oc[2] === "&"));
                    i += oc[0].length;
                    continue;
                }
            }
            var num = /^(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(src.slice(i, i + 64));
            if (num && (c !== "." || !(toks.length && !sp &&
                        (toks[toks.length - 1].t === "id" || toks[toks.length - 1].v === ")")))) {
                var text = num[0];
                var value = parseFloat(text);
                if (!isFinite(value))
                    throw syntax(1031, line);
                var whole = /^\d+$/.test(text);
                push("lit", whole && value <= 2147483647 ? value : dbl(value));
                i += text.length;
                if (/[A-Za-z_]/.test(src.charAt(i)))
                    throw syntax(1025, line);
                continue;
            }
            if (/[A-Za-z]/.test(c)) {
                var m = /^[A-Za-z][A-Za-z0-9_]*/.exec(src.slice(i, i + 256));
                var word = m[0];
                if (word.length > 255)
                    throw syntax(1030, line);
                if (word.toLowerCase() === "rem" && atStatementStart() &&
                    !/[A-Za-z0-9_]/.test(src.charAt(i + 3))) {
                    while (i < n && src.charAt(i) !== "\n" && src.charAt(i) !== "\r")
                        ++i;
                    continue;
                }
                i += word.length;
                push("id", word);
                continue;
            }
            if (c === "[") {
                var end = src.indexOf("]", i);
                if (end < 0)
                    throw syntax(1010, line);
                push("id", src.slice(i + 1, end));
                toks[toks.length - 1].bracket = true;
                i = end + 1;
                continue;
            }
            var two = src.substr(i, 2);
            if (two === "<>" || two === "<=" || two === ">=" || two === "=<" || two === "=>") {
                push("op", two === "=<" ? "<=" : two === "=>" ? ">=" : two);
                i += 2;
                continue;
            }
            if ("+-*/\\^&=<>(),.".indexOf(c) >= 0) {
                push("op", c);
                ++i;
                continue;
            }
            throw syntax(1032, line, "'" + c + "'");
        }
        push("nl", "\n");
        push("eof", "");
        return toks;
    }

    // ---- parser -------------------------------------------------------------------------

    var RESERVED = {};
    ("and byref byval call case class const dim do each else elseif empty end eqv erase exit " +
     "false for function if imp in is let loop mod new next not nothing null on option or " +
     "preserve private public redim resume select set sub then to true until wend while " +
     "with xor me").split(" ").forEach(function (w) { RESERVED[w] = true; });

    function Parser(toks) {
        this.toks = toks;
        this.p = 0;
        this.explicit = false;
        this.inClass = null;
        this.inProc = null;
        this.loops = [];
    }

    Parser.prototype = {
        peek: function (o) { return this.toks[this.p + (o || 0)]; },
        next: function () { return this.toks[this.p++]; },
        line: function () { return this.peek().line; },
        isKw: function (w, o) {
            var t = this.peek(o);
            return t.t === "id" && !t.bracket && t.v.toLowerCase() === w;
        },
        isOp: function (v, o) { var t = this.peek(o); return t.t === "op" && t.v === v; },
        acceptKw: function (w) { if (this.isKw(w)) { this.p++; return true; } return false; },
        acceptOp: function (v) { if (this.isOp(v)) { this.p++; return true; } return false; },
        expectKw: function (w, code) {
            if (!this.acceptKw(w))
                throw syntax(code || 1002, this.line());
        },
        expectOp: function (v, code) {
            if (!this.acceptOp(v))
                throw syntax(code || 1002, this.line());
        },
        atEnd: function () { var t = this.peek(); return t.t === "nl" || t.t === "eof"; },
        endStatement: function () {
            var t = this.peek();
            if (t.t === "nl") {
                this.p++;
                return;
            }
            if (t.t === "eof")
                return;
            // A single-line If's Else ends the statement before it.
            if (this.singleLine && this.isKw("else"))
                return;
            throw syntax(1025, t.line);
        },
        skipNl: function () { while (this.peek().t === "nl") this.p++; },
        ident: function () {
            var t = this.peek();
            if (t.t !== "id" || (!t.bracket && RESERVED[t.v.toLowerCase()]))
                throw syntax(1010, t.line);
            this.p++;
            return t.v;
        },
        unsupported: function (what, line) {
            throw syntax(1060, line || this.line(), what);
        },

        program: function () {
            var body = [];
            var procs = [];
            var classes = [];
            this.skipNl();
            if (this.isKw("option")) {
                var l = this.line();
                this.next();
                if (!this.acceptKw("explicit"))
                    this.unsupported("Option " + this.peek().v, l);
                this.explicit = true;
                this.endStatement();
            }
            for (;;) {
                this.skipNl();
                if (this.peek().t === "eof")
                    break;
                var s = this.globalStatement();
                if (!s)
                    continue;
                if (s.k === "proc")
                    procs.push(s.def);
                else if (s.k === "class")
                    classes.push(s.def);
                else
                    body.push(s);
            }
            return { body: body, procs: procs, classes: classes, explicit: this.explicit };
        },

        globalStatement: function () {
            var line = this.line();
            var save = this.p;
            var vis = null;
            if (this.isKw("public") || this.isKw("private")) {
                vis = this.next().v.toLowerCase();
                if (this.isKw("default"))
                    throw syntax(1002, line, "'Default' outside a Class");
            }
            if (this.isKw("sub") || this.isKw("function")) {
                return { k: "proc", def: this.procedure(vis) };
            }
            if (this.isKw("property"))
                throw syntax(1048, line);
            if (this.isKw("class")) {
                if (vis)
                    throw syntax(1002, line);
                return { k: "class", def: this.classDef() };
            }
            if (this.isKw("option"))
                throw syntax(1002, line, "Option Explicit must come first");
            if (vis) {
                if (this.isKw("const"))
                    return this.statement();
                this.p = save + 1;
                return this.dimStatement(line, vis);
            }
            return this.statement();
        },

        params: function () {
            var ps = [];
            if (!this.acceptOp("("))
                return ps;
            if (this.acceptOp(")"))
                return ps;
            do {
                var byval = false;
                if (this.acceptKw("byval"))
                    byval = true;
                else
                    this.acceptKw("byref");
                var name = this.ident();
                var arr = false;
                if (this.acceptOp("(")) {
                    this.expectOp(")", 1006);
                    arr = true;
                }
                ps.push({ name: name, lc: name.toLowerCase(), byval: byval, arr: arr });
            } while (this.acceptOp(","));
            this.expectOp(")", 1006);
            return ps;
        },

        procedure: function (vis, cls, isDefault) {
            var line = this.line();
            var kind = this.next().v.toLowerCase(); // sub | function | property
            if (kind === "property") {
                if (this.isKw("get") || this.isKw("let") || this.isKw("set"))
                    kind = this.next().v.toLowerCase();
                else
                    throw syntax(1049, this.line());
            }
            var name = this.ident();
            var def = { kind: kind, name: name, lc: name.toLowerCase(), params: this.params(),
                        pub: vis !== "private", line: line, dims: {}, cls: cls || null,
                        isDefault: !!isDefault };
            if ((kind === "let" || kind === "set") && def.params.length === 0)
                throw syntax(1054, line);
            if (cls && (def.lc === "class_initialize" || def.lc === "class_terminate") &&
                def.params.length)
                throw syntax(1053, line);
            this.endStatement();
            var outer = this.inProc;
            var outerLoops = this.loops;
            this.inProc = def;
            this.loops = [];
            def.body = this.block(function (p) { return p.isKw("end"); });
            this.inProc = outer;
            this.loops = outerLoops;
            this.expectKw("end", 1014);
            var closing = kind === "sub" ? "sub" : kind === "function" ? "function" : "property";
            if (!this.acceptKw(closing))
                throw syntax(closing === "sub" ? 1016 : closing === "function" ? 1015 : 1050,
                             this.line());
            this.endStatement();
            return def;
        },

        classDef: function () {
            var line = this.line();
            this.expectKw("class");
            var name = this.ident();
            this.endStatement();
            var cls = { name: name, lc: name.toLowerCase(), fields: [], members: {}, dflt: null,
                        line: line, init: null, term: null };
            var self = this;
            function member(lc) {
                if (!cls.members[lc])
                    cls.members[lc] = {};
                return cls.members[lc];
            }
            for (;;) {
                this.skipNl();
                var l = this.line();
                if (this.peek().t === "eof")
                    throw syntax(1047, l, "Class " + name + " has no End Class");
                if (this.isKw("end")) {
                    this.next();
                    this.expectKw("class", 1047);
                    this.endStatement();
                    break;
                }
                var vis = null;
                var isDefault = false;
                if (this.isKw("public") || this.isKw("private"))
                    vis = this.next().v.toLowerCase();
                if (this.acceptKw("default")) {
                    if (vis !== "public")
                        throw syntax(1057, l);
                    isDefault = true;
                }
                if (this.isKw("sub") || this.isKw("function") || this.isKw("property")) {
                    var def = this.procedure(vis, cls, isDefault);
                    if (isDefault) {
                        if (def.kind === "let" || def.kind === "set")
                            throw syntax(1058, l);
                        if (cls.dflt && cls.dflt !== def.lc)
                            throw syntax(1052, l);
                        cls.dflt = def.lc;
                    }
                    var slot = member(def.lc);
                    if (slot.field || slot[def.kind === "function" ? "sub" : def.kind])
                        throw syntax(1041, l);
                    slot[def.kind === "function" ? "sub" : def.kind] = def;
                    if (def.lc === "class_initialize")
                        cls.init = def;
                    if (def.lc === "class_terminate")
                        cls.term = def;
                    continue;
                }
                if (isDefault)
                    throw syntax(1002, l);
                if (this.isKw("dim") || vis) {
                    if (this.isKw("dim"))
                        this.next();
                    do {
                        var fname = this.ident();
                        var dims = null;
                        if (this.acceptOp("(")) {
                            dims = [];
                            if (!this.acceptOp(")")) {
                                do {
                                    dims.push(this.expr());
                                } while (this.acceptOp(","));
                                this.expectOp(")", 1006);
                            }
                        }
                        var f = { name: fname, lc: fname.toLowerCase(), pub: vis !== "private",
                                  dims: dims };
                        if (member(f.lc).field || member(f.lc).sub)
                            throw syntax(1041, l);
                        member(f.lc).field = f;
                        cls.fields.push(f);
                    } while (this.acceptOp(","));
                    this.endStatement();
                    continue;
                }
                if (this.isKw("const"))
                    this.unsupported("Const inside a Class", l);
                throw syntax(1024, l);
            }
            return cls;
        },

        // Statements up to (not including) the one for which stop(parser) is true.
        block: function (stop) {
            var body = [];
            for (;;) {
                this.skipNl();
                if (this.peek().t === "eof" || stop(this))
                    return body;
                var s = this.statement();
                if (s)
                    body.push(s);
            }
        },

        dimStatement: function (line, kind) {
            var decls = [];
            do {
                var name = this.ident();
                var dims = null;
                if (this.acceptOp("(")) {
                    dims = [];
                    if (!this.acceptOp(")")) {
                        do {
                            dims.push(this.expr());
                        } while (this.acceptOp(","));
                        this.expectOp(")", 1006);
                    }
                }
                decls.push({ name: name, lc: name.toLowerCase(), dims: dims });
                if (this.inProc)
                    this.inProc.dims[name.toLowerCase()] = true;
            } while (this.acceptOp(","));
            this.endStatement();
            return { k: "dim", decls: decls, line: line, vis: kind };
        },

        statement: function () {
            var line = this.line();
            var t = this.peek();
            if (t.t === "op" && t.v === ".") {
                return this.simpleStatement(line);
            }
            if (t.t !== "id")
                throw syntax(1024, line);
            var w = t.bracket ? "" : t.v.toLowerCase();
            switch (w) {
            case "dim":
                this.next();
                return this.dimStatement(line, "dim");
            case "public":
            case "private":
                this.next();
                if (this.isKw("const"))
                    return this.statement();
                if (this.inProc)
                    throw syntax(1024, line);
                return this.dimStatement(line, w);
            case "const": {
                this.next();
                var decls = [];
                do {
                    var name = this.ident();
                    this.expectOp("=", 1011);
                    decls.push({ name: name, lc: name.toLowerCase(), expr: this.expr() });
                    if (this.inProc)
                        this.inProc.dims[name.toLowerCase()] = true;
                } while (this.acceptOp(","));
                this.endStatement();
                return { k: "const", decls: decls, line: line };
            }
            case "redim": {
                this.next();
                var preserve = this.acceptKw("preserve");
                var rd = [];
                do {
                    var rn = this.ident();
                    this.expectOp("(", 1005);
                    var dims = [];
                    do {
                        dims.push(this.expr());
                    } while (this.acceptOp(","));
                    this.expectOp(")", 1006);
                    rd.push({ name: rn, lc: rn.toLowerCase(), dims: dims });
                } while (this.acceptOp(","));
                this.endStatement();
                return { k: "redim", preserve: preserve, decls: rd, line: line };
            }
            case "set": {
                this.next();
                var target = this.lvalue();
                this.expectOp("=", 1011);
                var value = this.expr();
                this.endStatement();
                return { k: "assign", set: true, target: target, expr: value, line: line };
            }
            case "let":
                this.next();
                return this.simpleStatement(line, true);
            case "call": {
                this.next();
                var callee = this.postfix(this.primary(), true);
                this.endStatement();
                if (callee.k === "index")
                    return { k: "call", target: callee.obj, args: callee.args, line: line };
                return { k: "call", target: callee, args: [], line: line };
            }
            case "if": return this.ifStatement(line);
            case "select": return this.selectStatement(line);
            case "for": return this.forStatement(line);
            case "do": return this.doStatement(line);
            case "while": {
                this.next();
                var cond = this.expr();
                this.endStatement();
                this.loops.push("while");
                var body = this.block(function (p) { return p.isKw("wend"); });
                this.loops.pop();
                this.expectKw("wend", 1018);
                this.endStatement();
                return { k: "while", cond: cond, body: body, line: line };
            }
            case "with": {
                this.next();
                var obj = this.expr();
                this.endStatement();
                var wb = this.block(function (p) { return p.isKw("end") && p.isKw("with", 1); });
                this.expectKw("end", 1014);
                this.expectKw("with", 1029);
                this.endStatement();
                return { k: "with", expr: obj, body: wb, line: line };
            }
            case "on": {
                this.next();
                this.expectKw("error");
                var st;
                if (this.acceptKw("resume")) {
                    this.expectKw("next");
                    st = { k: "onerror", resume: true, line: line };
                } else if (this.isKw("goto")) {
                    this.next();
                    var target = this.next();
                    if (!(target.t === "lit" && target.v === 0))
                        this.unsupported("On Error GoTo with a label", line);
                    st = { k: "onerror", resume: false, line: line };
                } else {
                    throw syntax(1002, line);
                }
                this.endStatement();
                return st;
            }
            case "exit": {
                this.next();
                var what = this.next();
                var ww = what.t === "id" ? what.v.toLowerCase() : "";
                var proc = this.inProc;
                var ok = (ww === "sub" && proc && proc.kind === "sub") ||
                    (ww === "function" && proc && proc.kind === "function") ||
                    (ww === "property" && proc && /^(get|let|set)$/.test(proc.kind)) ||
                    (ww === "for" && this.loops.indexOf("for") >= 0) ||
                    (ww === "do" && this.loops.indexOf("do") >= 0);
                if (!ok)
                    throw syntax(1039, line);
                this.endStatement();
                return { k: "exit", what: ww, line: line };
            }
            case "erase": {
                this.next();
                var names = [];
                do {
                    var en = this.ident();
                    names.push({ k: "id", name: en, lc: en.toLowerCase(), line: line });
                } while (this.acceptOp(","));
                this.endStatement();
                return { k: "erase", targets: names, line: line };
            }
            case "randomize": {
                this.next();
                var seed = this.atEnd() || (this.singleLine && this.isKw("else")) ? null : this.expr();
                this.endStatement();
                return { k: "randomize", expr: seed, line: line };
            }
            case "stop":
                this.next();
                this.endStatement();
                return null;
            case "sub":
            case "function":
                if (this.inProc)
                    throw syntax(1024, line, "a procedure inside a procedure");
                throw syntax(1024, line);
            case "class":
                throw syntax(1024, line, "a Class inside a procedure or block");
            case "property":
                throw syntax(1048, line);
            case "goto":
                this.unsupported("GoTo", line);
                break;
            case "else":
            case "elseif":
            case "end":
            case "loop":
            case "next":
            case "wend":
            case "case":
                throw syntax(1024, line, "unexpected '" + t.v + "'");
            }
            if (!t.bracket && RESERVED[w] && w !== "me")
                throw syntax(1024, line);
            return this.simpleStatement(line);
        },

        // Assignment or call: target [= expr] | target arg, arg...
        simpleStatement: function (line, mustAssign) {
            var target = this.lvalue();
            if (this.acceptOp("=")) {
                var value = this.expr();
                this.endStatement();
                return { k: "assign", set: false, target: target, expr: value, line: line };
            }
            if (mustAssign)
                throw syntax(1011, this.line());
            var args = [];
            if (!this.atEnd() && !(this.singleLine && this.isKw("else"))) {
                args = this.argList();
            } else if (target.k === "index") {
                // Name(x) as a statement: one argument in parentheses, passed by value.
                if (target.args.length > 1)
                    throw syntax(1044, line);
                var inner = target.args;
                target = target.obj;
                args = inner.length ? [{ k: "paren", e: inner[0] }] : [];
            }
            this.endStatement();
            return { k: "call", target: target, args: args, line: line };
        },

        argList: function () {
            var args = [];
            for (;;) {
                if (this.isOp(",")) {
                    args.push({ k: "missing" });
                } else {
                    args.push(this.expr());
                }
                if (!this.acceptOp(","))
                    break;
                if (this.atEnd())
                    args.push({ k: "missing" });
            }
            return args;
        },

        // A target: a name or .member with members and argument lists, parentheses only where
        // no space precedes them (a statement's own arguments follow a space).
        lvalue: function () {
            var node = this.primary(true);
            return this.postfix(node, false);
        },

        postfix: function (node, spacedParens) {
            for (;;) {
                var t = this.peek();
                if (t.t === "op" && t.v === "." && !t.sp) {
                    this.next();
                    var nt = this.next();
                    if (nt.t !== "id")
                        throw syntax(1010, nt.line);
                    node = { k: "member", obj: node, name: nt.v, lc: nt.v.toLowerCase(), line: nt.line };
                    continue;
                }
                if (t.t === "op" && t.v === "(" && (spacedParens || !t.sp)) {
                    this.next();
                    var args = [];
                    if (!this.acceptOp(")")) {
                        args = this.argList();
                        this.expectOp(")", 1006);
                    }
                    node = { k: "index", obj: node, args: args, line: t.line };
                    continue;
                }
                return node;
            }
        },

        ifStatement: function (line) {
            this.next();
            var cond = this.expr();
            this.expectKw("then", 1017);
            if (!this.atEnd()) {
                // The single-line form: If c Then s1: s2 [Else s3: s4]
                var saved = this.singleLine;
                this.singleLine = true;
                var then = this.lineStatements();
                var els = null;
                if (this.acceptKw("else"))
                    els = this.lineStatements();
                this.singleLine = saved;
                if (this.acceptKw("end")) {
                    this.expectKw("if", 1012);
                }
                this.endStatement();
                return { k: "if", branches: [{ cond: cond, body: then }], els: els, line: line };
            }
            this.endStatement();
            var branches = [];
            var elseBody = null;
            var stop = function (p) {
                return p.isKw("elseif") || p.isKw("else") || (p.isKw("end") && p.isKw("if", 1));
            };
            branches.push({ cond: cond, body: this.block(stop) });
            for (;;) {
                if (this.acceptKw("elseif")) {
                    var c = this.expr();
                    this.expectKw("then", 1017);
                    this.endStatement();
                    branches.push({ cond: c, body: this.block(stop) });
                    continue;
                }
                if (this.acceptKw("else")) {
                    if (this.singleLineElse())
                        elseBody = this.lineStatements();
                    else
                        elseBody = this.block(stop);
                    continue;
                }
                break;
            }
            this.expectKw("end", 1014);
            this.expectKw("if", 1012);
            this.endStatement();
            return { k: "if", branches: branches, els: elseBody, line: line };
        },

        singleLineElse: function () {
            if (this.atEnd()) {
                this.next();
                return false;
            }
            return true;
        },

        // Statements separated by ':' on one line (single-line If).
        lineStatements: function () {
            var body = [];
            for (;;) {
                var t = this.peek();
                if (t.t === "eof" || (t.t === "nl" && t.v === "\n") || this.isKw("else") ||
                    (this.isKw("end") && this.isKw("if", 1)))
                    return body;
                if (t.t === "nl") {
                    this.next();
                    continue;
                }
                var s = this.statementOnLine();
                if (s)
                    body.push(s);
            }
        },

        statementOnLine: function () {
            var line = this.line();
            var saved = this.p;
            // Statements of a single-line If end at ':' or the line's end; endStatement would
            // eat the newline, so it is put back.
            var s = this.statement();
            var prev = this.toks[this.p - 1];
            if (prev && prev.t === "nl" && prev.v === "\n" && this.p > saved)
                this.p--;
            void line;
            return s;
        },

        selectStatement: function (line) {
            this.next();
            this.expectKw("case", 1021);
            var subject = this.expr();
            this.endStatement();
            var cases = [];
            var els = null;
            this.skipNl();
            var stop = function (p) { return p.isKw("case") || (p.isKw("end") && p.isKw("select", 1)); };
            while (this.acceptKw("case")) {
                if (this.acceptKw("else")) {
                    if (this.isOp(":") || this.peek().t === "nl")
                        this.acceptOp(":");
                    els = this.block(stop);
                    continue;
                }
                var values = [];
                do {
                    if (this.isKw("is"))
                        this.unsupported("Case Is", this.line());
                    values.push(this.expr());
                    if (this.isKw("to"))
                        this.unsupported("Case ... To", this.line());
                } while (this.acceptOp(","));
                this.endStatement();
                cases.push({ values: values, body: this.block(stop) });
            }
            this.expectKw("end", 1014);
            this.expectKw("select", 1022);
            this.endStatement();
            return { k: "select", expr: subject, cases: cases, els: els, line: line };
        },

        forStatement: function (line) {
            this.next();
            var st;
            if (this.acceptKw("each")) {
                var vn = this.ident();
                this.expectKw("in", 1046);
                var coll = this.expr();
                this.endStatement();
                this.loops.push("for");
                var body = this.block(function (p) { return p.isKw("next"); });
                this.loops.pop();
                st = { k: "foreach", v: { k: "id", name: vn, lc: vn.toLowerCase(), line: line },
                       coll: coll, body: body, line: line };
            } else {
                var name = this.ident();
                this.expectOp("=", 1011);
                var from = this.expr();
                this.expectKw("to", 1013);
                var to = this.expr();
                var step = null;
                if (this.acceptKw("step"))
                    step = this.expr();
                this.endStatement();
                this.loops.push("for");
                var fb = this.block(function (p) { return p.isKw("next"); });
                this.loops.pop();
                st = { k: "for", v: { k: "id", name: name, lc: name.toLowerCase(), line: line },
                       from: from, to: to, step: step, body: fb, line: line };
            }
            this.expectKw("next", 1020);
            if (!this.atEnd() && this.peek().t === "id" && !this.isKw("else"))
                this.next();
            this.endStatement();
            return st;
        },

        doStatement: function (line) {
            this.next();
            var pre = null, post = null;
            if (this.isKw("while") || this.isKw("until")) {
                var until = this.next().v.toLowerCase() === "until";
                pre = { until: until, cond: this.expr() };
            }
            this.endStatement();
            this.loops.push("do");
            var body = this.block(function (p) { return p.isKw("loop"); });
            this.loops.pop();
            this.expectKw("loop", 1019);
            if (this.isKw("while") || this.isKw("until")) {
                if (pre)
                    throw syntax(1025, this.line());
                var u = this.next().v.toLowerCase() === "until";
                post = { until: u, cond: this.expr() };
            }
            this.endStatement();
            return { k: "do", pre: pre, post: post, body: body, line: line };
        },

        // Expressions, loosest first: Imp, Eqv, Xor, Or, And, Not, comparison, &, + -, Mod,
        // \, * /, unary -, ^.
        expr: function () { return this.binary(0); },

        binary: function (level) {
            var LEVELS = [["imp"], ["eqv"], ["xor"], ["or"], ["and"]];
            if (level < LEVELS.length) {
                var left = this.binary(level + 1);
                while (this.isKw(LEVELS[level][0])) {
                    var line = this.line();
                    this.next();
                    left = { k: "bin", op: LEVELS[level][0], a: left, b: this.binary(level + 1), line: line };
                }
                return left;
            }
            return this.notExpr();
        },

        notExpr: function () {
            if (this.isKw("not")) {
                var line = this.line();
                this.next();
                return { k: "un", op: "not", a: this.notExpr(), line: line };
            }
            return this.compare();
        },

        compare: function () {
            var left = this.concat();
            for (;;) {
                var t = this.peek();
                var op = null;
                if (t.t === "op" && /^(=|<>|<|>|<=|>=)$/.test(t.v))
                    op = t.v;
                else if (this.isKw("is"))
                    op = "is";
                if (!op)
                    return left;
                this.next();
                left = { k: "bin", op: op, a: left, b: this.concat(), line: t.line };
            }
        },

        concat: function () {
            var left = this.additive();
            while (this.isOp("&")) {
                var line = this.line();
                this.next();
                left = { k: "bin", op: "&", a: left, b: this.additive(), line: line };
            }
            return left;
        },

        additive: function () {
            var left = this.modulo();
            while (this.isOp("+") || this.isOp("-")) {
                var t = this.next();
                left = { k: "bin", op: t.v, a: left, b: this.modulo(), line: t.line };
            }
            return left;
        },

        modulo: function () {
            var left = this.intdiv();
            while (this.isKw("mod")) {
                var line = this.line();
                this.next();
                left = { k: "bin", op: "mod", a: left, b: this.intdiv(), line: line };
            }
            return left;
        },

        intdiv: function () {
            var left = this.multiplicative();
            while (this.isOp("\\")) {
                var line = this.line();
                this.next();
                left = { k: "bin", op: "\\", a: left, b: this.multiplicative(), line: line };
            }
            return left;
        },

        multiplicative: function () {
            var left = this.unary();
            while (this.isOp("*") || this.isOp("/")) {
                var t = this.next();
                left = { k: "bin", op: t.v, a: left, b: this.unary(), line: t.line };
            }
            return left;
        },

        unary: function () {
            if (this.isOp("-") || this.isOp("+")) {
                var t = this.next();
                return { k: "un", op: t.v, a: this.unary(), line: t.line };
            }
            return this.power();
        },

        power: function () {
            var left = this.postfix(this.primary(), true);
            while (this.isOp("^")) {
                var line = this.line();
                this.next();
                var right;
                if (this.isOp("-") || this.isOp("+")) {
                    var t = this.next();
                    right = { k: "un", op: t.v, a: this.postfix(this.primary(), true), line: t.line };
                } else {
                    right = this.postfix(this.primary(), true);
                }
                left = { k: "bin", op: "^", a: left, b: right, line: line };
            }
            return left;
        },

        primary: function (statementStart) {
            var t = this.peek();
            var line = t.line;
            if (t.t === "lit") {
                this.next();
                return { k: "lit", v: t.v, line: line };
            }
            if (t.t === "str") {
                this.next();
                return { k: "lit", v: t.v, str: true, line: line };
            }
            if (t.t === "op") {
                if (t.v === "(" && !statementStart) {
                    this.next();
                    var e = this.expr();
                    this.expectOp(")", 1006);
                    return { k: "paren", e: e, line: line };
                }
                if (t.v === ".") {
                    this.next();
                    var mt = this.next();
                    if (mt.t !== "id")
                        throw syntax(1010, line);
                    return { k: "member", obj: null, name: mt.v, lc: mt.v.toLowerCase(), line: line };
                }
                throw syntax(statementStart ? 1024 : 1023, line);
            }
            if (t.t !== "id")
                throw syntax(statementStart ? 1024 : 1023, line);
            var w = t.bracket ? "" : t.v.toLowerCase();
            switch (w) {
            case "true": this.next(); return { k: "lit", v: true, line: line };
            case "false": this.next(); return { k: "lit", v: false, line: line };
            case "empty": this.next(); return { k: "lit", v: undefined, line: line };
            case "null": this.next(); return { k: "lit", v: null, line: line };
            case "nothing": this.next(); return { k: "lit", v: NOTHING, line: line };
            case "me":
                if (!this.inProc || !this.inProc.cls)
                    throw syntax(1037, line);
                this.next();
                return { k: "me", line: line };
            case "new": {
                this.next();
                var cn = this.ident();
                if (cn.toLowerCase() === "regexp")
                    this.unsupported("New RegExp", line);
                return { k: "new", name: cn, lc: cn.toLowerCase(), line: line };
            }
            }
            if (!t.bracket && RESERVED[w])
                throw syntax(statementStart ? 1024 : 1023, line);
            this.next();
            return { k: "id", name: t.v, lc: t.bracket ? t.v.toLowerCase() : w, line: line };
        }
    };

    function parse(source, firstLine) {
        var parser = new Parser(lex(String(source), firstLine || 1));
        return parser.program();
    }

    // ---- the engine's state per namespace -------------------------------------------------

    var states = [];

    function State(ns) {
        this.ns = ns;
        this.names = {};     // lower-case name -> { kind: "var"|"const"|"proc"|"class", ... }
        this.vals = {};      // lower-case name -> value of a VBScript global variable
        this.jsNames = {};   // lower-case name -> the namespace's own spelling, as found
        this.err = { number: 0, description: "", source: "", helpfile: "", helpcontext: 0 };
        this.errObject = makeErrObject(this.err);
        this.depth = 0;
        this.pending = [];
        this.rnd = { seed: 327680, last: null };
    }

    function stateOf(ns) {
        for (var i = 0; i < states.length; ++i) {
            if (states[i].ns === ns)
                return states[i];
        }
        var s = new State(ns);
        states.push(s);
        return s;
    }

    function makeErrObject(err) {
        function prop(name) {
            return {
                get: function () { return err[name]; },
                put: function (v) { err[name] = name === "number" || name === "helpcontext" ? toInt32(v) : toStr(v); }
            };
        }
        var members = {
            number: prop("number"), description: prop("description"), source: prop("source"),
            helpfile: prop("helpfile"), helpcontext: prop("helpcontext"),
            clear: { call: function () { clearErr(err); } },
            raise: { call: function (args) {
                if (!args.length || args[0] === undefined)
                    throw rt(450);
                var number = toInt32(args[0]);
                var e = new VbError(number);
                if (!RUNTIME_TEXT[number])
                    e.description = "Unknown runtime error";
                if (args.length > 1 && args[1] !== undefined)
                    e.source = toStr(args[1]);
                if (args.length > 2 && args[2] !== undefined)
                    e.description = toStr(args[2]);
                throw e;
            } }
        };
        return new Native(members, "number", "ErrObject");
    }

    function clearErr(err) {
        err.number = 0;
        err.description = "";
        err.source = "";
        err.helpfile = "";
        err.helpcontext = 0;
    }

    function setErr(state, e) {
        state.err.number = e.number;
        state.err.description = e.description;
        state.err.source = e.source;
    }

    // A JavaScript exception met by VBScript code, as a VBScript error.
    function fromJsError(e) {
        if (e instanceof VbError)
            return e;
        if (e && e.name === "VBScriptError" && typeof e.number === "number") {
            var inner = new VbError(e.number, e.description);
            inner.line = e.line || 0;
            return inner;
        }
        if (e instanceof RangeError && /stack|recursion/i.test(String(e.message)))
            return new VbError(28);
        var v = new VbError(typeof (e && e.number) === "number" ? e.number : 440,
                            e && e.message !== undefined ? String(e.message) : String(e));
        v.source = "";
        return v;
    }

    // ---- objects: reference counts for Class_Terminate --------------------------------------
    // Instances count the references VBScript variables, fields and With blocks hold; one that
    // reaches zero is terminated at the end of the statement of the call depth that dropped it
    // (a temporary lives until its statement ends). An instance handed to JavaScript or put in
    // an array is never terminated by the engine.

    function retain(v) {
        if (typeof v === "object" && v instanceof VObject)
            v.refs++;
    }

    function release(state, v) {
        if (typeof v === "object" && v instanceof VObject && --v.refs <= 0 && !v.escaped && !v.done)
            state.pending.push({ o: v, depth: state.depth });
    }

    function escape(v) {
        if (v instanceof VObject)
            v.escaped = true;
    }

    function sweep(state) {
        for (var i = 0; i < state.pending.length; ++i) {
            var item = state.pending[i];
            if (item.depth < state.depth)
                continue;
            state.pending.splice(i--, 1);
            var o = item.o;
            if (o.refs > 0 || o.escaped || o.done)
                continue;
            o.done = true;
            if (o.cls.term) {
                try {
                    callProc(state, o.cls.term, [], o);
                } catch (e) {
                    // An error in Class_Terminate is lost, as the language has it.
                }
            }
            for (var k in o.fields)
                release(state, o.fields[k]);
        }
    }

    // ---- conversions between VBScript and JavaScript ----------------------------------------

    function toJs(v) {
        if (v instanceof VNum)
            return v.v;
        if (v === NOTHING)
            return null;
        if (v instanceof VDate)
            return dateStr(v.v);
        if (v instanceof VArray) {
            var out = [];
            for (var i = 0; i < v.data.length; ++i)
                out.push(toJs(v.data[i]));
            return out;
        }
        if (v instanceof Native)
            return v;
        escape(v);
        return v;
    }

    function fromJs(v) {
        if (v instanceof Date)
            return new VDate(dateFromJs(v));
        if (typeof v === "number" && isWhole(v) && Math.abs(v) > 2147483647)
            return new VNum(VT.dbl, v);
        return v;
    }

    // ---- the interpreter ----------------------------------------------------------------

    function Frame(state, proc, me, explicit) {
        this.state = state;
        this.proc = proc;
        this.me = me;
        this.vars = {};
        this.withs = [];
        this.resume = false;
        this.explicit = explicit;
    }

    var EXIT_SUB = { exit: "sub" }, EXIT_FUNCTION = { exit: "function" },
        EXIT_PROPERTY = { exit: "property" }, EXIT_FOR = { exit: "for" }, EXIT_DO = { exit: "do" };
    var EXITS = { sub: EXIT_SUB, "function": EXIT_FUNCTION, property: EXIT_PROPERTY, "for": EXIT_FOR, "do": EXIT_DO };

    function hasOwn(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

    // A browser's interface object (window.Document, window.Location): a constructor named
    // as the property that holds it.
    function isInterfaceObject(obj, key) {
        var v;
        try {
            v = obj[key];
        } catch (e) {
            return false;
        }
        return typeof v === "function" && v.name === key && /^[A-Z]/.test(key);
    }

    // The same name in another case that holds no interface object ("document" for
    // "Document"), as the old browser resolved the names of its page objects; else `key`.
    function preferInstance(obj, key, lc) {
        if (!isInterfaceObject(obj, key))
            return key;
        var known = instanceCache[lc];
        try {
            if (known !== undefined && known in obj && !isInterfaceObject(obj, known))
                return known;
        } catch (e) {
            // Look again below.
        }
        var other = findNoCase(obj, lc, key);
        if (other !== null)
            instanceCache[lc] = other;
        return other !== null ? other : key;
    }

    var instanceCache = {};

    // The namespace's own spelling of `lc`, exact first, then in any case.
    function jsName(state, obj, name, lc, cacheOwner) {
        try {
            if (name in obj)
                return preferInstance(obj, name, lc);
        } catch (e) {
            return null;
        }
        var cache = cacheOwner ? cacheOwner : null;
        if (cache && hasOwn(cache, lc)) {
            var known = cache[lc];
            try {
                if (known in obj)
                    return known;
            } catch (e2) {
                // Look again below.
            }
        }
        var found = findNoCase(obj, lc);
        if (found !== null && cache)
            cache[lc] = found;
        return found;
    }

    var memberCache = {};

    // A property of obj named `lc` in any case (other than `except`, if given) that holds no
    // interface object, else one that does; null when there is none.
    function findNoCase(obj, lc, except) {
        var k, fallback = null;
        function take(key) {
            if (key === except || key.toLowerCase() !== lc)
                return false;
            if (!isInterfaceObject(obj, key))
                return true;
            if (fallback === null && except === undefined)
                fallback = key;
            return false;
        }
        try {
            for (k in obj) {
                if (take(k))
                    return k;
            }
            for (var o = obj; o; o = Object.getPrototypeOf(o)) {
                var names = Object.getOwnPropertyNames(o);
                for (var i = 0; i < names.length; ++i) {
                    if (take(names[i]))
                        return names[i];
                }
            }
        } catch (e) {
            // A host object that cannot be walked has no such member.
        }
        return fallback;
    }

    // A member of a JavaScript or host object, by exact name first, then in any case.
    function jsMemberName(obj, name, lc) {
        var v;
        try {
            v = obj[name];
        } catch (e) {
            throw fromJsError(e);
        }
        if (v !== undefined)
            return preferInstance(obj, name, lc);
        var cached = memberCache[lc];
        if (cached) {
            for (var i = 0; i < cached.length; ++i) {
                try {
                    if (cached[i] in obj)
                        return cached[i];
                } catch (e3) {
                    break;
                }
            }
        }
        var found = findNoCase(obj, lc);
        if (found !== null) {
            if (!cached)
                cached = memberCache[lc] = [];
            if (cached.indexOf(found) < 0)
                cached.push(found);
            return found;
        }
        return name;
    }

    function callJs(fn, self, args) {
        var jsArgs = [];
        for (var i = 0; i < args.length; ++i)
            jsArgs.push(toJs(args[i]));
        var r;
        try {
            r = fn.apply(self, jsArgs);
        } catch (e) {
            throw fromJsError(e);
        }
        return fromJs(r);
    }

    // ---- arrays ---

    function newArray(bounds) {
        var size = 1;
        for (var i = 0; i < bounds.length; ++i) {
            if (bounds[i] < -1)
                throw rt(9);
            size *= bounds[i] + 1;
        }
        if (size > 16777216)
            throw rt(7);
        var data = new Array(size);
        return new VArray(bounds.slice(), data);
    }

    function arrayIndex(arr, idx) {
        if (idx.length !== arr.dims.length)
            throw rt(9);
        var flat = 0;
        for (var i = 0; i < idx.length; ++i) {
            var n = toInt32(idx[i]);
            if (n < 0 || n > arr.dims[i])
                throw rt(9);
            flat = flat * (arr.dims[i] + 1) + n;
        }
        return flat;
    }

    function copyValue(v) {
        if (typeof v === "object" && v instanceof VArray) {
            var data = v.data.slice();
            for (var i = 0; i < data.length; ++i)
                data[i] = copyValue(data[i]);
            return new VArray(v.dims.slice(), data);
        }
        return v;
    }

    function storeInArray(v) {
        escape(v);
        return copyValue(v);
    }

    // ---- variables ---

    function declareGlobal(state, name, lc, value, kind) {
        var entry = state.names[lc];
        if (entry && entry.kind === "var" && kind === "var")
            return;
        state.names[lc] = { kind: kind, name: name };
        state.vals[lc] = value;
        var ns = state.ns;
        var existing = kind === "var" || kind === "const" ? jsName(state, ns, name, lc, null) : null;
        if (existing !== null) {
            // A variable the page's JavaScript already has (an own, writable value of the
            // namespace) is the same variable in VBScript. Anything else of that name (a
            // window accessor such as status or top, an inherited member) is left to the
            // page; the VBScript variable then lives in the engine alone where the namespace
            // will not take it.
            var d = Object.getOwnPropertyDescriptor(ns, existing);
            if (d && "value" in d && d.writable && typeof d.value !== "function") {
                state.names[lc] = { kind: "jsvar", name: existing };
                if (value !== undefined)
                    ns[existing] = toJs(value);
                return;
            }
        }
        try {
            Object.defineProperty(ns, name, {
                configurable: true, enumerable: true,
                get: function () { return toJs(state.vals[lc]); },
                set: function (v) {
                    if (state.names[lc] && state.names[lc].kind === "const")
                        return;
                    state.vals[lc] = fromJs(v);
                }
            });
        } catch (e) {
            // Kept by the engine alone.
        }
    }

    function defineProc(state, def, explicit) {
        def.explicit = explicit;
        var lc = def.lc;
        var old = state.names[lc];
        state.names[lc] = { kind: "proc", name: def.name, def: def };
        var fn = function () {
            var args = [];
            for (var i = 0; i < arguments.length; ++i)
                args.push(fromJs(arguments[i]));
            // A Sub called with fewer arguments than it declares gets Empty for the rest,
            // as the old browser's event calls did.
            while (args.length < def.params.length)
                args.push(undefined);
            var r;
            try {
                r = callTop(state, def, args.slice(0, Math.max(def.params.length, 0)));
            } catch (e) {
                throw toJsError(e, def.file);
            }
            return toJs(r);
        };
        def.jsFunction = fn;
        try {
            if (old && old.kind === "var")
                delete state.ns[def.name];
            state.ns[def.name] = fn;
        } catch (e) {
            // A namespace that will not take it still has the procedure for VBScript.
        }
    }

    // A call into VBScript from outside (JavaScript, the host): errors escape as they are.
    function callTop(state, def, args) {
        var r = callProc(state, def, args, null);
        if (state.depth === 0)
            sweep(state);
        return r;
    }

    function readName(f, node, autoCall) {
        var lc = node.lc;
        var vars = f.vars;
        if (lc in vars) {
            var v = vars[lc];
            return v instanceof Ref ? v.get() : v;
        }
        if (f.me) {
            var m = f.me.cls.members[lc];
            if (m)
                return memberGet(f.me, lc, [], true, autoCall, f);
        }
        var state = f.state;
        var g = state.names[lc];
        if (g) {
            switch (g.kind) {
            case "var":
            case "const":
                return state.vals[lc];
            case "jsvar":
                return fromJs(state.ns[g.name]);
            case "proc":
                if (!autoCall)
                    return g.def.jsFunction;
                return callProc(state, g.def, [], null);
            case "class":
                throw rt(13, node.name);
            }
        }
        if (hasOwn(BUILTINS, lc)) {
            var b = BUILTINS[lc];
            if (typeof b === "function")
                return b([], f, node);
            return b.value;
        }
        if (lc === "err")
            return state.errObject;
        var name = jsName(state, state.ns, node.name, lc, state.jsNames);
        if (name !== null) {
            var jv;
            try {
                jv = state.ns[name];
            } catch (e) {
                throw fromJsError(e);
            }
            if (typeof jv === "function" && autoCall && !isConstructor(jv))
                return callJs(jv, state.ns, []);
            return fromJs(jv);
        }
        if (f.explicit)
            throw rt(500, node.name);
        return undefined;
    }

    function isConstructor(fn) {
        return /^[A-Z]/.test(fn.name || "") && fn.prototype && Object.getOwnPropertyNames(fn.prototype).length > 1;
    }

    // Where an assignment to a bare name goes.
    function writeName(f, node, value, isSet) {
        var lc = node.lc;
        var vars = f.vars;
        if (lc in vars) {
            var slot = vars[lc];
            if (slot instanceof Ref) {
                slot.set(value);
                return;
            }
            if (f.consts && f.consts[lc])
                throw rt(501);
            release(f.state, slot);
            retain(value);
            vars[lc] = value;
            return;
        }
        if (f.me && f.me.cls.members[lc]) {
            memberPut(f.me, lc, [], value, isSet, true, f);
            return;
        }
        var state = f.state;
        var g = state.names[lc];
        if (g) {
            if (g.kind === "var") {
                var old = state.vals[lc];
                release(state, old);
                retain(value);
                state.vals[lc] = value;
                return;
            }
            if (g.kind === "jsvar") {
                state.ns[g.name] = toJs(value);
                return;
            }
            throw rt(501);
        }
        if (hasOwn(BUILTINS, lc) || lc === "err")
            throw rt(501);
        var name = jsName(state, state.ns, node.name, lc, state.jsNames);
        if (name !== null) {
            try {
                state.ns[name] = toJs(value);
            } catch (e) {
                throw fromJsError(e);
            }
            return;
        }
        if (f.explicit)
            throw rt(500, node.name);
        if (f.proc) {
            retain(value);
            vars[lc] = value;
        } else {
            declareGlobal(state, node.name, lc, undefined, "var");
            retain(value);
            state.vals[lc] = value;
        }
    }

    // A Ref for a ByRef argument, when the expression names a variable or an array element.
    function refFor(f, node) {
        if (node.k === "id") {
            var lc = node.lc;
            if (lc in f.vars) {
                var v = f.vars[lc];
                if (v instanceof Ref)
                    return v;
                return new Ref(function () { return f.vars[lc]; },
                               function (x) { writeName(f, node, x, false); });
            }
            var g = f.state.names[lc];
            if (g && g.kind === "var" && !(f.me && f.me.cls.members[lc])) {
                var state = f.state;
                return new Ref(function () { return state.vals[lc]; },
                               function (x) { writeName(f, node, x, false); });
            }
            if (f.me && f.me.cls.members[lc] && f.me.cls.members[lc].field) {
                var me = f.me;
                return new Ref(function () { return me.fields[lc]; },
                               function (x) { release(f.state, me.fields[lc]); retain(x); me.fields[lc] = x; });
            }
            if (!g && !f.explicit && !hasOwn(BUILTINS, lc) && lc !== "err" &&
                jsName(f.state, f.state.ns, node.name, lc, f.state.jsNames) === null) {
                // An undeclared name passed ByRef comes into being, as an assignment would make it.
                writeName(f, node, undefined, false);
                return refFor(f, node);
            }
            return null;
        }
        if (node.k === "index" && node.obj.k === "id") {
            var base = peekName(f, node.obj);
            if (base instanceof VArray) {
                var idx = evalArgs(f, node.args);
                var at = arrayIndex(base, idx);
                return new Ref(function () { return base.data[at]; },
                               function (x) { base.data[at] = storeInArray(x); });
            }
        }
        return null;
    }

    // The value of a name without calling it (an array to index, an object to call into).
    function peekName(f, node) {
        var lc = node.lc;
        if (lc in f.vars) {
            var v = f.vars[lc];
            return v instanceof Ref ? v.get() : v;
        }
        if (f.me && f.me.cls.members[lc] && f.me.cls.members[lc].field)
            return f.me.fields[lc];
        var g = f.state.names[lc];
        if (g && (g.kind === "var" || g.kind === "const"))
            return f.state.vals[lc];
        return undefined;
    }

    // Argument values; an omitted one (f(a, , c)) is Empty, as a built-in or JavaScript
    // function takes it.
    function evalArgs(f, args) {
        var out = [];
        for (var i = 0; i < args.length; ++i)
            out.push(args[i].k === "missing" ? undefined : evaluate(f, args[i]));
        return out;
    }

    // Arguments for a VBScript procedure: Refs where the parameter is ByRef and the argument
    // names a variable or an element.
    function procArgs(f, def, args) {
        var out = [];
        for (var i = 0; i < args.length; ++i) {
            var a = args[i];
            if (a.k === "missing")
                throw rt(450);
            var p = def.params[i];
            var r = p && !p.byval ? refFor(f, a) : null;
            out.push(r || evaluate(f, a));
        }
        return out;
    }

    var MAX_DEPTH = 400;

    function callProc(state, def, args, me) {
        if (args.length !== def.params.length)
            throw rt(450, def.name);
        if (state.depth >= MAX_DEPTH)
            throw rt(28);
        var f = new Frame(state, def, me, def.explicit);
        var vars = f.vars;
        for (var i = 0; i < def.params.length; ++i) {
            var p = def.params[i];
            var a = args[i];
            if (a instanceof Ref && p.byval)
                a = a.get();
            if (!(a instanceof Ref)) {
                a = copyValue(a);
                retain(a);
            }
            vars[p.lc] = a;
        }
        for (var d in def.dims) {
            if (!(d in vars))
                vars[d] = undefined;
        }
        var resultName = def.kind === "function" || def.kind === "get" ? def.lc : null;
        if (resultName && !(resultName in vars))
            vars[resultName] = undefined;
        state.depth++;
        var result;
        try {
            execBlock(f, def.body);
        } finally {
            state.depth--;
            result = resultName ? vars[resultName] : undefined;
            if (result instanceof Ref)
                result = result.get();
            for (var k in vars) {
                if (!(vars[k] instanceof Ref))
                    release(state, vars[k]);
            }
        }
        return result;
    }

    // ---- class members ---

    function memberOf(obj, lc, inside) {
        var m = obj.cls.members[lc];
        if (!m)
            throw rt(438, lc);
        var any = m.field || m.sub || m.get || m["let"] || m.set;
        if (!inside && !any.pub)
            throw rt(438, any.name);
        return m;
    }

    function memberGet(obj, lc, args, inside, autoCall, f) {
        var m = memberOf(obj, lc, inside);
        var state = f ? f.state : obj.cls.state;
        if (m.field) {
            var v = obj.fields[lc];
            if (args.length) {
                if (!(v instanceof VArray))
                    return indexValue(v, args);
                return v.data[arrayIndex(v, args)];
            }
            return v;
        }
        if (m.get)
            return callProc(state, m.get, args, obj);
        if (m.sub) {
            if (autoCall === false)
                return methodFunction(state, obj, m.sub);
            return callProc(state, m.sub, args, obj);
        }
        throw rt(450, lc);
    }

    function methodFunction(state, obj, def) {
        return function () {
            var args = [];
            for (var i = 0; i < arguments.length; ++i)
                args.push(fromJs(arguments[i]));
            while (args.length < def.params.length)
                args.push(undefined);
            try {
                return toJs(callProc(state, def, args, obj));
            } catch (e) {
                throw toJsError(e, def.file);
            }
        };
    }

    function memberPut(obj, lc, args, value, isSet, inside, f) {
        var m = memberOf(obj, lc, inside);
        var state = f ? f.state : obj.cls.state;
        if (m.field) {
            if (args.length) {
                var arr = obj.fields[lc];
                if (!(arr instanceof VArray))
                    throw rt(13);
                arr.data[arrayIndex(arr, args)] = storeInArray(value);
                return;
            }
            if (!isSet)
                value = copyValue(value);
            release(state, obj.fields[lc]);
            retain(value);
            obj.fields[lc] = value;
            return;
        }
        var setter = isSet ? m.set : m["let"];
        if (!setter) {
            if (!isSet && !m["let"] && m.set)
                throw rt(450, lc);
            if (isSet && m["let"] && !m.set)
                throw rt(450, lc);
            throw rt(450, lc);
        }
        callProc(state, setter, args.concat([value]), obj);
    }

    // ---- indexing and calls ---

    // value(args) for a value that is not a procedure: an array element, an object's default
    // member or item, a JavaScript function's call.
    function indexValue(v, args) {
        if (v instanceof VArray)
            return v.data[arrayIndex(v, args)];
        if (typeof v === "function")
            return callJs(v, null, args);
        if (v instanceof VObject) {
            if (!v.cls.dflt)
                throw rt(438);
            return memberGet(v, v.cls.dflt, args, false, true, null);
        }
        if (v instanceof Native) {
            if (!args.length && v.dflt)
                return v.members[v.dflt].get();
            throw rt(438);
        }
        if (isObject(v) && v !== NOTHING) {
            if (!args.length)
                return v;
            var item;
            try {
                item = v.item;
            } catch (e) {
                item = undefined;
            }
            if (typeof item === "function")
                return callJs(item, v, args);
            var key = args[0];
            var k = typeof key === "string" ? jsMemberName(v, key, key.toLowerCase()) : toJs(key);
            try {
                return fromJs(v[k]);
            } catch (e2) {
                throw fromJsError(e2);
            }
        }
        if (v === NOTHING)
            throw rt(91);
        throw rt(13);
    }

    function withObject(f, line) {
        if (!f.withs.length)
            throw rt(505);
        void line;
        return f.withs[f.withs.length - 1];
    }

    // The object and member a member node names: [object, lc, name].
    function memberTarget(f, node) {
        var obj = node.obj ? evaluate(f, node.obj) : withObject(f, node.line);
        return obj;
    }

    function getMember(f, obj, node, args, autoCall) {
        if (obj instanceof VObject)
            return memberGet(obj, node.lc, args, f.me === obj, autoCall, f);
        if (obj instanceof Native) {
            var nm = obj.members[node.lc];
            if (!nm)
                throw rt(438, node.name);
            if (nm.call)
                return nm.call(args, f);
            if (args.length)
                throw rt(450, node.name);
            return nm.get();
        }
        if (obj === NOTHING || obj === null || obj === undefined)
            throw rt(424, node.name);
        if (!isObject(obj))
            throw rt(424, node.name);
        var name = jsMemberName(obj, node.name, node.lc);
        var v;
        try {
            v = obj[name];
        } catch (e) {
            throw fromJsError(e);
        }
        if (typeof v === "function") {
            if (args.length || autoCall)
                return callJs(v, obj, args);
            return v;
        }
        v = fromJs(v);
        return args.length ? indexValue(v, args) : v;
    }

    function putMember(f, obj, node, args, value, isSet) {
        if (obj instanceof VObject) {
            memberPut(obj, node.lc, args, value, isSet, f.me === obj, f);
            return;
        }
        if (obj instanceof Native) {
            var nm = obj.members[node.lc];
            if (!nm || !nm.put)
                throw rt(438, node.name);
            nm.put(value);
            return;
        }
        if (!isObject(obj) || obj === NOTHING)
            throw rt(424, node.name);
        var name = jsMemberName(obj, node.name, node.lc);
        try {
            if (args.length) {
                var target = obj[name];
                if (typeof target === "function")
                    throw rt(438, node.name);
                target[toJs(args[0])] = toJs(value);
            } else {
                obj[name] = toJs(value);
            }
        } catch (e) {
            throw fromJsError(e);
        }
    }

    // name(args) or obj.member(args) or expr(args), for a value (call = false) or a statement.
    function callNode(f, target, argNodes, statement) {
        if (target.k === "id") {
            var lc = target.lc;
            var state = f.state;
            if (lc in f.vars && !(f.proc && lc === f.proc.lc && (argNodes.length || statement))) {
                var v = peekName(f, target);
                var vargs = evalArgs(f, argNodes);
                if (!vargs.length && statement && typeof v === "function")
                    return callJs(v, null, []);
                if (!vargs.length && !statement)
                    return v;
                return indexValue(v, vargs);
            }
            if (f.proc && lc === f.proc.lc && !(f.me && f.proc.cls))
                return callProc(state, f.proc, procArgs(f, f.proc, argNodes), null);
            if (f.me) {
                var m = f.me.cls.members[lc];
                if (m) {
                    var def = m.sub || m.get;
                    if (def && !m.field)
                        return callProc(state, def, procArgs(f, def, argNodes), f.me);
                    return memberGet(f.me, lc, evalArgs(f, argNodes), true, true, f);
                }
            }
            var g = state.names[lc];
            if (g && g.kind === "proc")
                return callProc(state, g.def, procArgs(f, g.def, argNodes), null);
            if (g && (g.kind === "var" || g.kind === "const" || g.kind === "jsvar")) {
                var gv = readName(f, target, false);
                var gargs = evalArgs(f, argNodes);
                if (!gargs.length && !(statement && typeof gv === "function"))
                    return gv;
                return indexValue(gv, gargs);
            }
            if (hasOwn(BUILTINS, lc)) {
                var b = BUILTINS[lc];
                if (typeof b === "function")
                    return b(evalArgs(f, argNodes), f, target, argNodes);
                if (argNodes.length)
                    throw rt(13, target.name);
                return b.value;
            }
            if (lc === "err") {
                if (argNodes.length)
                    throw rt(13, target.name);
                return state.errObject;
            }
            var name = jsName(state, state.ns, target.name, lc, state.jsNames);
            if (name === null) {
                if (argNodes.length || statement)
                    throw rt(13, target.name);
                return readName(f, target, true);
            }
            var jv;
            try {
                jv = state.ns[name];
            } catch (e) {
                throw fromJsError(e);
            }
            var jargs = evalArgs(f, argNodes);
            if (typeof jv === "function")
                return callJs(jv, state.ns, jargs);
            return jargs.length ? indexValue(fromJs(jv), jargs) : fromJs(jv);
        }
        if (target.k === "member") {
            var obj = memberTarget(f, target);
            if (obj instanceof VObject) {
                var cm = memberOf(obj, target.lc, f.me === obj);
                var cdef = cm.field ? null : (cm.sub || cm.get);
                if (cdef)
                    return callProc(f.state, cdef, procArgs(f, cdef, argNodes), obj);
            }
            return getMember(f, obj, target, evalArgs(f, argNodes), true);
        }
        var base = evaluate(f, target);
        return indexValue(base, evalArgs(f, argNodes));
    }

    // ---- expressions ---

    function evaluate(f, node) {
        switch (node.k) {
        case "lit":
            return node.v;
        case "id":
            return readName(f, node, true);
        case "paren":
            return evaluate(f, node.e);
        case "member":
            return getMember(f, memberTarget(f, node), node, [], true);
        case "index":
            return callNode(f, node.obj, node.args, false);
        case "me":
            return f.me;
        case "new":
            return newObject(f, node);
        case "un":
            return unary(node.op, evaluate(f, node.a));
        case "bin":
            return binary(f, node);
        case "missing":
            throw rt(450);
        }
        throw new VbError(51);
    }

    function newObject(f, node) {
        var g = f.state.names[node.lc];
        if (!g || g.kind !== "class")
            throw rt(506, node.name);
        var cls = g.def;
        var o = new VObject(cls);
        for (var i = 0; i < cls.fields.length; ++i) {
            var fd = cls.fields[i];
            if (fd.dims && fd.dims.length) {
                var bounds = [];
                for (var j = 0; j < fd.dims.length; ++j)
                    bounds.push(toInt32(evaluate(f, fd.dims[j])));
                o.fields[fd.lc] = newArray(bounds);
            } else if (fd.dims) {
                o.fields[fd.lc] = unallocated();
            } else {
                o.fields[fd.lc] = undefined;
            }
        }
        f.state.pending.push({ o: o, depth: f.state.depth });
        if (cls.init)
            callProc(f.state, cls.init, [], o);
        return o;
    }

    function unary(op, v) {
        if (op === "not") {
            if (v === null)
                return null;
            if (typeof v === "boolean")
                return !v;
            if (v === undefined)
                return -1;
            var n = toInt32(v);
            return ~n;
        }
        if (v === null)
            return null;
        if (v === undefined)
            return 0;
        if (v instanceof VDate)
            return op === "-" ? new VDate(-v.v) : v;
        var x = toNum(v);
        var vt = varType(v);
        if (op === "+")
            return typeof v === "string" ? dbl(x) : v;
        if (vt === VT.dbl || vt === VT.single || typeof v === "string")
            return dbl(-x);
        return -x;
    }

    // The subtype an arithmetic result takes from its operands.
    function resultKind(a, b) {
        var ta = varType(a), tb = varType(b);
        if (ta === VT.string || tb === VT.string || ta === VT.dbl || tb === VT.dbl ||
            ta === VT.single || tb === VT.single)
            return VT.dbl;
        if (ta === VT.currency || tb === VT.currency)
            return VT.currency;
        if (ta === VT.date || tb === VT.date)
            return VT.date;
        if (ta === VT.byte && (tb === VT.byte || tb === VT.empty) ||
            tb === VT.byte && ta === VT.empty)
            return VT.byte;
        if (ta === VT.long || tb === VT.long)
            return VT.long;
        return VT.integer;
    }

    // \ and Mod: Byte, Integer or Long from their operands, Long for any other.
    function intKind(a, b) {
        var k = resultKind(a, b);
        return k === VT.byte || k === VT.integer ? k : VT.long;
    }

    function numberOf(kind, n) {
        if (kind === VT.dbl)
            return dbl(n);
        if (kind === VT.currency)
            return new VNum(VT.currency, Math.round(n * 10000) / 10000);
        if (kind === VT.date)
            return new VDate(n);
        if (kind === VT.byte)
            return n >= 0 && n <= 255 ? new VNum(VT.byte, n) : n;
        if (!isWhole(n) || Math.abs(n) > 2147483647)
            return dbl(n);
        return kind === VT.long ? lng(n) : n;
    }

    function compareValues(a, b, aLit, bLit, textMode) {
        // -1, 0, 1; Null handled by the caller.
        if (a instanceof VObject || a instanceof Native)
            a = defaultValue(a);
        if (b instanceof VObject || b instanceof Native)
            b = defaultValue(b);
        var ta = varType(a), tb = varType(b);
        if (ta === VT.object || tb === VT.object || ta >= VT.array || tb >= VT.array) {
            if (a instanceof Date || b instanceof Date) {
                a = a instanceof Date ? new VDate(dateFromJs(a)) : a;
                b = b instanceof Date ? new VDate(dateFromJs(b)) : b;
                return compareValues(a, b, aLit, bLit, textMode);
            }
            if (ta === VT.object && tb === VT.object && a === b)
                return 0;
            if (ta === VT.object && typeof b === "string")
                a = toStr(a), ta = VT.string;
            else if (tb === VT.object && typeof a === "string")
                b = toStr(b), tb = VT.string;
            else
                throw rt(13);
        }
        var sa = ta === VT.string, sb = tb === VT.string;
        if (sa && sb)
            return strCompare(a, b, textMode);
        if (ta === VT.empty && tb === VT.empty)
            return 0;
        if (sa && tb === VT.empty)
            return strCompare(a, "", textMode);
        if (sb && ta === VT.empty)
            return strCompare("", b, textMode);
        if (sa || sb) {
            // A string constant beside a number is read as a number; a string variable is
            // greater than any number.
            var lit = sa ? aLit : bLit;
            if (!lit)
                return sa ? 1 : -1;
            var n = parseNumber(sa ? a : b);
            if (n !== n)
                throw rt(13);
            if (sa)
                a = n;
            else
                b = n;
        }
        var x = toNum(a), y = toNum(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }

    function strCompare(a, b, textMode) {
        if (textMode) {
            a = a.toLowerCase();
            b = b.toLowerCase();
        }
        return a < b ? -1 : a > b ? 1 : 0;
    }

    function logical(op, a, b) {
        // Three-valued logic on Null; booleans stay booleans, numbers work bit by bit.
        var na = a === null, nb = b === null;
        if (na || nb) {
            var other = na ? b : a;
            if (na && nb)
                return null;
            var ov = typeof other === "boolean" ? (other ? -1 : 0) : toInt32(other);
            switch (op) {
            case "and": return ov === 0 ? (typeof other === "boolean" ? false : 0) : null;
            case "or": return ov === -1 ? (typeof other === "boolean" ? true : -1) : null;
            case "imp":
                if (na)
                    return ov === -1 ? (typeof other === "boolean" ? true : -1) : null;
                return ov === 0 ? (typeof other === "boolean" ? true : -1) : null;
            default: return null;
            }
        }
        var bothBool = typeof a === "boolean" && typeof b === "boolean";
        var x = typeof a === "boolean" ? (a ? -1 : 0) : a === undefined ? 0 : toInt32(a);
        var y = typeof b === "boolean" ? (b ? -1 : 0) : b === undefined ? 0 : toInt32(b);
        var r;
        switch (op) {
        case "and": r = x & y; break;
        case "or": r = x | y; break;
        case "xor": r = x ^ y; break;
        case "eqv": r = ~(x ^ y); break;
        case "imp": r = ~x | y; break;
        }
        return bothBool ? r !== 0 : r;
    }

    function binary(f, node) {
        var op = node.op;
        var a = evaluate(f, node.a);
        if (op === "is") {
            var b0 = evaluate(f, node.b);
            var oa = a === null ? NOTHING : a, ob = b0 === null ? NOTHING : b0;
            if (!isObject(oa) || !isObject(ob))
                throw rt(424);
            return oa === ob;
        }
        var b = evaluate(f, node.b);
        switch (op) {
        case "&":
            if (a === null && b === null)
                return null;
            return (a === null ? "" : toStr(a)) + (b === null ? "" : toStr(b));
        case "and": case "or": case "xor": case "eqv": case "imp":
            return logical(op, a, b);
        }
        if (a === null || b === null)
            return null;
        if (typeof a === "object" && (a instanceof VObject || a instanceof Native))
            a = defaultValue(a);
        if (typeof b === "object" && (b instanceof VObject || b instanceof Native))
            b = defaultValue(b);
        if (typeof a === "number" && typeof b === "number") {
            // Integer, Long and Double operands, the common case.
            switch (op) {
            case "+": return numberOf(resultKind(a, b), a + b);
            case "-": return numberOf(resultKind(a, b), a - b);
            case "*": return numberOf(resultKind(a, b), a * b);
            case "=": return a === b;
            case "<>": return a !== b;
            case "<": return a < b;
            case ">": return a > b;
            case "<=": return a <= b;
            case ">=": return a >= b;
            }
        }
        switch (op) {
        case "=": case "<>": case "<": case ">": case "<=": case ">=": {
            var c = compareValues(a, b, node.a.k === "lit" && node.a.str, node.b.k === "lit" && node.b.str, false);
            switch (op) {
            case "=": return c === 0;
            case "<>": return c !== 0;
            case "<": return c < 0;
            case ">": return c > 0;
            case "<=": return c <= 0;
            default: return c >= 0;
            }
        }
        case "+":
            if (typeof a === "string" && typeof b === "string")
                return a + b;
            if (a === undefined && typeof b === "string")
                return b;
            if (b === undefined && typeof a === "string")
                return a;
            return numberOf(resultKind(a, b), toNum(a) + toNum(b));
        case "-": {
            var ka = resultKind(a, b);
            var diff = toNum(a) - toNum(b);
            if (a instanceof VDate && b instanceof VDate)
                return dbl(diff);
            return numberOf(ka, diff);
        }
        case "*":
            return numberOf(resultKind(a, b) === VT.date ? VT.dbl : resultKind(a, b), toNum(a) * toNum(b));
        case "/": {
            var dv = toNum(b);
            var nv = toNum(a);
            if (dv === 0)
                throw rt(nv === 0 ? 6 : 11);
            return dbl(nv / dv);
        }
        case "\\": {
            var iy = toInt32(b);
            var ix = toInt32(a);
            if (iy === 0)
                throw rt(11);
            var q = ix / iy;
            return numberOf(intKind(a, b), q < 0 ? Math.ceil(q) : Math.floor(q));
        }
        case "mod": {
            var my = toInt32(b);
            var mx = toInt32(a);
            if (my === 0)
                throw rt(11);
            var r = mx % my;
            return numberOf(intKind(a, b), r === 0 ? 0 : r);
        }
        case "^": {
            var base = toNum(a), exp = toNum(b);
            if (base < 0 && !isWhole(exp))
                throw rt(5);
            if (base === 0 && exp < 0)
                throw rt(5);
            return dbl(Math.pow(base, exp));
        }
        }
        throw new VbError(51);
    }

    // ---- statements ---

    function execBlock(f, body) {
        for (var i = 0; i < body.length; ++i) {
            var s = body[i];
            var r;
            try {
                r = execute(f, s);
            } catch (e) {
                var ve = fromJsError(e);
                if (!ve.line)
                    ve.line = s.line;
                if (!f.resume || ve.compile && ve.fatal)
                    throw ve;
                setErr(f.state, ve);
                r = undefined;
            }
            if (f.state.pending.length)
                sweep(f.state);
            if (r)
                return r;
        }
        return undefined;
    }

    // A dynamic array before its first ReDim, or after Erase.
    function unallocated() {
        var a = new VArray([], []);
        a.dynamic = true;
        return a;
    }

    function dimArray(f, dims) {
        var bounds = [];
        for (var j = 0; j < dims.length; ++j)
            bounds.push(toInt32(evaluate(f, dims[j])));
        return newArray(bounds);
    }

    function execute(f, s) {
        switch (s.k) {
        case "dim": {
            for (var i = 0; i < s.decls.length; ++i) {
                var d = s.decls[i];
                var value = d.dims === null ? undefined :
                    d.dims.length ? dimArray(f, d.dims) : unallocated();
                if (f.proc) {
                    if (d.dims !== null || !(d.lc in f.vars) || f.vars[d.lc] === undefined)
                        f.vars[d.lc] = value;
                } else {
                    var g = f.state.names[d.lc];
                    if (g && g.kind !== "var" && g.kind !== "jsvar")
                        throw syntax(1041, s.line, d.name);
                    if (!g)
                        declareGlobal(f.state, d.name, d.lc, value, "var");
                    else if (d.dims !== null)
                        writeName(f, { k: "id", name: d.name, lc: d.lc }, value, false);
                }
            }
            return undefined;
        }
        case "const": {
            for (var c = 0; c < s.decls.length; ++c) {
                var cd = s.decls[c];
                var cv = evaluate(f, cd.expr);
                if (f.proc) {
                    f.vars[cd.lc] = cv;
                    if (!f.consts)
                        f.consts = {};
                    f.consts[cd.lc] = true;
                } else {
                    var cg = f.state.names[cd.lc];
                    if (cg && cg.kind !== "const")
                        throw syntax(1041, s.line, cd.name);
                    declareGlobal(f.state, cd.name, cd.lc, cv, "const");
                }
            }
            return undefined;
        }
        case "redim": {
            for (var r = 0; r < s.decls.length; ++r) {
                var rd = s.decls[r];
                var node = { k: "id", name: rd.name, lc: rd.lc };
                var fresh = dimArray(f, rd.dims);
                fresh.dynamic = true;
                if (s.preserve) {
                    var old = peekName(f, node);
                    if (old instanceof VArray && old.dims.length) {
                        if (old.dims.length !== fresh.dims.length)
                            throw rt(9);
                        for (var k = 0; k < old.dims.length - 1; ++k) {
                            if (old.dims[k] !== fresh.dims[k])
                                throw rt(9);
                        }
                        var keep = Math.min(old.data.length, fresh.data.length);
                        for (var m = 0; m < keep; ++m)
                            fresh.data[m] = old.data[m];
                    } else if (old !== undefined && !(old instanceof VArray)) {
                        throw rt(13);
                    }
                }
                if (!(rd.lc in f.vars) && !f.state.names[rd.lc] && !(f.me && f.me.cls.members[rd.lc])) {
                    if (f.proc)
                        f.vars[rd.lc] = fresh;
                    else
                        declareGlobal(f.state, rd.name, rd.lc, fresh, "var");
                } else {
                    writeName(f, node, fresh, false);
                }
            }
            return undefined;
        }
        case "assign":
            return assign(f, s);
        case "call": {
            var t = s.target;
            if (t.k === "member" || t.k === "id" || t.k === "index") {
                callNode(f, t, s.args, true);
                return undefined;
            }
            throw rt(13);
        }
        case "if": {
            for (var b = 0; b < s.branches.length; ++b) {
                if (truth(evaluate(f, s.branches[b].cond)))
                    return execBlock(f, s.branches[b].body);
            }
            return s.els ? execBlock(f, s.els) : undefined;
        }
        case "select": {
            var subject = evaluate(f, s.expr);
            for (var ci = 0; ci < s.cases.length; ++ci) {
                var cs = s.cases[ci];
                for (var vi = 0; vi < cs.values.length; ++vi) {
                    var cvv = evaluate(f, cs.values[vi]);
                    if (subject === null || cvv === null)
                        continue;
                    if (compareValues(subject, cvv, false, false, false) === 0)
                        return execBlock(f, cs.body);
                }
            }
            return s.els ? execBlock(f, s.els) : undefined;
        }
        case "for":
            return forLoop(f, s);
        case "foreach":
            return forEach(f, s);
        case "do": {
            for (;;) {
                if (s.pre && truth(evaluate(f, s.pre.cond)) === s.pre.until)
                    return undefined;
                var dr = execBlock(f, s.body);
                if (dr === EXIT_DO)
                    return undefined;
                if (dr)
                    return dr;
                if (s.post && truth(evaluate(f, s.post.cond)) === s.post.until)
                    return undefined;
            }
        }
        case "while": {
            while (truth(evaluate(f, s.cond))) {
                var wr = execBlock(f, s.body);
                if (wr)
                    return wr;
            }
            return undefined;
        }
        case "with": {
            var wo = evaluate(f, s.expr);
            if (!isObject(wo) || wo === NOTHING)
                throw rt(424);
            retain(wo);
            f.withs.push(wo);
            try {
                return execBlock(f, s.body);
            } finally {
                f.withs.pop();
                release(f.state, wo);
            }
        }
        case "onerror":
            f.resume = s.resume;
            clearErr(f.state.err);
            return undefined;
        case "exit":
            return EXITS[s.what];
        case "erase": {
            for (var ei = 0; ei < s.targets.length; ++ei) {
                var en = s.targets[ei];
                var arr = peekName(f, en);
                if (!(arr instanceof VArray))
                    throw rt(13, en.name);
                if (arr.dynamic) {
                    writeName(f, en, unallocated(), false);
                } else {
                    for (var di = 0; di < arr.data.length; ++di)
                        arr.data[di] = arr.data[di] instanceof VArray ? new VArray([-1], []) :
                            typeof arr.data[di] === "object" && arr.data[di] !== null ? NOTHING : undefined;
                }
            }
            return undefined;
        }
        case "randomize":
            randomize(f.state, s.expr ? evaluate(f, s.expr) : undefined, !s.expr);
            return undefined;
        }
        throw new VbError(51);
    }

    function assign(f, s) {
        var target = s.target;
        var value = evaluate(f, s.expr);
        if (s.set) {
            if (value === null)
                value = NOTHING;
            if (!isObject(value))
                throw rt(424);
        } else if (typeof value === "object" && value !== null) {
            if (value instanceof VObject || value instanceof Native)
                value = defaultValue(value);
            value = copyValue(value);
        }
        switch (target.k) {
        case "id":
            writeName(f, target, value, s.set);
            return undefined;
        case "member":
            putMember(f, memberTarget(f, target), target, [], value, s.set);
            return undefined;
        case "index": {
            var base = target.obj;
            var args = evalArgs(f, target.args);
            if (base.k === "id") {
                var lc = base.lc;
                if (f.me && !(lc in f.vars) && f.me.cls.members[lc] && !f.me.cls.members[lc].field) {
                    memberPut(f.me, lc, args, value, s.set, true, f);
                    return undefined;
                }
                var arr = peekName(f, base);
                if (arr instanceof VArray) {
                    if (!args.length)
                        throw rt(9);
                    arr.data[arrayIndex(arr, args)] = storeInArray(value);
                    return undefined;
                }
                if (f.state.names[lc] && f.state.names[lc].kind === "proc")
                    throw rt(501);
                var jv = readName(f, base, false);
                if (isObject(jv)) {
                    setIndexed(jv, args, value);
                    return undefined;
                }
                if (arr === undefined && !(lc in f.vars) && !f.state.names[lc] && f.explicit)
                    throw rt(500, base.name);
                throw rt(13, base.name);
            }
            if (base.k === "member") {
                var obj = memberTarget(f, base);
                if (obj instanceof VObject) {
                    memberPut(obj, base.lc, args, value, s.set, f.me === obj, f);
                    return undefined;
                }
                var holder = getMember(f, obj, base, [], false);
                if (holder instanceof VArray) {
                    holder.data[arrayIndex(holder, args)] = storeInArray(value);
                    return undefined;
                }
                putMember(f, obj, base, args, value, s.set);
                return undefined;
            }
            var inner = evaluate(f, base);
            if (inner instanceof VArray) {
                inner.data[arrayIndex(inner, args)] = storeInArray(value);
                return undefined;
            }
            setIndexed(inner, args, value);
            return undefined;
        }
        }
        throw rt(501);
    }

    function setIndexed(obj, args, value) {
        if (obj instanceof VObject) {
            if (!obj.cls.dflt)
                throw rt(438);
            memberPut(obj, obj.cls.dflt, args, value, false, false, null);
            return;
        }
        if (!isObject(obj) || obj === NOTHING || !args.length)
            throw rt(13);
        try {
            obj[toJs(args[0])] = toJs(value);
        } catch (e) {
            throw fromJsError(e);
        }
    }

    function forLoop(f, s) {
        var from = evaluate(f, s.from);
        var to = toNum(evaluate(f, s.to));
        var step = s.step ? toNum(evaluate(f, s.step)) : 1;
        var kind = resultKind(from, s.step ? evaluate(f, s.step) : 1);
        var i = toNum(from);
        writeName(f, s.v, numberOf(kind, i), false);
        for (;;) {
            if (step >= 0 ? i > to : i < to)
                return undefined;
            var r = execBlock(f, s.body);
            if (r === EXIT_FOR)
                return undefined;
            if (r)
                return r;
            i = toNum(readName(f, s.v, false)) + step;
            writeName(f, s.v, numberOf(kind, i), false);
        }
    }

    function forEach(f, s) {
        var coll = evaluate(f, s.coll);
        var items;
        if (coll instanceof VArray) {
            items = coll.data.slice();
        } else if (isObject(coll) && coll !== NOTHING && !(coll instanceof VObject) && !(coll instanceof Native)) {
            items = [];
            var len;
            try {
                len = coll.length;
            } catch (e) {
                len = undefined;
            }
            if (typeof len === "number") {
                for (var i = 0; i < len; ++i)
                    items.push(fromJs(coll[i]));
            } else {
                throw rt(451);
            }
        } else {
            throw rt(451);
        }
        for (var j = 0; j < items.length; ++j) {
            writeName(f, s.v, items[j], isObject(items[j]));
            var r = execBlock(f, s.body);
            if (r === EXIT_FOR)
                return undefined;
            if (r)
                return r;
        }
        return undefined;
    }

    // ---- Rnd: the language's linear congruential generator ----

    function randomize(state, seed, fromTimer) {
        var v = fromTimer ? secondsToday() : toNum(seed);
        var buf = new Float64Array(1);
        buf[0] = v;
        var words = new Uint32Array(buf.buffer);
        var hi = words[1];
        var mix = ((hi & 0xFFFF) ^ (hi >>> 16)) << 8;
        state.rnd.seed = (state.rnd.seed & 0xFF0000FF) | (mix & 0x00FFFF00);
        state.rnd.seed &= 0xFFFFFF;
    }

    function secondsToday() {
        var d = new Date();
        return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
    }

    function rndStep(seed) {
        var a = 1140671485;
        var lo = (seed * (a & 0xFFFF)) % 16777216;
        var hi = (seed * ((a >>> 16) % 256)) % 256;
        return (lo + hi * 65536 + 12820163) % 16777216;
    }

    // ---- built-in functions ---------------------------------------------------------------

    function argc(args, min, max, name) {
        if (args.length < min || args.length > max)
            throw rt(450, name);
    }

    function fn(min, max, name, body) {
        return function (args, f, node, argNodes) {
            argc(args, min, max, name);
            return body(args, f, node, argNodes);
        };
    }

    function strFn(min, max, name, body) {
        return fn(min, max, name, function (args, f) {
            if (args[0] === null)
                return null;
            return body(args, f);
        });
    }

    function toCompareMode(v) {
        if (v === undefined)
            return 0;
        var n = toInt32(v);
        if (n !== 0 && n !== 1)
            throw rt(5);
        return n;
    }

    function instr(start, s1, s2, mode) {
        if (start < 1)
            throw rt(5);
        if (mode) {
            s1 = s1.toLowerCase();
            s2 = s2.toLowerCase();
        }
        if (start > s1.length)
            return s2 === "" && start === s1.length + 1 ? 0 : 0;
        return s1.indexOf(s2, start - 1) + 1;
    }

    function conversion(name, check) {
        return fn(1, 1, name, function (args) {
            var v = args[0];
            if (v === null)
                throw rt(94);
            return check(v);
        });
    }

    function intRange(n, lo, hi) {
        if (n < lo || n > hi)
            throw rt(6);
        return n;
    }

    function formatFixed(n, digits, lead, parens, group) {
        var neg = n < 0;
        var a = Math.abs(n);
        var scaled = roundHalfAway(a, digits);
        var text = scaled.toFixed(digits);
        var parts = text.split(".");
        var whole = parts[0];
        if (group) {
            var out = "";
            while (whole.length > 3) {
                out = "," + whole.slice(-3) + out;
                whole = whole.slice(0, -3);
            }
            whole += out;
        }
        if (whole === "0" && !lead && digits > 0)
            whole = "";
        var result = whole + (digits > 0 ? "." + parts[1] : "");
        if (neg && /[1-9]/.test(result))
            result = parens ? "(" + result + ")" : "-" + result;
        return result;
    }

    function roundHalfAway(a, digits) {
        var m = Math.pow(10, digits);
        return Math.round(a * m + 1e-9 * (a * m >= 1 ? 1 : 0)) / m;
    }

    function tristate(v, dflt) {
        if (v === undefined)
            return dflt;
        var n = toInt32(v);
        return n === -2 ? dflt : n !== 0;
    }

    function dateArg(v) {
        if (v === null)
            return null;
        return toDate(v);
    }

    var INTERVALS = { yyyy: 1, q: 1, m: 1, y: 1, d: 1, w: 1, ww: 1, h: 1, n: 1, s: 1 };

    function interval(v) {
        var s = toStr(v).toLowerCase();
        if (!INTERVALS[s])
            throw rt(5);
        return s;
    }

    function dateAdd(iv, n, d) {
        var p = dateParts(d);
        n = n < 0 ? Math.ceil(n) : Math.floor(n);
        switch (iv) {
        case "yyyy": case "q": case "m": {
            var months = iv === "yyyy" ? n * 12 : iv === "q" ? n * 3 : n;
            var total = p.y * 12 + (p.m - 1) + months;
            var y = Math.floor(total / 12), m = total % 12 + 1;
            var last = dateParts(serial(y, m + 1, 0)).d;
            var day = serial(y, m, Math.min(p.d, last));
            if (y < 100 || y > 9999)
                throw rt(5);
            return makeDate(day, p.secs);
        }
        case "y": case "d": case "w":
            return makeDate(p.day + n, p.secs);
        case "ww":
            return makeDate(p.day + 7 * n, p.secs);
        }
        var secs = iv === "h" ? 3600 * n : iv === "n" ? 60 * n : n;
        var total2 = p.day * 86400 + (p.day < 0 ? -p.secs : p.secs) + secs;
        var nd = Math.floor(total2 / 86400);
        var ns = total2 - nd * 86400;
        return nd < 0 && ns ? makeDate(nd + 1, 86400 - ns) : makeDate(nd, ns);
    }

    function absoluteSeconds(d) {
        var p = dateParts(d);
        return p.day * 86400 + p.secs;
    }

    function dateDiff(iv, d1, d2, firstDay) {
        var p1 = dateParts(d1), p2 = dateParts(d2);
        switch (iv) {
        case "yyyy": return p2.y - p1.y;
        case "q": return Math.floor((p2.m - 1) / 3) - Math.floor((p1.m - 1) / 3) + 4 * (p2.y - p1.y);
        case "m": return (p2.y - p1.y) * 12 + p2.m - p1.m;
        case "y": case "d": return p2.day - p1.day;
        case "w": {
            var days = p2.day - p1.day;
            return days < 0 ? Math.ceil(days / 7) : Math.floor(days / 7);
        }
        case "ww": {
            var fd = firstDay || 1;
            var s1 = p1.day - ((p1.wd - fd + 7) % 7);
            var s2 = p2.day - ((p2.wd - fd + 7) % 7);
            return Math.round((s2 - s1) / 7);
        }
        case "h": return Math.floor(absoluteSeconds(d2) / 3600) - Math.floor(absoluteSeconds(d1) / 3600);
        case "n": return Math.floor(absoluteSeconds(d2) / 60) - Math.floor(absoluteSeconds(d1) / 60);
        case "s": return absoluteSeconds(d2) - absoluteSeconds(d1);
        }
        throw rt(5);
    }

    function typeName(v) {
        if (v instanceof VObject)
            return v.cls.name;
        if (v instanceof Native)
            return v.name;
        if (v === NOTHING)
            return "Nothing";
        switch (varType(v)) {
        case VT.empty: return "Empty";
        case VT.nul: return "Null";
        case VT.integer: return "Integer";
        case VT.long: return "Long";
        case VT.single: return "Single";
        case VT.dbl: return "Double";
        case VT.currency: return "Currency";
        case VT.date: return "Date";
        case VT.string: return "String";
        case VT.bool: return "Boolean";
        case VT.byte: return "Byte";
        }
        if (v instanceof VArray)
            return "Variant()";
        if (v instanceof Date)
            return "Date";
        return "Object";
    }

    function ubound(args, name, lower) {
        argc(args, 1, 2, name);
        var a = args[0];
        if (!(a instanceof VArray))
            throw rt(13, name);
        var dim = args.length > 1 ? toInt32(args[1]) : 1;
        if (dim < 1 || dim > a.dims.length)
            throw rt(9);
        if (lower)
            return 0;
        return a.dims[dim - 1];
    }

    function oneDim(v, name) {
        if (!(v instanceof VArray) || v.dims.length !== 1)
            throw rt(13, name);
        return v;
    }

    function arrayOf(list) {
        var data = [];
        for (var i = 0; i < list.length; ++i)
            data.push(storeInArray(list[i]));
        return new VArray([list.length - 1], data);
    }

    function msgBox(args, f) {
        argc(args, 1, 5, "MsgBox");
        var text = args[0] === null ? "" : toStr(args[0]);
        var buttons = args.length > 1 && args[1] !== undefined ? toInt32(args[1]) & 7 : 0;
        var ns = f.state.ns;
        var answer;
        try {
            if (buttons === 0) {
                if (typeof ns.alert === "function")
                    ns.alert(text);
                return 1;
            }
            answer = typeof ns.confirm === "function" ? !!ns.confirm(text) : true;
        } catch (e) {
            throw fromJsError(e);
        }
        // OK/Yes/Retry/Abort for confirmed, Cancel/No/Ignore for the other answer.
        switch (buttons) {
        case 1: return answer ? 1 : 2;
        case 2: return answer ? 3 : 5;
        case 3: return answer ? 6 : 2;
        case 4: return answer ? 6 : 7;
        case 5: return answer ? 4 : 2;
        }
        return answer ? 1 : 2;
    }

    function inputBox(args, f) {
        argc(args, 1, 7, "InputBox");
        var text = toStr(args[0]);
        var dflt = args.length > 2 && args[2] !== undefined ? toStr(args[2]) : "";
        var ns = f.state.ns;
        var r;
        try {
            r = typeof ns.prompt === "function" ? ns.prompt(text, dflt) : dflt;
        } catch (e) {
            throw fromJsError(e);
        }
        return r === null || r === undefined ? "" : String(r);
    }

    function hexOct(v, base, name) {
        if (v === null)
            return null;
        if (v === undefined)
            return "0";
        var n = toInt32(v);
        var vt = varType(v);
        if (n < 0)
            n = vt === VT.integer || (vt !== VT.long && n >= -32768 && typeof v !== "number") ? n + 0x10000 : n + 0x100000000;
        void name;
        return n.toString(base).toUpperCase();
    }

    function evalIn(f, text, mode) {
        var src = toStr(text);
        var parser = new Parser(lex(src, 1));
        parser.explicit = f.explicit;
        if (mode === "eval") {
            parser.skipNl();
            var e = parser.expr();
            parser.skipNl();
            if (parser.peek().t !== "eof")
                throw syntax(1025, 1);
            return evaluate(f, e);
        }
        parser.inProc = mode === "global" ? null : f.proc;
        var prog = parser.program();
        var target = mode === "global" ? new Frame(f.state, null, null, f.explicit) : f;
        hoist(target.state, prog, target.explicit);
        execBlock(target, prog.body);
        return undefined;
    }

    var B = {};
    var BUILTINS = B;

    function constant(name, value) { B[name] = { value: value }; }

    [["vbcr", "\r"], ["vblf", "\n"], ["vbcrlf", "\r\n"], ["vbnewline", "\r\n"], ["vbtab", "\t"],
     ["vbnullstring", ""], ["vbnullchar", "\u0000"], ["vbformfeed", "\f"], ["vbverticaltab", "\v"],
     ["vbok", 1], ["vbcancel", 2], ["vbabort", 3], ["vbretry", 4], ["vbignore", 5], ["vbyes", 6],
     ["vbno", 7], ["vbokonly", 0], ["vbokcancel", 1], ["vbabortretryignore", 2],
     ["vbyesnocancel", 3], ["vbyesno", 4], ["vbretrycancel", 5], ["vbcritical", 16],
     ["vbquestion", 32], ["vbexclamation", 48], ["vbinformation", 64], ["vbdefaultbutton1", 0],
     ["vbdefaultbutton2", 256], ["vbdefaultbutton3", 512], ["vbdefaultbutton4", 768],
     ["vbapplicationmodal", 0], ["vbsystemmodal", 4096], ["vbbinarycompare", 0],
     ["vbtextcompare", 1], ["vbsunday", 1], ["vbmonday", 2], ["vbtuesday", 3],
     ["vbwednesday", 4], ["vbthursday", 5], ["vbfriday", 6], ["vbsaturday", 7],
     ["vbusesystemdayofweek", 0], ["vbfirstjan1", 1], ["vbfirstfourdays", 2],
     ["vbfirstfullweek", 3], ["vbgeneraldate", 0], ["vblongdate", 1], ["vbshortdate", 2],
     ["vblongtime", 3], ["vbshorttime", 4], ["vbempty", 0], ["vbnull", 1], ["vbinteger", 2],
     ["vblong", 3], ["vbsingle", 4], ["vbdouble", 5], ["vbcurrency", 6], ["vbdate", 7],
     ["vbstring", 8], ["vbobject", 9], ["vberror", 10], ["vbboolean", 11], ["vbvariant", 12],
     ["vbdataobject", 13], ["vbdecimal", 14], ["vbbyte", 17], ["vbarray", 8192],
     ["vbobjecterror", -2147221504], ["vbtrue", -1], ["vbfalse", 0], ["vbusedefault", -2],
     ["vbblack", 0], ["vbred", 255], ["vbgreen", 65280], ["vbyellow", 65535],
     ["vbblue", 16711680], ["vbmagenta", 16711935], ["vbcyan", 16776960], ["vbwhite", 16777215]
    ].forEach(function (c) { constant(c[0], c[1]); });

    B.len = fn(1, 1, "Len", function (a) {
        if (a[0] === null)
            return null;
        return lng(toStr(a[0]).length);
    });
    B.left = strFn(2, 2, "Left", function (a) {
        var n = toInt32(a[1]);
        if (n < 0)
            throw rt(5);
        return toStr(a[0]).slice(0, n);
    });
    B.right = strFn(2, 2, "Right", function (a) {
        var s = toStr(a[0]);
        var n = toInt32(a[1]);
        if (n < 0)
            throw rt(5);
        return n >= s.length ? s : s.slice(s.length - n);
    });
    B.mid = strFn(2, 3, "Mid", function (a) {
        var s = toStr(a[0]);
        var start = toInt32(a[1]);
        if (start < 1)
            throw rt(5);
        if (a.length > 2) {
            var n = toInt32(a[2]);
            if (n < 0)
                throw rt(5);
            return s.substr(start - 1, n);
        }
        return s.slice(start - 1);
    });
    B.instr = fn(2, 4, "InStr", function (a) {
        var start = 1, i = 0;
        if (a.length > 2) {
            if (a[0] === null)
                throw rt(94);
            start = toInt32(a[0]);
            i = 1;
        }
        if (a[i] === null || a[i + 1] === null)
            return null;
        return lng(instr(start, toStr(a[i]), toStr(a[i + 1]), toCompareMode(a[i + 2])));
    });
    B.instrrev = fn(2, 4, "InStrRev", function (a) {
        if (a[0] === null || a[1] === null)
            return null;
        var s = toStr(a[0]), t = toStr(a[1]);
        var start = a.length > 2 ? toInt32(a[2]) : -1;
        if (start === 0 || start < -1)
            throw rt(5);
        if (toCompareMode(a[3])) {
            s = s.toLowerCase();
            t = t.toLowerCase();
        }
        if (start === -1)
            start = s.length;
        if (start > s.length)
            return lng(0);
        if (t === "")
            return lng(start);
        var at = s.lastIndexOf(t, start - t.length);
        return lng(start - t.length < 0 ? 0 : at + 1);
    });
    B.replace = fn(3, 6, "Replace", function (a) {
        if (a[0] === null)
            return null;
        var s = toStr(a[0]), find = toStr(a[1]), repl = toStr(a[2]);
        var start = a.length > 3 ? toInt32(a[3]) : 1;
        var count = a.length > 4 ? toInt32(a[4]) : -1;
        var mode = toCompareMode(a[5]);
        if (start < 1 || count < -1)
            throw rt(5);
        s = s.slice(start - 1);
        if (find === "" || count === 0)
            return s;
        var hay = mode ? s.toLowerCase() : s;
        var needle = mode ? find.toLowerCase() : find;
        var out = "", pos = 0, done = 0;
        for (;;) {
            var at = hay.indexOf(needle, pos);
            if (at < 0 || (count >= 0 && done >= count))
                break;
            out += s.slice(pos, at) + repl;
            pos = at + find.length;
            done++;
        }
        return out + s.slice(pos);
    });
    B.split = fn(1, 4, "Split", function (a) {
        if (a[0] === null)
            throw rt(94);
        var s = toStr(a[0]);
        var sep = a.length > 1 && a[1] !== undefined ? toStr(a[1]) : " ";
        var limit = a.length > 2 ? toInt32(a[2]) : -1;
        var mode = toCompareMode(a[3]);
        if (s === "")
            return new VArray([-1], []);
        if (sep === "")
            return arrayOf([s]);
        var hay = mode ? s.toLowerCase() : s;
        var needle = mode ? sep.toLowerCase() : sep;
        var parts = [], pos = 0;
        while (limit < 0 || parts.length < limit - 1) {
            var at = hay.indexOf(needle, pos);
            if (at < 0)
                break;
            parts.push(s.slice(pos, at));
            pos = at + sep.length;
        }
        if (limit !== 0)
            parts.push(s.slice(pos));
        return arrayOf(parts);
    });
    B.join = fn(1, 2, "Join", function (a) {
        var arr = oneDim(a[0], "Join");
        var sep = a.length > 1 ? toStr(a[1]) : " ";
        var parts = [];
        for (var i = 0; i < arr.data.length; ++i)
            parts.push(arr.data[i] === null ? "" : toStr(arr.data[i]));
        return parts.join(sep);
    });
    B.lcase = strFn(1, 1, "LCase", function (a) { return toStr(a[0]).toLowerCase(); });
    B.ucase = strFn(1, 1, "UCase", function (a) { return toStr(a[0]).toUpperCase(); });
    B.trim = strFn(1, 1, "Trim", function (a) { return toStr(a[0]).replace(/^ +| +$/g, ""); });
    B.ltrim = strFn(1, 1, "LTrim", function (a) { return toStr(a[0]).replace(/^ +/, ""); });
    B.rtrim = strFn(1, 1, "RTrim", function (a) { return toStr(a[0]).replace(/ +$/, ""); });
    B.space = fn(1, 1, "Space", function (a) {
        var n = toInt32(a[0]);
        if (n < 0)
            throw rt(5);
        return new Array(n + 1).join(" ");
    });
    B.string = fn(2, 2, "String", function (a) {
        if (a[0] === null || a[1] === null)
            return null;
        var n = toInt32(a[0]);
        if (n < 0)
            throw rt(5);
        var ch;
        if (typeof a[1] === "string") {
            if (!a[1].length)
                throw rt(5);
            ch = a[1].charAt(0);
        } else {
            ch = String.fromCharCode(toInt32(a[1]) & 0xFF);
        }
        return new Array(n + 1).join(ch);
    });
    B.strcomp = fn(2, 3, "StrComp", function (a) {
        if (a[0] === null || a[1] === null)
            return null;
        return strCompare(toStr(a[0]), toStr(a[1]), toCompareMode(a[2]));
    });
    B.strreverse = fn(1, 1, "StrReverse", function (a) {
        if (a[0] === null)
            throw rt(94);
        return toStr(a[0]).split("").reverse().join("");
    });
    B.asc = fn(1, 1, "Asc", function (a) {
        var s = toStr(a[0]);
        if (!s.length)
            throw rt(5);
        var c = s.charCodeAt(0);
        return c < 128 ? c : c;
    });
    B.ascw = fn(1, 1, "AscW", function (a) {
        var s = toStr(a[0]);
        if (!s.length)
            throw rt(5);
        var c = s.charCodeAt(0);
        return c > 32767 ? c - 65536 : c;
    });
    B.ascb = B.asc;
    B.chr = fn(1, 1, "Chr", function (a) {
        var n = toInt32(a[0]);
        if (n < -32768 || n > 65535)
            throw rt(5);
        return String.fromCharCode(n < 0 ? n + 65536 : n);
    });
    B.chrw = fn(1, 1, "ChrW", function (a) {
        var n = toInt32(a[0]);
        if (n < -32768 || n > 65535)
            throw rt(5);
        return String.fromCharCode(n < 0 ? n + 65536 : n);
    });
    B.chrb = B.chr;

    B.cint = conversion("CInt", function (v) { return intRange(roundEven(toNum(v)), -32768, 32767); });
    B.clng = conversion("CLng", function (v) { return lng(intRange(roundEven(toNum(v)), -2147483648, 2147483647)); });
    B.cbyte = conversion("CByte", function (v) { return new VNum(VT.byte, intRange(roundEven(toNum(v)), 0, 255)); });
    B.cdbl = conversion("CDbl", function (v) { return dbl(toNum(v)); });
    B.csng = conversion("CSng", function (v) {
        var n = toNum(v);
        if (Math.abs(n) > 3.402823466e38)
            throw rt(6);
        var s = parseFloat(n.toPrecision(7));
        return new VNum(VT.single, s);
    });
    B.ccur = conversion("CCur", function (v) { return new VNum(VT.currency, Math.round(toNum(v) * 10000) / 10000); });
    B.cstr = conversion("CStr", function (v) { return toStr(v); });
    B.cbool = conversion("CBool", function (v) { return toBool(v); });
    B.cdate = conversion("CDate", function (v) { return new VDate(toDate(v)); });
    B.int = fn(1, 1, "Int", function (a) {
        if (a[0] === null)
            return null;
        var n = toNum(a[0]);
        var r = Math.floor(n);
        return typeof a[0] === "string" || varType(a[0]) === VT.dbl ? dbl(r) : numberOf(resultKind(a[0], 0), r);
    });
    B.fix = fn(1, 1, "Fix", function (a) {
        if (a[0] === null)
            return null;
        var n = toNum(a[0]);
        var r = n < 0 ? Math.ceil(n) : Math.floor(n);
        return typeof a[0] === "string" || varType(a[0]) === VT.dbl ? dbl(r) : numberOf(resultKind(a[0], 0), r);
    });
    B.abs = fn(1, 1, "Abs", function (a) {
        if (a[0] === null)
            return null;
        if (a[0] === undefined)
            return 0;
        var n = Math.abs(toNum(a[0]));
        return typeof a[0] === "string" ? dbl(n) : numberOf(resultKind(a[0], 0), n);
    });
    B.sgn = fn(1, 1, "Sgn", function (a) {
        if (a[0] === null)
            return null;
        var n = toNum(a[0]);
        return n > 0 ? 1 : n < 0 ? -1 : 0;
    });
    B.round = fn(1, 2, "Round", function (a) {
        if (a[0] === null)
            return null;
        var n = toNum(a[0]);
        var d = a.length > 1 ? toInt32(a[1]) : 0;
        if (d < 0)
            throw rt(5);
        var m = Math.pow(10, d);
        // Decimal digits as written: 2.675 is taken as 2.675, not its binary neighbour.
        var scaled = parseFloat((n * m).toPrecision(15));
        var r = roundEven(scaled) / m;
        var vt = varType(a[0]);
        if (vt === VT.integer || vt === VT.long || vt === VT.byte || vt === VT.bool)
            return n;
        return vt === VT.currency ? new VNum(VT.currency, r) : dbl(r);
    });
    B.hex = fn(1, 1, "Hex", function (a) { return hexOct(a[0], 16, "Hex"); });
    B.oct = fn(1, 1, "Oct", function (a) { return hexOct(a[0], 8, "Oct"); });
    B.isnumeric = fn(1, 1, "IsNumeric", function (a) {
        var v = a[0];
        if (v === undefined)
            return true;
        if (typeof v === "string")
            return parseNumber(v) === parseNumber(v);
        var vt = varType(v);
        return isNumericType(vt) && vt !== VT.date;
    });
    B.isempty = fn(1, 1, "IsEmpty", function (a) { return a[0] === undefined; });
    B.isnull = fn(1, 1, "IsNull", function (a) { return a[0] === null; });
    B.isobject = fn(1, 1, "IsObject", function (a) { return isObject(a[0]); });
    B.isarray = fn(1, 1, "IsArray", function (a) { return a[0] instanceof VArray; });
    B.isdate = fn(1, 1, "IsDate", function (a) {
        var v = a[0];
        if (v instanceof VDate || v instanceof Date)
            return true;
        if (typeof v === "string") {
            var d = parseDate(v);
            return d === d;
        }
        return false;
    });
    B.typename = fn(1, 1, "TypeName", function (a) { return typeName(a[0]); });
    B.vartype = fn(1, 1, "VarType", function (a) {
        var v = a[0];
        if (v instanceof VObject)
            return v.cls.dflt ? varType(defaultValue(v)) : VT.object;
        if (v instanceof Native)
            return varType(defaultValue(v));
        return varType(v);
    });

    B.now = fn(0, 0, "Now", function () { return new VDate(dateFromJs(new Date())); });
    B.date = fn(0, 0, "Date", function () {
        var d = new Date();
        return new VDate(serial(d.getFullYear(), d.getMonth() + 1, d.getDate()));
    });
    B.time = fn(0, 0, "Time", function () {
        var d = new Date();
        return new VDate(timeSerial(d.getHours(), d.getMinutes(), d.getSeconds()));
    });
    B.timer = fn(0, 0, "Timer", function () { return new VNum(VT.single, Math.round(secondsToday() * 100) / 100); });
    function datePart(name, pick) {
        return fn(1, 1, name, function (a) {
            var d = dateArg(a[0]);
            if (d === null)
                return null;
            return pick(dateParts(d));
        });
    }
    B.year = datePart("Year", function (p) { return p.y; });
    B.month = datePart("Month", function (p) { return p.m; });
    B.day = datePart("Day", function (p) { return p.d; });
    B.hour = datePart("Hour", function (p) { return p.h; });
    B.minute = datePart("Minute", function (p) { return p.n; });
    B.second = datePart("Second", function (p) { return p.s; });
    B.weekday = fn(1, 2, "Weekday", function (a) {
        var d = dateArg(a[0]);
        if (d === null)
            return null;
        var first = a.length > 1 && a[1] !== undefined ? toInt32(a[1]) : 1;
        if (first === 0)
            first = 1;
        if (first < 1 || first > 7)
            throw rt(5);
        return (dateParts(d).wd - first + 7) % 7 + 1;
    });
    B.weekdayname = fn(1, 3, "WeekdayName", function (a) {
        var n = toInt32(a[0]);
        var first = a.length > 2 && a[2] !== undefined ? toInt32(a[2]) || 1 : 1;
        if (n < 1 || n > 7)
            throw rt(5);
        var name = DAYS[(n - 1 + first - 1) % 7];
        return a.length > 1 && a[1] !== undefined && toBool(a[1]) ? name.slice(0, 3) : name;
    });
    B.monthname = fn(1, 2, "MonthName", function (a) {
        var n = toInt32(a[0]);
        if (n < 1 || n > 12)
            throw rt(5);
        var name = MONTHS[n - 1].charAt(0).toUpperCase() + MONTHS[n - 1].slice(1);
        return a.length > 1 && toBool(a[1]) ? name.slice(0, 3) : name;
    });
    B.dateserial = fn(3, 3, "DateSerial", function (a) {
        var y = toInt32(a[0]);
        if (y >= 0 && y < 100)
            y += y < 30 ? 2000 : 1900;
        return new VDate(serial(y, toInt32(a[1]), toInt32(a[2])));
    });
    B.timeserial = fn(3, 3, "TimeSerial", function (a) {
        var t = timeSerial(toInt32(a[0]), toInt32(a[1]), toInt32(a[2]));
        var day = Math.floor(t);
        return new VDate(makeDate(day, Math.round((t - day) * 86400)));
    });
    B.datevalue = fn(1, 1, "DateValue", function (a) {
        var d = toDate(a[0]);
        var p = dateParts(d);
        return new VDate(p.day);
    });
    B.timevalue = fn(1, 1, "TimeValue", function (a) {
        var d = toDate(a[0]);
        return new VDate(dateParts(d).secs / 86400);
    });
    B.dateadd = fn(3, 3, "DateAdd", function (a) {
        var iv = interval(a[0]);
        if (a[2] === null)
            return null;
        return new VDate(dateAdd(iv, toNum(a[1]), toDate(a[2])));
    });
    B.datediff = fn(3, 5, "DateDiff", function (a) {
        var iv = interval(a[0]);
        if (a[1] === null || a[2] === null)
            return null;
        return lng(dateDiff(iv, toDate(a[1]), toDate(a[2]), a.length > 3 && a[3] !== undefined ? toInt32(a[3]) : 1));
    });
    B.datepart = fn(2, 4, "DatePart", function (a) {
        var iv = interval(a[0]);
        if (a[1] === null)
            return null;
        var p = dateParts(toDate(a[1]));
        switch (iv) {
        case "yyyy": return p.y;
        case "q": return Math.floor((p.m - 1) / 3) + 1;
        case "m": return p.m;
        case "y": return p.day - serial(p.y, 1, 1) + 1;
        case "d": return p.d;
        case "w": return p.wd;
        case "ww": return Math.floor((p.day - serial(p.y, 1, 1) + dateParts(serial(p.y, 1, 1)).wd - 1) / 7) + 1;
        case "h": return p.h;
        case "n": return p.n;
        }
        return p.s;
    });
    B.formatdatetime = fn(1, 2, "FormatDateTime", function (a) {
        if (a[0] === null)
            return null;
        var d = toDate(a[0]);
        var kind = a.length > 1 ? toInt32(a[1]) : 0;
        var p = dateParts(d);
        switch (kind) {
        case 0: return dateStr(d);
        case 1: return DAYS[p.wd - 1] + ", " + MONTHS[p.m - 1].charAt(0).toUpperCase() +
            MONTHS[p.m - 1].slice(1) + " " + pad2(p.d) + ", " + p.y;
        case 2: return shortDate(p);
        case 3: return timeStr(p);
        case 4: return pad2(p.h) + ":" + pad2(p.n);
        }
        throw rt(5);
    });
    B.formatnumber = fn(1, 5, "FormatNumber", function (a) {
        if (a[0] === null)
            return null;
        var n = toNum(a[0]);
        var digits = a.length > 1 && a[1] !== undefined && toInt32(a[1]) !== -1 ? toInt32(a[1]) : 2;
        return formatFixed(n, digits, tristate(a[2], true), tristate(a[3], false), tristate(a[4], true));
    });
    B.formatcurrency = fn(1, 5, "FormatCurrency", function (a) {
        var n = toNum(a[0]);
        var digits = a.length > 1 && a[1] !== undefined && toInt32(a[1]) !== -1 ? toInt32(a[1]) : 2;
        var text = formatFixed(Math.abs(n), digits, tristate(a[2], true), false, tristate(a[4], true));
        if (n < 0)
            return tristate(a[3], true) ? "($" + text + ")" : "-$" + text;
        return "$" + text;
    });
    B.formatpercent = fn(1, 5, "FormatPercent", function (a) {
        var n = toNum(a[0]) * 100;
        var digits = a.length > 1 && a[1] !== undefined && toInt32(a[1]) !== -1 ? toInt32(a[1]) : 2;
        return formatFixed(n, digits, tristate(a[2], true), tristate(a[3], false), tristate(a[4], true)) + "%";
    });

    B.array = function (args) { return arrayOf(args); };
    B.ubound = function (args) { return ubound(args, "UBound", false); };
    B.lbound = function (args) { return ubound(args, "LBound", true); };
    B.filter = fn(2, 4, "Filter", function (a) {
        var arr = oneDim(a[0], "Filter");
        var match = toStr(a[1]);
        var include = a.length > 2 && a[2] !== undefined ? toBool(a[2]) : true;
        var mode = toCompareMode(a[3]);
        var out = [];
        for (var i = 0; i < arr.data.length; ++i) {
            var s = toStr(arr.data[i]);
            var found = (mode ? s.toLowerCase().indexOf(match.toLowerCase()) : s.indexOf(match)) >= 0;
            if (found === include)
                out.push(s);
        }
        return arrayOf(out);
    });
    B.msgbox = msgBox;
    B.inputbox = inputBox;
    B.getref = fn(1, 1, "GetRef", function (a, f) {
        var lc = toStr(a[0]).toLowerCase();
        var g = f.state.names[lc];
        if (!g || g.kind !== "proc")
            throw rt(5);
        return g.def.jsFunction;
    });
    B["eval"] = fn(1, 1, "Eval", function (a, f) { return evalIn(f, a[0], "eval"); });
    B.execute = fn(1, 1, "Execute", function (a, f) { return evalIn(f, a[0], "local"); });
    B.executeglobal = fn(1, 1, "ExecuteGlobal", function (a, f) { return evalIn(f, a[0], "global"); });
    B.rnd = fn(0, 1, "Rnd", function (a, f) {
        var state = f.state;
        if (a.length && a[0] !== undefined) {
            var n = toNum(a[0]);
            if (n === 0)
                return new VNum(VT.single, state.rnd.seed / 16777216);
            if (n < 0) {
                var buf = new Float32Array(1);
                buf[0] = n;
                var w = new Uint32Array(buf.buffer)[0];
                state.rnd.seed = (w + (w >>> 24)) & 0xFFFFFF;
            }
        }
        state.rnd.seed = rndStep(state.rnd.seed);
        return new VNum(VT.single, state.rnd.seed / 16777216);
    });
    B.randomize = function (args, f) {
        randomize(f.state, args[0], !args.length);
        return undefined;
    };
    B.sqr = fn(1, 1, "Sqr", function (a) {
        var n = toNum(a[0]);
        if (n < 0)
            throw rt(5);
        return dbl(Math.sqrt(n));
    });
    B.exp = fn(1, 1, "Exp", function (a) { return dbl(Math.exp(toNum(a[0]))); });
    B.log = fn(1, 1, "Log", function (a) {
        var n = toNum(a[0]);
        if (n <= 0)
            throw rt(5);
        return dbl(Math.log(n));
    });
    B.atn = fn(1, 1, "Atn", function (a) { return dbl(Math.atan(toNum(a[0]))); });
    B.sin = fn(1, 1, "Sin", function (a) { return dbl(Math.sin(toNum(a[0]))); });
    B.cos = fn(1, 1, "Cos", function (a) { return dbl(Math.cos(toNum(a[0]))); });
    B.tan = fn(1, 1, "Tan", function (a) { return dbl(Math.tan(toNum(a[0]))); });
    B.rgb = fn(3, 3, "RGB", function (a) {
        function c(v) { var n = toInt32(v); return n < 0 ? 0 : n > 255 ? 255 : n; }
        return c(a[0]) + c(a[1]) * 256 + c(a[2]) * 65536;
    });
    B.escape = fn(1, 1, "Escape", function (a) { return root.escape ? root.escape(toStr(a[0])) : encodeURIComponent(toStr(a[0])); });
    B.unescape = fn(1, 1, "Unescape", function (a) { return root.unescape ? root.unescape(toStr(a[0])) : decodeURIComponent(toStr(a[0])); });
    B.scriptengine = fn(0, 0, "ScriptEngine", function () { return "VBScript"; });
    B.scriptenginemajorversion = fn(0, 0, "ScriptEngineMajorVersion", function () { return 5; });
    B.scriptengineminorversion = fn(0, 0, "ScriptEngineMinorVersion", function () { return 8; });
    B.scriptenginebuildversion = fn(0, 0, "ScriptEngineBuildVersion", function () { return 0; });
    B.createobject = fn(1, 2, "CreateObject", function (a) { throw rt(429, toStr(a[0])); });
    B.getobject = fn(0, 2, "GetObject", function () { throw rt(429); });

    // ---- loading a program ----------------------------------------------------------------

    function hoist(state, prog, explicit) {
        var i;
        for (i = 0; i < prog.classes.length; ++i) {
            var cls = prog.classes[i];
            var old = state.names[cls.lc];
            if (old && old.kind !== "class")
                throw syntax(1041, cls.line, cls.name);
            cls.state = state;
            for (var m in cls.members) {
                var slot = cls.members[m];
                var defs = [slot.sub, slot.get, slot["let"], slot.set];
                for (var d = 0; d < defs.length; ++d) {
                    if (defs[d])
                        defs[d].explicit = explicit;
                }
            }
            state.names[cls.lc] = { kind: "class", name: cls.name, def: cls };
        }
        for (i = 0; i < prog.procs.length; ++i) {
            var def = prog.procs[i];
            var prev = state.names[def.lc];
            if (prev && (prev.kind === "const" || prev.kind === "class"))
                throw syntax(1041, def.line, def.name);
        }
        for (i = 0; i < prog.procs.length; ++i)
            defineProc(state, prog.procs[i], explicit);
        // Global variables exist from the block's start, so its procedures may use them.
        for (i = 0; i < prog.body.length; ++i) {
            var s = prog.body[i];
            if (s.k !== "dim")
                continue;
            for (var k = 0; k < s.decls.length; ++k) {
                var dcl = s.decls[k];
                var g = state.names[dcl.lc];
                if (g && g.kind !== "var" && g.kind !== "jsvar")
                    throw syntax(1041, s.line, dcl.name);
                if (!g)
                    declareGlobal(state, dcl.name, dcl.lc, dcl.dims && !dcl.dims.length ? unallocated() : undefined, "var");
            }
        }
    }

    function toJsError(e, file) {
        if (e && e.name === "VBScriptError")
            return e;
        var ve = fromJsError(e);
        var kind = ve.compile ? "compilation" : "runtime";
        var message = "VBScript " + kind + " error " + ve.number + ": " + ve.description +
            (ve.line ? " (line " + ve.line + ")" : "");
        var err = new Error(message);
        err.name = "VBScriptError";
        err.number = ve.number;
        err.description = ve.description;
        err.line = ve.line;
        try {
            if (file)
                err.fileName = file;
            if (ve.line)
                err.lineNumber = ve.line;
        } catch (x) {
            // An engine whose errors keep these read-only still has line and the message.
        }
        return err;
    }

    function compile(source, options) {
        try {
            return parse(source, options && options.line || 1);
        } catch (e) {
            throw toJsError(e, options && options.file);
        }
    }

    function markFile(prog, file) {
        var i;
        for (i = 0; i < prog.procs.length; ++i)
            prog.procs[i].file = file;
        for (i = 0; i < prog.classes.length; ++i) {
            for (var m in prog.classes[i].members) {
                var slot = prog.classes[i].members[m];
                var defs = [slot.sub, slot.get, slot["let"], slot.set];
                for (var d = 0; d < defs.length; ++d) {
                    if (defs[d])
                        defs[d].file = file;
                }
            }
        }
    }

    function run(ns, source, options) {
        var file = options && options.file;
        var prog = compile(source, options);
        markFile(prog, file);
        var state = stateOf(ns);
        try {
            hoist(state, prog, prog.explicit);
            var f = new Frame(state, null, null, prog.explicit);
            execBlock(f, prog.body);
        } catch (e) {
            throw toJsError(e, file);
        } finally {
            if (state.depth === 0)
                sweep(state);
        }
    }

    function handler(ns, code, options) {
        var file = options && options.file;
        var source = String(code).replace(/^\s*vbscript:/i, "");
        var parser = new Parser([]);
        var def = { kind: "sub", name: options && options.name || "handler", lc: "", params: [],
                    pub: true, line: options && options.line || 1, dims: {}, cls: null, file: file };
        try {
            parser = new Parser(lex(source, options && options.line || 1));
            parser.inProc = def;
            def.body = parser.block(function () { return false; });
        } catch (e) {
            throw toJsError(e, file);
        }
        var state = stateOf(ns);
        def.explicit = false;
        return function () {
            try {
                return toJs(callTop(state, def, []));
            } catch (e) {
                throw toJsError(e, file);
            }
        };
    }

    function findProcedure(ns, name) {
        var state = stateOf(ns);
        var g = state.names[String(name).toLowerCase()];
        return g && g.kind === "proc" ? g.name : null;
    }

    function eventProcedures(ns) {
        var state = stateOf(ns);
        var out = [];
        for (var lc in state.names) {
            var g = state.names[lc];
            if (g.kind !== "proc" || g.def.kind !== "sub" || g.def.params.length > 1)
                continue;
            var at = g.name.lastIndexOf("_");
            if (at <= 0 || at === g.name.length - 1)
                continue;
            out.push({ name: g.name, object: g.name.slice(0, at), event: g.name.slice(at + 1) });
        }
        return out;
    }

    var api = {
        run: run,
        handler: handler,
        findProcedure: findProcedure,
        eventProcedures: eventProcedures
    };

    if (typeof module === "object" && module && module.exports)
        module.exports = api;
    else
        root.SonavelVBScript = api;
})(this);
