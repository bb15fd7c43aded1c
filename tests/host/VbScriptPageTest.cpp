// Pages written for the old browser in VBScript, run in the built page host with the test
// control: the VBScript engine in duktape, one namespace with the page's JavaScript, handlers
// bound by name, and the control calling VBScript Subs back by name in any case.
#include "HostProcess.h"
#include "HostTestControl.h"

#include "support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using hosttest::HostResult;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char kControlObject[] =
    "<object id=\"ctl\" classid=\"clsid:{" HOST_TEST_CONTROL_CLSID "}\"></object>\n";

class VbScriptPageTest : public testsupport::TempRootTest {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = RootPath(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path;
        return path;
    }
    HostResult Host(const std::string& page) {
        return hosttest::RunHost({"--register", HOST_TEST_CONTROL_MODULE, "--timeout", "20", page},
                                 Root());
    }
};

#define EXPECT_CLOSED_NORMALLY(result)                                                             \
    do {                                                                                           \
        EXPECT_TRUE((result).exited) << (result).err;                                              \
        EXPECT_EQ((result).exitCode, 0) << (result).err;                                           \
    } while (0)

// A GB2312 page of the old style: its record and play buttons are VBScript handlers bound by
// name, window_onload starts it, and the control's members are called in any case.
TEST_F(VbScriptPageTest, Gb2312PageWithVbScriptButtonHandlersRuns) {
    // "录音" (record) and "播放" (play) in GB2312.
    const std::string record = "\xC2\xBC\xD2\xF4";
    const std::string play = "\xB2\xA5\xB7\xC5";
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n"
        "<title>" + record + "</title>\n"
        "<script language=\"VBScript\">\n"
        "Option Explicit\n"
        "Dim clicks\n"
        "Sub RecordButton_OnClick\n"
        "  clicks = clicks + 1\n"
        "  MsgBox \"" + record + " \" & CTL.echo(\"" + record + "\")\n"
        "End Sub\n"
        "Sub PlayButton_OnClick\n"
        "  clicks = clicks + 1\n"
        "  MsgBox \"" + play + " \" & Ctl.Add(clicks, 40)\n"
        "End Sub\n"
        "Sub Window_OnLoad\n"
        "  RecordButton_OnClick\n"
        "  Call PlayButton_OnClick()\n"
        "  MsgBox Document.Title & \" \" & TypeName(Document.GetElementById(\"ctl\"))\n"
        "  Window.Close\n"
        "End Sub\n"
        "</script></head><body>\n" +
        kControlObject +
        "<input type=\"button\" id=\"RecordButton\" value=\"" + record + "\">\n"
        "<input type=\"button\" id=\"PlayButton\" value=\"" + play + "\">\n"
        "</body></html>\n";
    HostResult result = Host(Write("gb.html", page));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "\xE5\xBD\x95\xE9\x9F\xB3 \xE5\xBD\x95\xE9\x9F\xB3\n"
                          "\xE6\x92\xAD\xE6\x94\xBE 42\n"
                          "\xE5\xBD\x95\xE9\x9F\xB3 Object\n");
    EXPECT_EQ(result.err, "");
}

// The control's callbacks are VBScript Subs named in another case; the Sub calls the control
// again, from inside a call (CallBack) and from the control's own window message (PostCallBack).
TEST_F(VbScriptPageTest, ControlCallsVbScriptSubsByNameInAnyCaseAndTheyCallItAgain) {
    std::string page = std::string("<html><body>\n") + kControlObject +
                       "<script language=\"VBScript\">\n"
                       "Dim depth\n"
                       "Sub OnRecorded()\n"
                       "  depth = depth + 1\n"
                       "  alert \"recorded \" & depth & \" \" & ctl.Join(\"a\", depth)\n"
                       "  If depth < 2 Then alert \"inner gave \" & ctl.CallBack(\"ONRECORDED\")\n"
                       "End Sub\n"
                       "Function OnPlayed\n"
                       "  alert \"played \" & ctl.Echo(\"again\")\n"
                       "  window.close\n"
                       "End Function\n"
                       "alert \"outer gave \" & ctl.CallBack(\"onrecorded\")\n"
                       "ctl.PostCallBack \"onplayed\"\n"
                       "</script>\n</body></html>\n";
    HostResult result = Host(Write("cb.html", page));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "recorded 1 a|1\nrecorded 2 a|2\ninner gave 0\nouter gave 0\n"
                          "played again\n");
    EXPECT_EQ(result.err, "");
}

