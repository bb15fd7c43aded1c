// The VBScript engine against the language's published rules: each case is VBScript source
// and what it shows, as the reference gives it. Run by node's test runner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const engine = require(path.resolve(__dirname, "..", "..", "browser", "vbscript", "vbscript.js"));

// A namespace like a page's global object: alert, confirm and prompt record what they are
// asked, `show` collects lines.
function page(extra) {
    const ns = { lines: [], asked: [] };
    ns.show = (text) => { ns.lines.push(String(text)); };
    ns.alert = (text) => { ns.asked.push("alert " + text); };
    ns.confirm = (text) => { ns.asked.push("confirm " + text); return ns.answer !== false; };
    ns.prompt = (text, dflt) => { ns.asked.push("prompt " + text + "|" + dflt); return "typed"; };
    return Object.assign(ns, extra || {});
}

function run(source, ns = page()) {
    engine.run(ns, source, { file: "case.vbs", line: 1 });
    return ns.lines;
}

// What an expression gives: "Subtype value", or "error N" for a runtime error.
function value(expression) {
    const lines = run("On Error Resume Next\n" +
                      "Dim r: r = " + expression + "\n" +
                      "If Err.Number <> 0 Then\n" +
                      "  show \"error \" & Err.Number\n" +
                      "ElseIf IsNull(r) Then\n" +
                      "  show \"Null\"\n" +
                      "Else\n" +
                      "  show TypeName(r) & \" \" & r\n" +
                      "End If\n");
    return lines[0];
}

function table(name, cases) {
    test(name, () => {
        for (const [expression, expected] of cases)
            assert.equal(value(expression), expected, expression);
    });
}

table("operators coerce their operands as variants do", [
    ['1 + "2"', "Double 3"],
    ['"1" + "2"', "String 12"],
    ["1 & 2", "String 12"],
    ["Null & \"a\"", "String a"],
    ["Null & Null", "Null"],
    ["Empty + Empty", "Integer 0"],
    ["True + True", "Integer -2"],
    ["32767 + 1", "Long 32768"],
    ["2147483647 + 1", "Double 2147483648"],
    ["5 / 2", "Double 2.5"],
    ["4 / 2", "Double 2"],
    ["7 \\ 2", "Integer 3"],
    ["-7 \\ 2", "Integer -3"],
    ["7.5 \\ 2", "Long 4"],
    ["5.5 Mod 2", "Long 0"],
    ["-7 Mod 3", "Integer -1"],
    ["2 ^ 10", "Double 1024"],
    ["-2 ^ 2", "Double -4"],
    ["2 ^ 3 ^ 2", "Double 64"],
    ["1 / 0", "error 11"],
    ["1 \\ 0", "error 11"],
    ["1 Mod 0", "error 11"],
    ['"a" * 2', "error 13"],
    ["1 + Null", "Null"],
    ["Not 0", "Integer -1"],
    ["Not True", "Boolean False"],
    ["5 And 3", "Integer 1"],
    ["5 Or 3", "Integer 7"],
    ["5 Xor 3", "Integer 6"],
    ["True And Null", "Null"],
    ["False And Null", "Boolean False"],
    ["True Or Null", "Boolean True"],
    ["True Eqv False", "Boolean False"],
    ["False Imp True", "Boolean True"],
    ["Null Imp True", "Boolean True"],
    ["&HFF", "Integer 255"],
    ["&HFFFF", "Integer -1"],
    ["&H8000&", "Long 32768"],
    ["&O17", "Integer 15"],
    ["1.5E3", "Double 1500"],
]);

table("comparisons follow the subtypes of their operands", [
    ['"10" < "9"', "Boolean True"],
    ["10 < 9", "Boolean False"],
    ['"abc" = "ABC"', "Boolean False"],
    ['"abc" < "abd"', "Boolean True"],
    ["Empty = 0", "Boolean True"],
    ['Empty = ""', "Boolean True"],
    ["Null = Null", "Null"],
    ['1 = "1"', "Boolean True"],
    ['1 = "x"', "error 13"],
    ["True = -1", "Boolean True"],
    ["#1/2/2000# > #1/1/2000#", "Boolean True"],
]);

