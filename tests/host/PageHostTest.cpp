// The page host as a user runs it: real pages, the built host program, the test control loaded
// into it from the test's own machine root.
#include "HostProcess.h"
#include "HostTestControl.h"

#include "support/FifosAndDevices.h"
#include "support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using hosttest::HostResult;
using hosttest::RunHost;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char kControlObject[] =
    "<object id=\"ctl\" classid=\"clsid:{" HOST_TEST_CONTROL_CLSID "}\"></object>\n";

// "DISP_E_..." codes as script numbers (HRESULTs are signed 32-bit).
const char kUnknownName[] = "-2147352570"; // DISP_E_UNKNOWNNAME
const char kException[] = "-2147352567";   // DISP_E_EXCEPTION

class PageHostTest : public testsupport::TempRootTest {
protected:
    // Writes a page (or any file) under the machine root and returns its path.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = RootPath(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFileBytes(path, text)) << path;
        return path;
    }
    // A page holding the test control as "ctl" and then the given script.
    std::string ControlPage(const std::string& script, const std::string& body = "<body>") {
        return Write("page.html", "<html>" + body + "\n" + kControlObject + "<script>\n" + script +
                                      "\n</script>\n</body></html>\n");
    }
    HostResult Host(const std::string& page, const std::vector<std::string>& options = {},
                    const std::function<void(pid_t, const std::string&)>& whileRunning = nullptr) {
        std::vector<std::string> args = {"--register", HOST_TEST_CONTROL_MODULE};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(page);
        return RunHost(args, Root(), whileRunning);
    }
    std::string ControlLog() { return testsupport::ReadFileBytes(RootPath(HOST_TEST_CONTROL_LOG)); }
};

#define EXPECT_CLOSED_NORMALLY(result)                                                             \
    do {                                                                                           \
        EXPECT_TRUE((result).exited) << (result).err;                                              \
        EXPECT_EQ((result).exitCode, 0) << (result).err;                                           \
    } while (0)

TEST_F(PageHostTest, OnloadCallsTheControlAndAlertsResults) {
    std::string page = ControlPage("function run() {\n"
                                   "  alert(ctl.Echo('hello'));\n"
                                   "  alert(ctl.Add(2, 3));\n"
                                   "  alert(ctl.WindowInfo());\n"
                                   "  alert(ctl === document.getElementById('ctl') &&\n"
                                   "        ctl === document.all.ctl && ctl === window.ctl);\n"
                                   "  window.close();\n"
                                   "}\n",
                                   "<body onload=\"run()\">");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "hello\n5\nparent=1 thread=1\ntrue\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ControlLog(), "created\ndestroyed window=0 site=0\n");
}