// A callback from the control's own window message: a name the page does not define calls
// nothing, on a page without VBScript (where none is looked for) and on one with it; a
// VBScript Sub is found in any case.
TEST_F(VbScriptPageTest, PostedCallbacksFindVbScriptSubsInAnyCaseAndUnknownNamesCallNothing) {
    struct Case {
        const char* script;
        const char* out;
    };
    const char kClose[] = "<script>setTimeout(function () { alert('closed'); window.close(); }, "
                          "50);</script>";
    const Case cases[] = {
        {"<script>function done() { alert('done'); }\nctl.PostCallBack('nosuch');</script>",
         "closed\n"},
        {"<script language=\"VBScript\">Sub Done: alert \"done\": End Sub\n"
         "ctl.PostCallBack \"nosuch\"</script>",
         "closed\n"},
        {"<script language=\"VBScript\">Sub Done: alert \"done\": End Sub\n"
         "ctl.PostCallBack \"DONE\"</script>",
         "done\nclosed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        HostResult result = Host(Write("posted.html", std::string("<html><body>\n") +
                                                          kControlObject + c.script + kClose +
                                                          "\n</body></html>\n"));
        EXPECT_CLOSED_NORMALLY(result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// setTimeout's code runs as VBScript when its third argument says so, as JavaScript otherwise;
// VBScript code that does not compile throws at the call.
TEST_F(VbScriptPageTest, TimerCodeRunsInTheLanguageItsThirdArgumentNames) {
    std::string page = "<html><body>\n"
                       "<script language=\"VBScript\">\n"
                       "Sub Later(n)\n"
                       "  alert \"later \" & n\n"
                       "  If n = 2 Then window.close\n"
                       "End Sub\n"
                       "setTimeout \"Later 1\", 10, \"VBScript\"\n"
                       "setTimeout \"Later(2)\", 30\n"
                       "On Error Resume Next\n"
                       "setTimeout \"If Then\", 10, \"vbscript\"\n"
                       "alert \"bad code: \" & Err.Number\n"
                       "</script>\n</body></html>\n";
    HostResult result = Host(Write("timers.html", page));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "bad code: 1023\nlater 1\nlater 2\n");
    EXPECT_EQ(result.err, "");
}

// JavaScript and VBScript blocks, inline or from files, run in document order in one namespace.
TEST_F(VbScriptPageTest, JavaScriptAndVbScriptShareOneNamespaceInDocumentOrder) {
    Write("lib/shared.vbs", "Function FromFile(s)\r\n  FromFile = UCase(s)\r\nEnd Function\r\n");
    std::string page = "<html><body>\n"
                       "<script language=\"VBScript\" src=\"lib/shared.vbs\"></script>\n"
                       "<script>var shared = 1; function jsDouble(n) { return n * 2; }</script>\n"
                       "<script type=\"text/vbscript\">\n"
                       "shared = JSDOUBLE(shared) + 1\n"
                       "Function VbTriple(n): VbTriple = n * 3: End Function\n"
                       "Dim fromVb: fromVb = \"vb\"\n"
                       "</script>\n"
                       "<script>alert(shared + ' ' + VbTriple(shared) + ' ' + fromVb + ' ' +\n"
                       "              FromFile('file'));\n"
                       "window.close();</script>\n"
                       "</body></html>\n";
    HostResult result = Host(Write("mixed.html", page));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "3 9 vb FILE\n");
    EXPECT_EQ(result.err, "");
}