test("a number compared with a string variable is the lesser", () => {
    assert.deepEqual(run('Dim s, n: s = "10": n = 9\n' +
                         "show (s > n) & \" \" & (n < s) & \" \" & (CInt(s) > n)\n"),
                     ["True True True"]);
});

table("conversions round half to even and check their range", [
    ["CInt(2.5)", "Integer 2"],
    ["CInt(3.5)", "Integer 4"],
    ["CInt(-2.5)", "Integer -2"],
    ['CInt("12")', "Integer 12"],
    ["CInt(32768)", "error 6"],
    ['CInt("abc")', "error 13"],
    ["CInt(Null)", "error 94"],
    ["CLng(1.5)", "Long 2"],
    ["CByte(255)", "Byte 255"],
    ["CByte(256)", "error 6"],
    ["CDbl(3)", "Double 3"],
    ['CDbl("1e3")', "Double 1000"],
    ['CBool("True")', "Boolean True"],
    ["CBool(0)", "Boolean False"],
    ['CBool("x")', "error 13"],
    ["CStr(True)", "String True"],
    ["CStr(1.5)", "String 1.5"],
    ["CStr(Empty)", "String "],
    ["Int(-2.5)", "Double -3"],
    ["Fix(-2.5)", "Double -2"],
    ["Int(7)", "Integer 7"],
    ["Abs(-3)", "Integer 3"],
    ["Sgn(-0.5)", "Integer -1"],
    ["Round(2.5)", "Double 2"],
    ["Round(3.5)", "Double 4"],
    ["Round(-2.5)", "Double -2"],
    ["Round(0.125, 2)", "Double 0.12"],
    ["Round(2.675, 2)", "Double 2.68"],
    ["Round(7)", "Integer 7"],
    ["Hex(255)", "String FF"],
    ["Hex(-1)", "String FFFF"],
    ["Hex(-32769)", "String FFFF7FFF"],
    ["Oct(8)", "String 10"],
    ['IsNumeric("1e5")', "Boolean True"],
    ['IsNumeric("abc")', "Boolean False"],
    ["IsNumeric(Empty)", "Boolean True"],
    ["IsEmpty(Empty)", "Boolean True"],
    ["IsNull(Null)", "Boolean True"],
    ["IsObject(Nothing)", "Boolean True"],
    ["IsArray(Array(1))", "Boolean True"],
    ['IsDate("2/30/2024")', "Boolean False"],
    ['IsDate("2/29/2024")', "Boolean True"],
    ["TypeName(Nothing)", "String Nothing"],
    ["TypeName(Empty)", "String Empty"],
    ["TypeName(Null)", "String Null"],
    ["TypeName(Array())", "String Variant()"],
    ['VarType("a")', "Integer 8"],
    ["VarType(1.5)", "Integer 5"],
    ["VarType(Array())", "Integer 8204"],
    ["FormatNumber(1234.567)", "String 1,234.57"],
    ["FormatNumber(-1234.5, 1, , -1)", "String (1,234.5)"],
    ["FormatNumber(0.5, 2, 0)", "String .50"],
    ["FormatNumber(1234.5, 0, , , 0)", "String 1235"],
]);