TEST_F(PageHostTest, ArgumentsAndResultsCrossAsAutomationTypes) {
    struct Case {
        const char* expression;
        const char* alerted;
    };
    const Case cases[] = {
        {"ctl.TypeOf('text')", "VT_BSTR"},
        {"ctl.TypeOf(7)", "VT_I4"},
        {"ctl.TypeOf(7.0)", "VT_I4"},
        {"ctl.TypeOf(-2147483648)", "VT_I4"},
        {"ctl.TypeOf(2147483648)", "VT_R8"},
        {"ctl.TypeOf(2.5)", "VT_R8"},
        {"ctl.TypeOf(NaN)", "VT_R8"},
        {"ctl.TypeOf(true)", "VT_BOOL"},
        {"ctl.TypeOf(null)", "VT_NULL"},
        {"ctl.TypeOf(undefined)", "VT_EMPTY"},
        {"ctl.TypeOf(ctl)", "VT_DISPATCH"},
        {"ctl.TypeOf({})", "VT_BSTR"},
        {"ctl.Join('a', 'b', 'c')", "a|b|c"},
        {"ctl.Join()", ""},
        {"typeof ctl.Add(-2, 3) + ' ' + ctl.Add(-2, 3)", "number 1"},
        {"ctl.Half(5)", "2.5"},
        {"ctl.Negate(true) + ' ' + typeof ctl.Negate(false)", "false boolean"},
        {"ctl.Echo('h\\u00e9llo \\u4e2d')", "h\xC3\xA9llo \xE4\xB8\xAD"},
        {"ctl.Echo('\\ud83d\\ude00').length", "2"},
        {"ctl.Echo('\\ud83d\\ude00')", "\xF0\x9F\x98\x80"},
        {"ctl.echo('names without case')", "names without case"},
        {"(function () { var f = ctl.Echo; return f('detached'); })()", "detached"},
        {"typeof ctl.NoSuchMethod", "undefined"},
        {"String(ctl)", "[object Object]"},
    };
    std::string script = "function run() {\n";
    std::string expected;
    for (const Case& c : cases) {
        script += "  alert(" + std::string(c.expression) + ");\n";
        expected += std::string(c.alerted) + "\n";
    }
    script += "  window.close();\n}\n";
    HostResult result = Host(ControlPage(script, "<body onload=\"run()\">"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST_F(PageHostTest, DispatchErrorsBecomeScriptExceptionsNamingMethodAndError) {
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"ctl.Fail()", "Fail: DISP_E_EXCEPTION (0x80020009): the test control failed on purpose "
                       "(HostTestControl)"},
        {"ctl.Add('x', 1)", "Add: DISP_E_TYPEMISMATCH (0x80020005) in argument 1"},
        {"ctl.Add(1, 'y')", "Add: DISP_E_TYPEMISMATCH (0x80020005) in argument 2"},
        {"ctl.Add(1)", "Add: DISP_E_BADPARAMCOUNT (0x8002000E)"},
    };
    std::string script;
    std::string expected;
    for (const Case& c : cases) {
        script += "try { " + std::string(c.call) +
                  "; alert('no error'); } catch (e) { alert((e instanceof Error) + ' ' + "
                  "e.message); }\n";
        expected += std::string("true ") + c.message + "\n";
    }
    script += "window.close();\n";
    HostResult result = Host(ControlPage(script));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST_F(PageHostTest, ControlCallsBackIntoPageFunction) {
    HostResult result = Host(ControlPage("function cb() { alert('cb ran'); return 5; }\n"
                                         "alert(ctl.CallBack('cb'));\n"
                                         "window.close();\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "cb ran\n0\n");
}

TEST_F(PageHostTest, CallbackStartedFromInsideCallbackRunsReentrantly) {
    HostResult result =
        Host(ControlPage("var depth = 0;\n"
                         "function outer() {\n"
                         "  alert('outer in ' + (++depth));\n"
                         "  alert('middle gave ' + ctl.CallBack('middle'));\n"
                         "  alert('outer out ' + (depth--));\n"
                         "}\n"
                         "function middle() {\n"
                         "  alert('middle in ' + (++depth));\n"
                         "  ctl.CallBack('inner');\n"
                         "  alert('middle out ' + (depth--));\n"
                         "}\n"
                         "function inner() { alert('inner ' + (++depth)); depth--; }\n"
                         "ctl.CallBack('outer');\n"
                         "alert('done ' + depth);\n"
                         "window.close();\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "outer in 1\nmiddle in 2\ninner 3\nmiddle out 2\nmiddle gave 0\n"
                          "outer out 1\ndone 0\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(PageHostTest, UnknownCallbackNameCallsNothingAndReportsNothing) {
    const char* const names[] = {"Cb", "nosuch", "", "notAFunction", "alsoNot"};
    std::string script = "var called = 0;\n"
                         "function cb() { called++; }\n"
                         "var notAFunction = 5;\n"
                         "var alsoNot = { cb: cb };\n";
    std::string expected;
    for (const char* name : names) {
        script += "alert(ctl.CallBack('" + std::string(name) + "'));\n";
        expected += std::string(kUnknownName) + "\n";
    }
    script += "alert('called ' + called);\nwindow.close();\n";
    expected += "called 0\n";
    HostResult result = Host(ControlPage(script));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST_F(PageHostTest, CallbackDeclaredWithParametersIsCalledWithNone) {
    HostResult result =
        Host(ControlPage("function withArgs(a, b) {\n"
                         "  alert(typeof a + ' ' + typeof b + ' ' + arguments.length);\n"
                         "}\n"
                         "ctl.CallBack('withArgs');\n"
                         "window.close();\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "undefined undefined 0\n");
}

TEST_F(PageHostTest, ExceptionInCallbackIsReportedWithFunctionNameAndPageGoesOn) {
    // Line 4 of the page is the first line of the script.
    std::string page = ControlPage("function bad() {\n"
                                   "  throw new Error('boom');\n"
                                   "}\n"
                                   "alert(ctl.CallBack('bad'));\n"
                                   "alert('after');\n"
                                   "window.close();\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, std::string(kException) + "\nafter\n");
    EXPECT_EQ(result.err, "[Script] error in function bad: " + page + ":5: Error: boom\n");
}

TEST_F(PageHostTest, ControlWindowMessagesAreDispatchedOnThePageThread) {
    HostResult result = Host(ControlPage("function later() {\n"
                                         "  alert('later ran');\n"
                                         "  window.close();\n"
                                         "}\n"
                                         "alert(ctl.PostCallBack('later'));\n"
                                         "alert('posted');\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "true\nposted\nlater ran\n");
}

TEST_F(PageHostTest, CloseFromTimerUnloadsAndTheControlIsDestroyed) {
    HostResult result = Host(ControlPage("setTimeout(function () { window.close(); }, 20);\n"
                                         "alert('loaded');\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "loaded\n");
    // Closed (window gone) and given up by its site before its last reference went.
    EXPECT_EQ(ControlLog(), "created\ndestroyed window=0 site=0\n");
}

TEST_F(PageHostTest, TimersRepeatStopAndTakeArgumentsOrCode) {
    HostResult result = Host(ControlPage(
        "var n = 0;\n"
        "var iv = setInterval(function () {\n"
        "  alert('tick ' + (++n));\n"
        "  if (n == 3) { clearInterval(iv); setTimeout(function () { window.close(); }, 30); }\n"
        "}, 10);\n"
        "clearTimeout(setTimeout(function () { alert('cleared timer ran'); }, 1));\n"
        "setTimeout(function (a, b) { alert('args ' + a + b); }, 1, 'x', 'y');\n"
        "setTimeout(\"alert('string code')\", 1);\n"
        "alert(typeof iv + ' ' + (iv > 0));\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_THAT(result.out, ::testing::StartsWith("number true\n"));
    for (const char* line : {"args xy\n", "string code\n"})
        EXPECT_THAT(result.out, HasSubstr(line));
    size_t first = result.out.find("tick 1\n");
    size_t second = result.out.find("tick 2\n");
    size_t third = result.out.find("tick 3\n");
    EXPECT_NE(third, std::string::npos) << result.out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_THAT(result.out, Not(HasSubstr("tick 4")));
    EXPECT_THAT(result.out, Not(HasSubstr("cleared timer ran")));
}

TEST_F(PageHostTest, FullScreenRequestTurnsBrowserFullScreenOnce) {
    HostResult result = Host(ControlPage("alert(window.fullScreen);\n"
                                         "alert(ctl.GoFull());\n"
                                         "alert(window.fullScreen);\n"
                                         "alert(ctl.GoFull());\n"
                                         "window.close();\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "false\n0\ntrue\n0\n");
    EXPECT_EQ(result.err, "[FullScreen] on\n");
}

TEST_F(PageHostTest, ParamsInitialiseTheControlAfterItHasItsSite) {
    std::string page =
        Write("page.html",
              "<html><body>\n"
              "<object id=\"given\" classid=\"clsid:{" HOST_TEST_CONTROL_CLSID "}\">\n"
              "  <param name=\"Greeting\" value=\"hi &amp; welcome\">\n"
              "</object>\n"
              "<object id=\"plain\" classid=\"clsid:{" HOST_TEST_CONTROL_CLSID "}\"></object>\n"
              "<script>alert(given.Greeting()); alert(plain.Greeting()); window.close();</script>\n"
              "</body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "hi & welcome site=1\n(new) site=1\n");
    EXPECT_EQ(ControlLog(), "created\ncreated\ndestroyed window=0 site=0\n"
                            "destroyed window=0 site=0\n");
}

TEST_F(PageHostTest, MessageBoxesAppearOnStandardErrorAndAreAnsweredOk) {
    HostResult result = Host(ControlPage("alert(ctl.Box('\\u4e2d\\u6587 box'));\n"
                                         "window.close();\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "1\n"); // IDOK
    EXPECT_EQ(result.err, "[MessageBox] \xE4\xB8\xAD\xE6\x96\x87 box\n");
}

// An object that cannot be created is reported and stays an element, as the old browser kept
// it: readyState 0, no object, its class id as written; calling a control member throws.
TEST_F(PageHostTest, ObjectThatCannotBeCreatedIsReportedAndStaysAnElementWithoutItsObject) {
    std::string page = Write(
        "page.html",
        "<html><body>\n"
        "<object id=\"nope\" classid=\"clsid:{55D9F07C-E82E-4D8A-B30F-FA9FCD45559F}\"></object>\n"
        "<object id=\"bad\" classid=\"clsid:not-a-class\"></object>\n"
        "<OBJECT ID=\"bare\" CLASSID=\"CLSID:" HOST_TEST_CONTROL_CLSID "\"></OBJECT>\n"
        "<script>\n"
        "alert(nope.readyState + ' ' + nope.object + ' ' + nope.classid);\n"
        "alert(document.getElementById('bad') === bad && document.all.bad.object === null);\n"
        "try { nope.Echo('x'); } catch (e) { alert(e.name); }\n"
        "alert(bare.readyState + ' ' + bare.Echo('bare class id'));\n"
        "window.close();\n"
        "</script></body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "0 null clsid:{55D9F07C-E82E-4D8A-B30F-FA9FCD45559F}\ntrue\nTypeError\n"
                          "4 bare class id\n");
    EXPECT_EQ(result.err,
              "[Object] nope: cannot create \"clsid:{55D9F07C-E82E-4D8A-B30F-FA9FCD45559F}\": "
              "REGDB_E_CLASSNOTREG (0x80040154)\n"
              "[Object] bad: cannot create \"clsid:not-a-class\": CO_E_CLASSSTRING (0x800401F3)\n");
}

TEST_F(PageHostTest, ScriptErrorOutsideFunctionIsReportedWithFileAndLineAndPageGoesOn) {
    Write("lib/ok.js", "alert('from file');\nnotDefined.x = 1;\n");
    std::string page = Write("page.html", "<html><body>\n"                      // 1
                                          "<script>\n"                          // 2
                                          "alert('first');\n"                   // 3
                                          "missing();\n"                        // 4
                                          "alert('not reached');\n"             // 5
                                          "</script>\n"                         // 6
                                          "<script>\n"                          // 7
                                          "var broken = ;\n"                    // 8
                                          "</script>\n"                         // 9
                                          "<script>alert('second');</script>\n" // 10
                                          "<script src=\"missing.js\"></script>\n"
                                          "<script src=\"lib/ok.js\"></script>\n"
                                          "<script>window.close();</script>\n"
                                          "</body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "first\nsecond\nfrom file\n");
    EXPECT_THAT(result.err, HasSubstr("[Script] " + page + ":4: ReferenceError"));
    EXPECT_THAT(result.err, HasSubstr("[Script] " + page + ":8: SyntaxError"));
    EXPECT_THAT(result.err, HasSubstr("cannot read the script " + RootPath("missing.js")));
    EXPECT_THAT(result.err, HasSubstr("[Script] " + RootPath("lib/ok.js") + ":2: ReferenceError"));
}

// A script source or a page that is a FIFO, a device or a folder is refused at once: the host
// neither waits for a writer nor reads /dev/zero for ever, and the page goes on.
TEST_F(PageHostTest, ScriptSourcesThatAreNoOrdinaryFilesAreRefusedAtOnce) {
    std::string scripts;
    std::vector<std::string> refused;
    for (testsupport::SpecialKind kind :
         {testsupport::SpecialKind::Fifo, testsupport::SpecialKind::ZeroDevice,
          testsupport::SpecialKind::Folder}) {
        const std::string name = std::string("src-") + std::to_string(refused.size());
        if (!testsupport::MakeSpecial(RootPath(name), kind))
            continue; // device nodes need the right to make them
        scripts += "<script src=\"" + name + "\"></script>\n";
        refused.push_back(RootPath(name));
    }
    std::string page = Write("page.html", "<html><body>\n" + scripts +
                                              "<script>alert('after');window.close();</script>\n"
                                              "</body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "after\n");
    for (const std::string& path : refused)
        EXPECT_THAT(result.err, HasSubstr("cannot read the script " + path + ": "));
    EXPECT_THAT(result.err, HasSubstr(RootPath("src-0") + " is a FIFO, not an ordinary file"));

    ASSERT_TRUE(testsupport::MakeSpecial(RootPath("page-fifo.html"), testsupport::SpecialKind::Fifo));
    HostResult fifoPage = RunHost({RootPath("page-fifo.html")}, Root());
    EXPECT_TRUE(fifoPage.exited);
    EXPECT_EQ(fifoPage.exitCode, 1);
    EXPECT_THAT(fifoPage.err, HasSubstr("cannot read the page " + RootPath("page-fifo.html") +
                                        ": not an ordinary file"));
}

// A page or a script saved as UTF-16 with a byte order mark runs; one cut in the middle of a
// character is refused at once, saying why, instead of running nothing until the time-out.
TEST_F(PageHostTest, Utf16PagesRunAndBrokenOnesAreRefusedAtOnce) {
    auto utf16 = [](const std::string& text) {
        std::string bytes = "\xFF\xFE";
        for (char c : text)
            bytes += std::string(1, c) + '\0';
        return bytes;
    };
    Write("lib/wide.js", utf16("alert('from a UTF-16 script');"));
    std::string page = Write("page.html", utf16("<html><body>\n" + std::string(kControlObject) +
                                                "<script src=\"lib/wide.js\"></script>\n"
                                                "<script>alert(ctl.Echo('wide'));"
                                                "window.close();</script>\n</body></html>\n"));
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "from a UTF-16 script\nwide\n");
    EXPECT_EQ(result.err, "");

    std::string broken = Write("broken.html", utf16("<script>window.close();</script>") + "x");
    HostResult refused = RunHost({"--timeout", "20", broken}, Root());
    EXPECT_TRUE(refused.exited);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "[Page] " + broken +
                               ": cannot read the page: UTF-16 text (byte order mark FF FE) ends "
                               "in the middle of a character\n");
}

// A FIFO as the machine's registry ends the host's start at once instead of waiting for a
// writer that never comes.
TEST_F(PageHostTest, ARegistryThatIsAFifoEndsTheStartAtOnce) {
    std::string page = ControlPage("window.close();");
    ASSERT_TRUE(testsupport::MakeSpecial(RootPath("registry"), testsupport::SpecialKind::Fifo));
    HostResult result = Host(page);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot register"));
    EXPECT_THAT(result.err, HasSubstr(RootPath("registry") + " is a FIFO, not an ordinary file"));
    EXPECT_EQ(testsupport::KindAt(RootPath("registry")), "fifo");
}

TEST_F(PageHostTest, UncaughtErrorInOnloadIsReportedAndTimersStillRun) {
    std::string page =
        ControlPage("setTimeout(function () { alert('timer'); window.close(); }, 5);\n",
                    "<body onload=\"ctl.Fail()\">");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "timer\n");
    EXPECT_EQ(result.err, "[Script] error in function onload: " + page +
                              ":1: Error: Fail: DISP_E_EXCEPTION (0x80020009): the test control "
                              "failed on purpose (HostTestControl)\n");
}

TEST_F(PageHostTest, SignalUnloadsThePageAndExits) {
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case& c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGINT, 128 + SIGINT}}) {
        SCOPED_TRACE(c.signal);
        std::remove(RootPath(HOST_TEST_CONTROL_LOG).c_str());
        bool ready = false;
        HostResult result =
            Host(ControlPage("alert('ready');\n"), {}, [&](pid_t pid, const std::string& out) {
                ready = hosttest::WaitForFileText(out, "ready\n");
                kill(pid, c.signal);
            });
        EXPECT_TRUE(ready);
        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(result.err, HasSubstr("unloading the page"));
        EXPECT_EQ(ControlLog(), "created\ndestroyed window=0 site=0\n");
    }
}

TEST_F(PageHostTest, TimeoutUnloadsAndExitsTwo_Waits) {
    HostResult result = Host(ControlPage("alert('waiting');\n"), {"--timeout", "0.3"});
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "waiting\n");
    EXPECT_THAT(result.err, HasSubstr("time-out after 0.3 s"));
    EXPECT_EQ(ControlLog(), "created\ndestroyed window=0 site=0\n");
}

TEST_F(PageHostTest, ScriptThatNeverReturnsIsEndedAfterTheTimeout_Waits) {
    HostResult result = Host(ControlPage("alert('spinning');\nfor (;;) {}\n"), {"--timeout=0.2"});
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "spinning\n");
    EXPECT_THAT(result.err, HasSubstr("did not unload in time"));
}

TEST_F(PageHostTest, StartFailuresExitOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::string page = Write("page.html", "<script>window.close()</script>");
    const Case cases[] = {
        {{}, "no page given"},
        {{"--timeout", "soon", page}, "--timeout needs a positive number"},
        {{"--timeout", "0", page}, "--timeout needs a positive number"},
        {{"--bogus", page}, "unknown option --bogus"},
        {{page, page}, "only one page"},
        {{"--register"}, "--register needs a value"},
        {{"--register", RootPath("none.ocx"), page}, "cannot register " + RootPath("none.ocx")},
        {{RootPath("absent.html")}, "cannot read the page " + RootPath("absent.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        HostResult result = RunHost(c.args, Root());
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
}

} // namespace