// body onload in VBScript (by its vbscript: prefix, by the body's language, by the page's first
// script) and <script for="window" event="onload" language="VBScript">, run at load.
TEST_F(VbScriptPageTest, LoadHandlersInVbScriptRunAtLoad) {
    struct Case {
        const char* head;
        const char* body;
    };
    const Case cases[] = {
        {"<script>function unused() {}</script>", "<body onload=\"vbscript:Start 1\">"},
        {"<script>function unused() {}</script>", "<body language=\"VBScript\" onload=\"Start 2\">"},
        {"", "<body onload=\"Start 3\">"},
        {"<script for=\"window\" event=\"onload\" language=\"VBScript\">\nStart 4\n</script>",
         "<body>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string page = std::string("<html><head>") + c.head +
                           "<script language=\"VBScript\">\n"
                           "Sub Start(n)\n"
                           "  MsgBox \"start \" & n & \" \" & IsObject(ctl)\n"
                           "  window.close\n"
                           "End Sub\n"
                           "</script></head>" +
                           c.body + "\n" + kControlObject + "</body></html>\n";
        HostResult result = Host(Write("load" + std::to_string(++n) + ".html", page));
        EXPECT_CLOSED_NORMALLY(result);
        EXPECT_EQ(result.out, "start " + std::to_string(n) + " True\n");
        EXPECT_EQ(result.err, "");
    }
}

// A block that does not compile runs nothing and is named with its line; a runtime error ends
// its block with the language's number and text; a Sub that fails when the control calls it
// is reported with its name; the page goes on each time.
TEST_F(VbScriptPageTest, VbScriptErrorsAreReportedWithLineAndThePageGoesOn) {
    std::string page = std::string("<html><body>\n") + kControlObject +  // lines 1-2
                       "<script language=\"VBScript\">\n"                  // 3
                       "alert \"never\"\n"                                 // 4
                       "Set re = New RegExp\n"                             // 5
                       "</script>\n"                                       // 6
                       "<script language=\"VBScript\">\n"                  // 7
                       "alert \"before\"\n"                                // 8
                       "Dim x: x = 1 / 0\n"                                // 9
                       "alert \"after\"\n"                                 // 10
                       "Sub Broken\n"                                      // 11
                       "  x = CInt(\"many\")\n"                            // 12
                       "End Sub\n"                                         // 13
                       "</script>\n"                                       // 14
                       "<script language=\"VBScript\">\n"                  // 15
                       "On Error Resume Next\n"                            // 16
                       "ctl.Fail\n"                                        // 17
                       "alert Err.Number & \" \" & (InStr(Err.Description, \"failed on purpose\") > 0)\n"
                       "On Error GoTo 0\n"
                       "alert \"callback gave \" & ctl.CallBack(\"broken\")\n"
                       "window.close\n"
                       "</script>\n</body></html>\n";
    const std::string path = Write("errors.html", page);
    HostResult result = Host(path);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "before\n440 True\ncallback gave -2147352567\n");
    EXPECT_THAT(result.err, HasSubstr("[Script] " + path + ":5: VBScriptError: VBScript compilation "
                                      "error 1060: Construct not supported by this engine: New "
                                      "RegExp (line 5)\n"));
    EXPECT_THAT(result.err, HasSubstr("[Script] " + path + ":9: VBScriptError: VBScript runtime "
                                      "error 11: Division by zero (line 9)\n"));
    EXPECT_THAT(result.err, HasSubstr("[Script] error in function broken: " + path +
                                      ":12: VBScriptError: VBScript runtime error 13: Type "
                                      "mismatch (line 12)\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("never")));
}

// The engine in duktape gives what the language cases give in node: a subset, so the ES5
// engine is checked in the interpreter the host embeds.
TEST_F(VbScriptPageTest, LanguageCasesGiveTheSameResultsInTheHostsInterpreter) {
    struct Case {
        const char* expression;
        const char* shown;
    };
    const Case cases[] = {
        {"TypeName(1 + \"2\") & \" \" & (1 + \"2\")", "Double 3"},
        {"7 \\ 2 & \" \" & -7 Mod 3 & \" \" & 2 ^ 10", "3 -1 1024"},
        {"CInt(2.5) & CInt(3.5) & \" \" & Round(2.675, 2)", "24 2.68"},
        {"Hex(-1) & \" \" & &HFFFF & \" \" & Oct(8)", "FFFF -1 10"},
        {"(\"10\" < \"9\") & \" \" & (1 = \"1\") & \" \" & IsNull(Null = 1)", "True True True"},
        {"DateAdd(\"m\", 1, #1/31/2024#) & \" \" & DateDiff(\"d\", #1/1/2024#, #3/1/2024#)",
         "2/29/2024 60"},
        {"DateSerial(2024, 2, 30) & \" \" & Weekday(#1/5/2027#) & \" \" & TimeSerial(13, 30, 0)",
         "3/1/2024 3 1:30:00 PM"},
        {"Join(Split(\"a,b,,c\", \",\"), \"|\") & \" \" & Replace(\"aAa\", \"a\", \"x\", 1, -1, 1)",
         "a|b||c xxx"},
        {"FormatNumber(1234.567) & \" \" & StrComp(\"a\", \"B\", 1) & \" \" & Mid(\"hello\", 2, 3)",
         "1,234.57 -1 ell"},
    };
    std::string script = "<script language=\"VBScript\">\n"
                         "Sub Bump(n): n = n + 1: End Sub\n"
                         "Class Box\n"
                         "  Private v\n"
                         "  Public Property Get Value: Value = v: End Property\n"
                         "  Public Property Let Value(x): v = x * 2: End Property\n"
                         "  Private Sub Class_Terminate: alert \"terminated\": End Sub\n"
                         "End Class\n";
    std::string expected;
    for (const Case& c : cases) {
        script += "alert " + std::string(c.expression) + "\n";
        expected += std::string(c.shown) + "\n";
    }
    script += "Dim k: k = 1: Bump k: Bump (k): alert k\n"
              "Dim b: Set b = New Box: b.Value = 21: alert b.Value: Set b = Nothing\n"
              "On Error Resume Next\n"
              "Dim a(1): a(2) = 0: alert Err.Number & \" \" & Err.Description\n"
              "Select Case \"b\"\nCase \"a\": alert \"a\"\nCase \"b\", \"c\": alert \"b or c\"\n"
              "End Select\n"
              "window.close\n</script>\n";
    expected += "2\n42\nterminated\n9 Subscript out of range\nb or c\n";
    HostResult result = Host(Write("cases.html", "<html><body>\n" + script + "</body></html>\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

} // namespace