table("string functions", [
    ['Len("hello")', "Long 5"],
    ["Len(Null)", "Null"],
    ["Len(123)", "Long 3"],
    ['Left("hello", 2)', "String he"],
    ['Right("hello", 3)', "String llo"],
    ['Mid("hello", 2, 3)', "String ell"],
    ['Mid("hello", 10)', "String "],
    ['Mid("hello", 0)', "error 5"],
    ['InStr("hello", "l")', "Long 3"],
    ['InStr(4, "hello", "l")', "Long 4"],
    ['InStr("abc", "")', "Long 1"],
    ['InStr(1, "ABC", "b", 1)', "Long 2"],
    ['InStr("abc", Null)', "Null"],
    ['InStrRev("a.b.c", ".")', "Long 4"],
    ['InStrRev("a.b.c", ".", 3)', "Long 2"],
    ['Replace("aAa", "a", "x")', "String xAx"],
    ['Replace("aAa", "a", "x", 1, -1, 1)', "String xxx"],
    ['Replace("hello", "l", "L", 3)', "String LLo"],
    ['Replace("aaa", "a", "b", 1, 2)', "String bba"],
    ['StrComp("a", "B")', "Integer 1"],
    ['StrComp("a", "B", 1)', "Integer -1"],
    ['StrComp("a", "a")', "Integer 0"],
    ['UCase("MiXed") & LCase("MiXed")', "String MIXEDmixed"],
    ['"[" & Trim("  x  ") & "][" & LTrim("  x") & "][" & RTrim("x  ") & "]"', "String [x][x][x]"],
    ['Space(3) & "|"', "String    |"],
    ['String(3, "ab")', "String aaa"],
    ["String(2, 65)", "String AA"],
    ['StrReverse("abc")', "String cba"],
    ['Asc("A")', "Integer 65"],
    ['Asc("")', "error 5"],
    ["Chr(66)", "String B"],
    ["AscW(ChrW(8364))", "Integer 8364"],
    ['Join(Split("a,b,,c", ","), "|")', "String a|b||c"],
    ['UBound(Split(""))', "Integer -1"],
    ['Join(Split("a b c", " ", 2), "|")', "String a|b c"],
    ['Join(Split("aXbxc", "x", -1, 1), "|")', "String a|b|c"],
]);

table("dates", [
    ["DateSerial(2024, 2, 30)", "Date 3/1/2024"],
    ["DateSerial(2024, 13, 1)", "Date 1/1/2025"],
    ["DateSerial(99, 1, 1)", "Date 1/1/1999"],
    ['DateAdd("m", 1, #1/31/2024#)', "Date 2/29/2024"],
    ['DateAdd("yyyy", 1, #2/29/2024#)', "Date 2/28/2025"],
    ['DateAdd("d", -1, #3/1/2024#)', "Date 2/29/2024"],
    ['DateAdd("h", 25, #1/1/2024#)', "Date 1/2/2024 1:00:00 AM"],
    ['DateAdd("n", -1, #1/1/2024#)', "Date 12/31/2023 11:59:00 PM"],
    ['DateAdd("x", 1, #1/1/2024#)', "error 5"],
    ['DateDiff("d", #1/1/2024#, #3/1/2024#)', "Long 60"],
    ['DateDiff("m", #12/31/2023#, #1/1/2024#)', "Long 1"],
    ['DateDiff("yyyy", #12/31/2023#, #1/1/2024#)', "Long 1"],
    ['DateDiff("h", #1/1/2024 23:59#, #1/2/2024 0:01#)', "Long 1"],
    ['DateDiff("s", #1/1/2024#, #1/1/2024 0:01:30#)', "Long 90"],
    ['DateDiff("ww", #1/6/2024#, #1/7/2024#)', "Long 1"],
    ["Weekday(#1/5/2027#)", "Integer 3"],
    ["Weekday(#1/5/2027#, 2)", "Integer 2"],
    ["Year(#2/29/2024#) & \"-\" & Month(#2/29/2024#) & \"-\" & Day(#2/29/2024#)", "String 2024-2-29"],
    ["Hour(#14:05:09#) & \":\" & Minute(#14:05:09#) & \":\" & Second(#14:05:09#)", "String 14:5:9"],
    ["TimeSerial(25, 0, 0)", "Date 12/31/1899 1:00:00 AM"],
    ["TimeSerial(13, 30, 0)", "Date 1:30:00 PM"],
    ["CDate(0)", "Date 12:00:00 AM"],
    ['CDate("2024-02-29")', "Date 2/29/2024"],
    ['CDate("March 5, 2024")', "Date 3/5/2024"],
    ['CDate("13:45")', "Date 1:45:00 PM"],
    ['CDate("x")', "error 13"],
    ["#2/28/2024# + 1", "Date 2/29/2024"],
    ["#3/1/2024# - #2/1/2024#", "Double 29"],
    ["CDbl(#1/1/1900#)", "Double 2"],
    ["#12/29/1899 6:00#", "Date 12/29/1899 6:00:00 AM"],
    ["CDbl(#12/29/1899 6:00#)", "Double -1.25"],
    ["FormatDateTime(#1/5/2027 14:05:09#, 4)", "String 14:05"],
    ["FormatDateTime(#1/5/2027 14:05:09#, 3)", "String 2:05:09 PM"],
    ["FormatDateTime(#1/5/2027#, 1)", "String Tuesday, January 05, 2027"],
    ["MonthName(2) & WeekdayName(1)", "String FebruarySunday"],
    ["IsDate(Now) And Year(Date) >= 2024 And Time < 1", "Boolean True"],
]);

