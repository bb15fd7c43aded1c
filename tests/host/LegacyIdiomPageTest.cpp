// Pages in the old browser's idioms, run in the built page host with the test control: the
// object element's readyState, object, classid and codeBase; attachEvent and detachEvent with
// window.event; event scripts (<script for event>) that run at the event they name.
#include "HostProcess.h"
#include "HostTestControl.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using hosttest::HostResult;

namespace {

const char kControlObject[] =
    "<object id=\"Recorder\" classid=\"clsid:{" HOST_TEST_CONTROL_CLSID "}\"\n"
    "        codebase=\"/activex/recorder.cab#version=2,0,0,7\" width=\"1\" "
    "height=\"1\"></object>\n";
const char kMissingObject[] =
    "<object id=\"Recorder\" classid=\"clsid:{55D9F07C-E82E-4D8A-B30F-FA9FCD45559F}\"\n"
    "        codebase=\"/activex/recorder.cab#version=2,0,0,7\"></object>\n";
const char kMissingReport[] =
    "[Object] Recorder: cannot create \"clsid:{55D9F07C-E82E-4D8A-B30F-FA9FCD45559F}\": "
    "REGDB_E_CLASSNOTREG (0x80040154)\n";

class LegacyIdiomPageTest : public testsupport::TempRootTest {
protected:
    HostResult Host(const std::string& page) {
        const std::string path = RootPath("page.html");
        EXPECT_TRUE(testsupport::WriteFileBytes(path, page)) << path;
        return hosttest::RunHost({"--register", HOST_TEST_CONTROL_MODULE, "--timeout", "20", path},
                                 Root());
    }
};

#define EXPECT_CLOSED_NORMALLY(result)                                                             \
    do {                                                                                           \
        EXPECT_TRUE((result).exited) << (result).err;                                              \
        EXPECT_EQ((result).exitCode, 0) << (result).err;                                           \
    } while (0)

// A page that waits for its control to reach readyState 4 before using it, and says that the
// control is not installed when it never does; in JavaScript and in VBScript (names in any
// case), with the control there and with a class that is not registered.
TEST_F(LegacyIdiomPageTest, APageWaitsForReadyStateFourOrSaysTheControlIsNotInstalled) {
    const std::string javascript =
        "<script>\n"
        "var tries = 0;\n"
        "function init() {\n"
        "  if (document.all.Recorder.readyState != 4) {\n"
        "    if (++tries < 3) { setTimeout('init()', 10); return; }\n"
        "    alert('the recorder is not installed (' + Recorder.readyState + '); get it from ' +\n"
        "          Recorder.codeBase);\n"
        "    window.close();\n"
        "    return;\n"
        "  }\n"
        "  alert(Recorder.Echo('ready') + ' ' + Recorder.classid);\n"
        "  window.close();\n"
        "}\n"
        "</script>\n"
        "</head><body onload=\"init()\">\n";
    const std::string vbscript = "<script language=\"VBScript\">\n"
                                 "Sub Window_OnLoad\n"
                                 "  If recorder.READYSTATE <> 4 Then\n"
                                 "    MsgBox \"the recorder is not installed (\" & "
                                 "Recorder.ReadyState & \"); get it from \" & _\n"
                                 "           RECORDER.CodeBase\n"
                                 "  Else\n"
                                 "    MsgBox Recorder.echo(\"ready\") & \" \" & Recorder.ClassID\n"
                                 "  End If\n"
                                 "  Window.Close\n"
                                 "End Sub\n"
                                 "</script>\n"
                                 "</head><body>\n";
    const std::string ready = "ready clsid:{" HOST_TEST_CONTROL_CLSID "}\n";
    const std::string missing =
        "the recorder is not installed (0); get it from /activex/recorder.cab#version=2,0,0,7\n";
    struct Case {
        const char* what;
        std::string script;
        const char* object;
        std::string out;
        const char* err;
    };
    const Case cases[] = {
        {"JavaScript, installed", javascript, kControlObject, ready, ""},
        {"JavaScript, not installed", javascript, kMissingObject, missing, kMissingReport},
        {"VBScript, installed", vbscript, kControlObject, ready, ""},
        {"VBScript, not installed", vbscript, kMissingObject, missing, kMissingReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostResult result = Host("<html><head>\n" + c.script + c.object + "</body></html>\n");
        EXPECT_CLOSED_NORMALLY(result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// X.object is the control itself: its members are called through it, from JavaScript and from
// VBScript, and it crosses to the control's own members as the control does; the element's
// properties are its own, not the control's. The element is read-only where the old browser's
// was.
TEST_F(LegacyIdiomPageTest, TheElementsObjectIsTheControlWhoseMembersAreCalledThroughIt) {
    HostResult result =
        Host(std::string("<html><body>\n") + kControlObject +
             "<script>\n"
             "var control = Recorder.object;\n"
             "alert(control.Echo('through object') + ' ' +\n"
             "      Recorder.object.Add(40, 2) + ' ' + control.readyState + ' ' +\n"
             "      control.TypeOf(Recorder) + ' ' + Recorder.TypeOf(control));\n"
             "Recorder.readyState = 1; Recorder.object = null;\n"
             "alert(Recorder.readyState + ' ' + (Recorder.object === control));\n"
             "</script>\n"
             "<script language=\"VBScript\">\n"
             "Dim c\n"
             "Set c = Recorder.Object\n"
             "MsgBox Recorder.OBJECT.Join(\"vb\", c.Half(5)) & \" \" & TypeName(c)\n"
             "window.close\n"
             "</script></body></html>\n");
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "through object 42 undefined VT_DISPATCH VT_DISPATCH\n"
                          "4 true\n"
                          "vb|2.5 Object\n");
    EXPECT_EQ(result.err, "");
}

// Handlers attached with attachEvent run after the window's own handler, the last attached
// first, with this the window and window.event set for the call only; a handler attached twice
// runs twice, detachEvent takes one binding away, an error in one is reported and the others
// run; what is no event or no function is not attached. The unload event fires when the page
// closes.
TEST_F(LegacyIdiomPageTest, AttachedHandlersRunAtTheEventReadingWindowEvent) {
    HostResult result = Host(
        std::string(
            "<html><head>\n"
            "<script>\n"
            "function describe(who, e) {\n"
            "  alert(who + ': ' + window.event.type + ' ' + window.event.srcElement + ' ' +\n"
            "        (this === window) + ' ' + (e === window.event));\n"
            "}\n"
            "function first(e) { describe('first', e); }\n"
            "function second(e) { describe('second', e); window.event.returnValue = false; }\n"
            "function twice() { alert('twice'); }\n"
            "function broken() { throw new Error('broken handler'); }\n"
            "function gone() { alert('detached, never run'); }\n"
            "alert([window.attachEvent('onload', first), attachEvent('OnLoad', second),\n"
            "       attachEvent('onload', twice), attachEvent('onload', broken),\n"
            "       attachEvent('onload', twice), attachEvent('onload', gone),\n"
            "       attachEvent('load', first), attachEvent('onload', 'first()'),\n"
            "       window.event].join(' '));\n"
            "detachEvent('onload', gone); detachEvent('onload', twice);\n"
            "detachEvent('onload', gone); detachEvent('onclick', first);\n"
            "window.onload = function () { alert('window.onload ' + event.type); };\n"
            "attachEvent('onunload', function () {\n"
            "  alert('unload ' + window.event.type + ' ' + Recorder.Echo('still there'));\n"
            "});\n"
            "document.attachEvent('onclick', gone);\n"
            "setTimeout(function () { alert('after: ' + window.event); window.close(); }, 1);\n"
            "</script>\n"
            "</head><body>\n") +
        kControlObject + "</body></html>\n");
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "true true true true true true false false \n"
                          "window.onload load\n"
                          "twice\n"
                          "second: load null true true\n"
                          "first: load null true true\n"
                          "after: null\n"
                          "unload unload still there\n");
    EXPECT_EQ(result.err, "[Script] error in function broken: " + RootPath("page.html") +
                              ":10: Error: broken handler\n");
}

// Event scripts run at the event they name, not where they stand: one for the window's load,
// before the control that it calls, in JavaScript and in VBScript, meets the control; one for
// an element is that element's handler, with the event's parameters; one for an element the
// page lacks is reported.
TEST_F(LegacyIdiomPageTest, EventScriptsRunAtTheirEventAndMeetElementsThatExistOnlyThen) {
    HostResult result = Host(
        std::string("<html><head>\n"
                    "<script for=\"window\" event=\"onload\">\n"
                    "alert('js load ' + window.event.type + ' ' + Recorder.Echo('met'));\n"
                    "alert(typeof Recorder.onrecorded + ' ' + Recorder.onrecorded('a', 'b'));\n"
                    "</script>\n"
                    "<script for=\"window\" event=\"onunload\" language=\"VBScript\">\n"
                    "MsgBox \"vb unload \" & Window.Event.Type & \" \" & Recorder.Echo(\"met\")\n"
                    "</script>\n"
                    "<script for=\"Recorder\" event=\"OnRecorded(first, second)\">\n"
                    "return first + '|' + second + ' ' + (this === Recorder);\n"
                    "</script>\n"
                    "<script for=\"Nowhere\" event=\"onclick\">alert('never');</script>\n"
                    "<script>alert('parsed ' + typeof Recorder);</script>\n"
                    "</head><body>\n") +
        kControlObject +
        "<script>setTimeout('window.close()', 1);</script>\n"
        "</body></html>\n");
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "parsed undefined\n"
                          "js load load met\n"
                          "function a|b true\n"
                          "vb unload unload met\n");
    EXPECT_EQ(result.err, "[Script] " + RootPath("page.html") +
                              ":12: no element \"nowhere\" for the handler of onclick\n");
}

} // namespace