test("ByRef is the default, ByVal and parentheses pass a copy", () => {
    assert.deepEqual(run(`
Sub Inc(n)
  n = n + 1
End Sub
Sub IncVal(ByVal n)
  n = n + 1
End Sub
Function Twice(ByRef n)
  n = n * 2
  Twice = n
End Function
Dim x, a(2)
x = 1: Inc x: show x
Inc (x): show x
Call Inc(x): show x
IncVal x: show x
Inc x + 0: show x
a(1) = 5: Inc a(1): show a(1)
show Twice(x) & " " & x
Dim b: b = a: b(1) = 0: show a(1) & " " & b(1)
`), ["2", "2", "3", "3", "3", "6", "6 6", "6 0"]);
});

test("On Error Resume Next skips the failing statement and Err tells what failed", () => {
    assert.deepEqual(run(`
Sub Fails
  Dim z
  z = 1 / 0
  show "not reached"
End Sub
On Error Resume Next
Fails
show Err.Number & " " & Err.Description & " " & Err.Source
Err.Clear
show Err.Number & "[" & Err.Description & "]"
Err.Raise 1000, "mine", "my text"
show Err.Number & " " & Err.Source & " " & Err.Description
Err.Raise vbObjectError + 1
show Err.Number & " " & Err.Description
If Err Then show "Err is its number"
Dim arr(1): arr(2) = 0
show Err.Number & " " & Err.Description
Set x = 5
show Err.Number
On Error GoTo 0
show Err.Number
On Error Resume Next
Set n = Nothing: n.Foo
show Err.Number
`), ["11 Division by zero Microsoft VBScript runtime error", "0[]", "1000 mine my text",
     "-2147221503 Unknown runtime error", "Err is its number", "9 Subscript out of range",
     "424", "0", "424"]);
});

test("without On Error a runtime error ends the block with its number and line", () => {
    const ns = page();
    assert.throws(() => engine.run(ns, 'show "one"\nDim a(1)\na(5) = 1\nshow "two"\n',
                                   { file: "p.html", line: 10 }),
                  (e) => e.name === "VBScriptError" && e.number === 9 && e.line === 12 &&
                      /Subscript out of range/.test(e.message));
    assert.deepEqual(ns.lines, ["one"]);
});

test("errors have the language's numbers and texts", () => {
    const cases = [
        ["Option Explicit\nundeclared = 1", 500, "Variable is undefined: 'undeclared'"],
        ["Dim o: o.Member = 1", 424, "Object required: 'Member'"],
        ["NoSuchSub 1", 13, "Type mismatch: 'NoSuchSub'"],
        ["Sub S(a): End Sub\nS 1, 2", 450, "Wrong number of arguments or invalid property assignment: 'S'"],
        ["Class Cls: End Class\nDim c: Set c = New Cls: c.Missing", 438, "Object doesn't support this property or method: 'missing'"],
        ["Dim c: Set c = New Undefined", 506, "Class not defined: 'Undefined'"],
        ["Dim n: n = CInt(40000)", 6, "Overflow"],
        ["Dim n: n = Mid(Null, 1) & Len(Null): n = CLng(Null)", 94, "Invalid use of Null"],
        ["Const K = 1\nK = 2", 501, "Illegal assignment"],
    ];
    for (const [source, number, description] of cases) {
        assert.throws(() => run(source), (e) => e.number === number && e.description === description,
                      source);
    }
});

test("Select Case takes the first matching value and Case Else otherwise", () => {
    assert.deepEqual(run(`
Function Kind(v)
  Select Case v
    Case 1, 2: Kind = "small"
    Case "a", "b"
      Kind = "letter"
    Case 3
      Kind = "three"
    Case 3
      Kind = "never"
    Case Else
      Kind = "other"
  End Select
End Function
show Kind(2) & " " & Kind("b") & " " & Kind(3) & " " & Kind(9) & " " & Kind(Null)
Select Case "x"
Case "y": show "no"
End Select
show "no case matched"
`), ["small letter three other other", "no case matched"]);
});

test("loops: For with Step, For Each, Do While/Until, Loop While/Until, While, Exit", () => {
    assert.deepEqual(run(`
Dim i, s, v
s = "": For i = 10 To 1 Step -3: s = s & i & ",": Next: show s & " after " & i
s = "": For i = 0 To 1 Step 0.25: s = s & i & ",": Next: show s
s = "": For i = 1 To 0: s = s & i: Next: show "[" & s & "] " & i
s = "": For Each v In Array("a", "b", "c"): s = s & v: If v = "b" Then Exit For
Next: show s
i = 0: Do While i < 3: i = i + 1: Loop: show i
i = 0: Do Until i >= 5: i = i + 2: Loop: show i
i = 0: Do: i = i + 1: Loop While i < 4: show i
i = 0: Do: i = i + 1: Loop Until True: show i
i = 0: Do: i = i + 1: If i = 7 Then Exit Do
Loop: show i
i = 0: While i < 2: i = i + 1: Wend: show i
`), ["10,7,4,1, after -2", "0,0.25,0.5,0.75,1,", "[] 1", "ab", "3", "6", "4", "1", "7", "2"]);
});

test("If in both forms, ElseIf, and nested blocks", () => {
    assert.deepEqual(run(`
Dim x: x = 5
If x > 3 Then show "big" Else show "small"
If x > 9 Then show "huge"
If x = 5 Then show "five": show "still five"
If x < 0 Then
  show "negative"
ElseIf x < 5 Then
  show "less"
ElseIf x = 5 Then
  If True Then show "nested"
Else
  show "more"
End If
If Null Then show "null is true" Else show "null is false"
`), ["big", "five", "still five", "nested", "null is false"]);
});

test("arrays: Dim, ReDim Preserve, Erase, bounds, Filter, multiple dimensions", () => {
    assert.deepEqual(run(`
Dim a(), m(2, 3), b
ReDim a(2): a(0) = "x": a(2) = "z"
ReDim Preserve a(4): show UBound(a) & " " & LBound(a) & " " & a(0) & a(2) & "[" & a(4) & "]"
ReDim a(1): show "[" & a(0) & "]"
m(2, 3) = 7: show m(2, 3) & " " & UBound(m, 2) & " " & UBound(m, 1)
b = Array(1, "two", 3.5): show TypeName(b(1)) & " " & UBound(b)
show Join(Filter(Array("ab", "cd", "b"), "b"), ",") & " " & Join(Filter(Array("ab", "cd", "b"), "b", False), ",")
Dim f(2): f(1) = 5: Erase f: show UBound(f) & "[" & f(1) & "]"
Erase a: show CStr(IsArray(a))
On Error Resume Next
show UBound(a): show Err.Number: Err.Clear
ReDim Preserve a(1): a(1) = "again": show a(1)
show UBound(m, 3): show Err.Number: Err.Clear
ReDim Preserve m(3, 3): show Err.Number
`), ["4 0 xz[]", "[]", "7 3 2", "String 2", "ab,b cd", "2[]", "True", "9", "again", "9", "9"]);
});

test("classes: properties, methods, Me, defaults, Initialize and Terminate", () => {
    assert.deepEqual(run(`
Class Counter
  Private count
  Public Name
  Private Sub Class_Initialize
    count = 0: Name = "c"
    show "init"
  End Sub
  Private Sub Class_Terminate
    show "terminate " & Name
  End Sub
  Public Default Property Get Value
    Value = count
  End Property
  Public Property Let Value(v)
    If v < 0 Then Err.Raise 5
    count = v
  End Property
  Public Function Add(n)
    count = count + n
    Set Add = Me
  End Function
  Private Function Hidden
    Hidden = 1
  End Function
End Class
Class Holder
  Public Item
  Public Property Set Thing(o)
    Set Item = o
  End Property
  Public Property Get Thing
    Set Thing = Item
  End Property
End Class
Dim c, h
Set c = New Counter
c.Value = 5
c.Add(2).Add 3
show c.Value & " " & c & " " & TypeName(c) & " " & (c + 1)
Set h = New Holder
Set h.Thing = c
show h.Thing.Value & " " & (h.Thing Is c)
On Error Resume Next
c.Hidden
show Err.Number
Err.Clear
c.Value = -1
show Err.Number & " " & c.Value
On Error GoTo 0
Set c = Nothing
show "still held"
Set h.Thing = Nothing
show "released"
With New Counter
  .Name = "with"
  .Value = 9
  show .Value
End With
show "after with"
`), ["init", "10 10 Counter 11", "10 True", "438", "5 10", "still held", "terminate c",
     "released", "init", "9", "terminate with", "after with"]);
});

test("With, Const, GetRef, Eval, Execute and ExecuteGlobal", () => {
    const ns = page({ settings: { level: 1 } });
    run(`
Const Greeting = "hi", Twice = 2
With settings
  .level = .level * Twice
  show Greeting & " " & .level
End With
Function Square(n): Square = n * n: End Function
Dim f: Set f = GetRef("Square")
show f(4) & " " & Eval("Square(3) + 1") & " " & Eval("1 = 1")
Sub Local
  Dim inner: inner = 1
  Execute "inner = inner + 41"
  show inner
  ExecuteGlobal "Dim madeGlobal: madeGlobal = 7"
End Sub
Local
show madeGlobal
Execute "Sub Later: show ""later"": End Sub"
Later
`, ns);
    assert.deepEqual(ns.lines, ["hi 2", "16 10 True", "42", "7", "later"]);
    assert.equal(ns.settings.level, 2);
});

test("MsgBox and InputBox go through the page's alert, confirm and prompt", () => {
    const ns = page();
    run(`
show MsgBox("plain")
show MsgBox("sure?", vbYesNo + vbQuestion, "Title")
show MsgBox("ok?", vbOKCancel)
show InputBox("name?", "Title", "dflt")
`, ns);
    ns.answer = false;
    run('show MsgBox("again?", vbYesNo)', ns);
    assert.deepEqual(ns.asked, ["alert plain", "confirm sure?", "confirm ok?", "prompt name?|dflt",
                                "confirm again?"]);
    assert.deepEqual(ns.lines, ["1", "6", "1", "typed", "7"]);
});

test("one namespace with JavaScript: Subs become page functions, names match in any case", () => {
    class Element { constructor(id) { this.id = id; this.value = ""; } }
    class Doc {
        constructor() { this.elements = { Text1: new Element("Text1") }; this.title = "t"; }
        getElementById(id) { return this.elements[id] || null; }
    }
    const calls = [];
    const control = {
        RecordToTempFile(a, b) { calls.push("record " + a + " " + b); return 0; },
        GetPlayErrorCode() { return 1; },
    };
    // A browser's window also holds the interface objects Document, Element, ...; VBScript's
    // Document is the document, as in the old browser.
    class Document {}
    const ns = page({ Document, Element, document: new Doc(), sonavel: control, jsCounter: 1,
                      jsTwice(n) { return n * 2; } });
    run(`
Dim Total
Total = 3
Sub Window_OnLoad
  show "loaded"
End Sub
Sub Button1_OnClick(ev)
  show "clicked " & ev
End Sub
Function AddUp(a, b)
  AddUp = a + b + TOTAL
End Function
Document.GetElementById("Text1").Value = "typed"
show document.getelementbyid("Text1").VALUE & " " & Document.Title
sonavel.recordtotempfile "f1", "f2"
show Sonavel.GetPlayErrorCode & " " & JSTWICE(21) & " " & jscounter
jsCounter = jsCounter + 1
show IsNull(Document.GetElementById("none")) & " " & (Document.GetElementById("none") Is Nothing)
`, ns);
    assert.deepEqual(ns.lines, ["typed t", "1 42 1", "True True"]);
    assert.deepEqual(calls, ["record f1 f2"]);
    assert.equal(ns.jsCounter, 2);
    assert.equal(ns.Total, 3);
    assert.equal(ns.AddUp(1, 2), 6);
    ns.Window_OnLoad();
    ns.Button1_OnClick("e");
    assert.deepEqual(ns.lines.slice(3), ["loaded", "clicked e"]);
    assert.equal(engine.findProcedure(ns, "window_onload"), "Window_OnLoad");
    assert.equal(engine.findProcedure(ns, "addup"), "AddUp");
    assert.equal(engine.findProcedure(ns, "jsTwice"), null);
    assert.deepEqual(engine.eventProcedures(ns).map((p) => p.object + "." + p.event),
                     ["Window.OnLoad", "Button1.OnClick"]);
    ns.Total = 10;
    assert.equal(ns.AddUp(0, 0), 10);
});

test("a JavaScript caller sees a VBScript error as an Error with the number and line", () => {
    const ns = page();
    run("Sub Bad\n  Dim x\n  x = 1 / 0\nEnd Sub\n", ns);
    assert.throws(() => ns.Bad(), (e) => e instanceof Error && e.number === 11 && e.line === 3);
    const h = engine.handler(ns, "vbscript:show \"handled\": Bad", { file: "p.html", line: 7 });
    assert.throws(() => h(), (e) => e.number === 11);
    assert.deepEqual(ns.lines, ["handled"]);
});

test("JavaScript exceptions reach On Error as errors of their own", () => {
    const ns = page({ thrower() { throw new Error("js failed"); } });
    run("On Error Resume Next\nthrower\nshow Err.Number & \" \" & Err.Description\n", ns);
    assert.deepEqual(ns.lines, ["440 js failed"]);
});

test("a block that does not compile runs nothing and names the construct and line", () => {
    const cases = [
        ["show 1\nIf x Then\nshow 2\n", 1014, 4],
        ["show 1\nDim re: Set re = New RegExp\n", 1060, 2],
        ["show 1\n\nGoTo there\n", 1060, 3],
        ["On Error GoTo handler\n", 1060, 1],
        ["show 1\nx = (1 + \n", 1023, 2],
        ["show \"open\n", 1033, 1],
        ["Sub A\nEnd Function\n", 1016, 2],
        ["Exit For\n", 1039, 1],
        ["Select Case 1\nCase Is > 0\nEnd Select\n", 1060, 2],
        ["Sub S\n  Sub T\n  End Sub\nEnd Sub\n", 1024, 2],
        ["x = 1 @ 2\n", 1032, 1],
        ["Dim a, b\nS(a, b)\n", 1044, 2],
        ["show 1\nOption Explicit\n", 1002, 2],
    ];
    for (const [source, number, line] of cases) {
        const ns = page();
        assert.throws(() => engine.run(ns, source, { file: "p.html", line: 1 }),
                      (e) => e.number === number && e.line === line &&
                          new RegExp("compilation error " + number + ".*line " + line).test(e.message),
                      source);
        assert.deepEqual(ns.lines, [], source);
    }
});

test("comments, HTML comment marks, line continuation, Rem and bracketed names", () => {
    assert.deepEqual(run(`
<!--
Rem a remark
Dim [my var] ' a comment
[my var] = "a" & _
   "b"
show [my var]: Rem after a colon
show 3 - -1
  -->
`), ["ab", "4"]);
});

test("deep recursion is Out of stack space, not a crash", () => {
    assert.throws(() => run("Function R(n): R = R(n + 1): End Function\nshow R(0)\n"),
                  (e) => e.number === 28);
});

test("a global Dim shares a JavaScript variable but not a window member of that name", () => {
    const ns = page({ shared: 1 });
    Object.defineProperty(ns, "top", { value: ns, writable: false, enumerable: true });
    let status = "";
    Object.defineProperty(ns, "status", { get: () => status, set: (v) => { status = "set " + v; },
                                          enumerable: true, configurable: false });
    run("Dim top, Status, Shared\ntop = 5: Status = 6: Shared = Shared + 1\n" +
        "show top & \" \" & Status & \" \" & shared\n", ns);
    assert.deepEqual(ns.lines, ["5 6 2"]);
    assert.equal(ns.top, ns);
    assert.equal(status, "");
    assert.equal(ns.shared, 2);
});
