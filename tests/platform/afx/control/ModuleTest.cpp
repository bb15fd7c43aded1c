// The test control as a module built with the framework: registered through the framework's
// registration calls, found by CLSID and ProgID, created through CoCreateInstance (dlopen of
// the real module), driven by name, its Properties verb shown through a UI service, and
// unregistered again.
#include "ControlTestSupport.h"

#include "com/ClassObject.h"
#include "com/Registry.h"
#include "hosting/PropertyFrame.h"
#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/Process.h"
#include "win32/Sync.h"
#include "win32/UiService.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace {

using testsupport::Arg;

// Every key (and value, with its data) under a root, as "path" and "path|name=data" lines.
void DumpKey(HKEY key, const std::string& path, std::set<std::string>* out) {
    // The path gets a line of its own, so even an empty key left behind makes two dumps differ.
    out->insert(path);
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValueA replaces both sizes with the lengths it found, so they have to be set to
        // the full buffer sizes again for each value.
        DWORD nameSize = sizeof(name);
        BYTE data[1024];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        // Building the strings from explicit lengths keeps zero bytes inside the data, which a
        // plain C string conversion would cut off.
        out->insert(path + "|" + std::string(name, nameSize) + "=" +
                    std::string(reinterpret_cast<char*>(data), dataSize));
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        if (RegEnumKeyA(key, i, name, sizeof(name)) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyA(key, name, &sub) == ERROR_SUCCESS) {
            DumpKey(sub, path + "\\" + name, out);
            RegCloseKey(sub);
        }
    }
}

// Takes a snapshot of both roots. Being a set, it does not depend on the order of enumeration, and
// two snapshots can be compared with ==.
std::set<std::string> Registry() {
    std::set<std::string> lines;
    DumpKey(HKEY_CLASSES_ROOT, "HKCR", &lines);
    DumpKey(HKEY_CURRENT_USER, "HKCU", &lines);
    return lines;
}

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string ClsidKey(REFCLSID clsid) {
    return "CLSID\\" + platform::GuidToString(clsid);
}

// Answers each dialog with the next of its answers (IDCANCEL when none is left) and keeps
// what it was asked to show.
class RecordingUiService final : public platform::IUiService {
public:
    explicit RecordingUiService(std::deque<INT_PTR> answers) : m_answers(std::move(answers)) {
        // The destructor puts the previous service back, so nested instances must be destroyed in
        // the reverse order of their creation.
        m_previous = platform::SetUiService(this);
    }
    ~RecordingUiService() override { platform::SetUiService(m_previous); }
    int ShowMessageBox(HWND, const std::string& text, const std::string&, UINT) override {
        boxes.push_back(text);
        return IDOK;
    }
    INT_PTR ShowDialog(const platform::DialogRequest& request) override {
        // Recorded before the answers are looked at, so a dialog beyond the expected ones is
        // cancelled but still counted.
        dialogs.push_back(request);
        if (m_answers.empty())
            return IDCANCEL;
        INT_PTR answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::vector<std::string> boxes;
    std::vector<platform::DialogRequest> dialogs;

private:
    std::deque<INT_PTR> m_answers;
    platform::IUiService* m_previous;
};

// Loads the built module into the test process to call its registration exports. Unlike
// ControlTest it holds no control: a test registers the module first, then creates controls
// through COM and releases them before TearDown.
class ControlModule : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_module = LoadLibraryA(TEST_CONTROL_MODULE);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override {
        if (m_module)
            FreeLibrary(m_module);
        // COM may hold the module loaded on its own account after CoCreateInstance; this lets it
        // drop libraries no longer in use while it is still initialized.
        CoFreeUnusedLibraries();
        CoUninitialize();
        TempRootTest::TearDown();
    }
    HRESULT CallExport(const char* name) {
        // The cast fits only exports that take no arguments and return an HRESULT, such as
        // DllRegisterServer. A name that is not exported gives E_FAIL.
        auto entry = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void*>(GetProcAddress(m_module, name)));
        return entry ? entry() : E_FAIL;
    }
    // Keys a machine already holds before the control arrives.
    static void WriteUnrelatedKeys() {
        // These sit under parents the control shares, such as CLSID and TypeLib. If unregistering
        // deleted more than its own keys, they would vanish and the comparison of snapshots would
        // fail.
        for (const char* key :
             {"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32",
              "TypeLib\\{00000000-1111-2222-3333-555555555555}\\1.0",
              "Interface\\{00000000-1111-2222-3333-666666666666}", "Other.Thing.1\\CLSID"})
            ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, "x", 0), ERROR_SUCCESS);
    }
    // Calls a member by name on a control; arguments in declared order (cleared afterwards).
    static HRESULT Call(IDispatch* control, const char16_t* name, std::vector<VARIANT> args,
                        VARIANT* result = nullptr, EXCEPINFO* info = nullptr,
                        UINT* argErr = nullptr) {
        return testsupport::CallMethod(control, name, std::move(args), result, info, argErr);
    }
    // Reads the log through the control's own History member, one line per entry, and converts it
    // to the ANSI code page so that tests can compare bytes. Without a string result it returns
    // empty text.
    static std::string History(IDispatch* control) {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(Call(control, u"History", {}, &result), S_OK);
        std::string text = result.vt == VT_BSTR ? platform::WideToAnsi(result.bstrVal) : "";
        VariantClear(&result);
        return text;
    }

    HMODULE m_module = nullptr;
};

// Follows the module through its whole life: snapshot, register, create, call, release,
// unregister. The last snapshot must equal the first, so both leftovers and keys deleted by
// mistake fail the test.
TEST_F(ControlModule, RegistersIsCreatedByProgIdAndUnregistersToTheKeysItFound) {
    WriteUnrelatedKeys();
    // Taken after the unrelated keys are written, so that they are part of what must survive.
    const std::set<std::string> before = Registry();
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestCtrl) + "\\InprocServer32"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestPropPage) + "\\InprocServer32"));
    EXPECT_TRUE(
        KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + platform::GuidToString(LIBID_TestCtrlLib)));
    // Registering twice changes nothing.
    const std::set<std::string> registered = Registry();
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    EXPECT_EQ(Registry(), registered);

    CLSID byProgId{};
    ASSERT_EQ(CLSIDFromProgID(u"" TESTCTRL_PROGID, &byProgId), S_OK);
    EXPECT_EQ(byProgId, CLSID_TestCtrl);

    IDispatch* control = nullptr;
    ASSERT_EQ(CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    // Three arguments, a GBK string and a number.
    EXPECT_EQ(Call(control, u"three", {Arg(u"\u5F55\u97F3"), Arg(short(-3)), Arg(u"z")}), S_OK);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(control, u"Twice", {Arg(short(100))}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 200);
    // 40000 does not fit an I2: refused, and the member does not run.
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_I4;
    big.lVal = 40000;
    // No argument has this index, so the check for 0 proves that the refused call wrote it.
    UINT argErr = 9;
    EXPECT_EQ(Call(control, u"Twice", {big}, &result, nullptr, &argErr), DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 0u);
    // A file exception inside a member reaches the caller as a dispatch exception.
    EXCEPINFO info{};
    std::u16string missing = platform::Utf8ToWide(RootPath("missing.txt"));
    EXPECT_EQ(Call(control, u"OpenMissing", {Arg(missing.c_str())}, nullptr, &info),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(info.bstrDescription, nullptr);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    // The log holds three entries for four calls: the refused 40000 never reached Twice, while
    // OpenMissing logged itself before its exception. The two characters passed to Three arrive as
    // four GBK bytes, and the member logs its declared name although it was called as "three".
    EXPECT_EQ(History(control), "Three:\xC2\xBC\xD2\xF4|-3|z\nTwice:100\nOpenMissing:" +
                                    platform::WideToAnsi(missing) + "\n");
    // Type information through the registered library.
    ITypeInfo* typeInfo = nullptr;
    ASSERT_EQ(control->GetTypeInfo(0, 0, &typeInfo), S_OK);
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
    EXPECT_EQ(typeInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name ? name : u""), u"_DTestCtrl");
    SysFreeString(name);
    typeInfo->Release();
    // Zero shows that neither the calls nor the type information left a reference on the control.
    EXPECT_EQ(control->Release(), 0u);

    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(Registry(), before);
    CLSID gone{};
    EXPECT_NE(CLSIDFromProgID(u"" TESTCTRL_PROGID, &gone), S_OK);
}

// Checks that registrations running side by side in separate processes do not lose each other's
// registry changes.
TEST_F(ControlModule, TwoProcessesRegisteringAtOnceBothLand) {
    // Both processes wait at the "go" file, so that their registrations run at once.
    HANDLE processes[2] = {};
    const char* markers[2] = {"first", "second"};
    const std::string go = RootPath("go");
    for (int i = 0; i < 2; ++i) {
        std::string command = std::string("\"") + TEST_REGISTER_PROGRAM + "\" \"" +
                              TEST_CONTROL_MODULE + "\" " + markers[i] + " \"" + go + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // The command line parameter is a writable buffer, which is why command is not const and
        // is passed through data().
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info));
        // The thread handle is not needed; the process handle is kept for the wait and the exit
        // code below.
        CloseHandle(info.hThread);
        processes[i] = info.hProcess;
    }
    // Written only once both processes have been started. The file has no content, so its
    // existence alone is the signal.
    ASSERT_TRUE(testsupport::WriteFileBytes(go, ""));
    for (HANDLE process : processes) {
        // The limit of 60 seconds turns a process that never finishes into a failed test instead
        // of a hanging one.
        ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        // Starts as a failure code, so an exit code that could not be read does not pass for
        // success.
        DWORD code = 99;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process);
    }
    // Each process was given one of these names. If one had written over the other's changes, a
    // marker would be missing although both exit codes were 0.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\AfxControlTest\\first"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\AfxControlTest\\second"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestCtrl) + "\\InprocServer32"));
    CLSID byProgId{};
    EXPECT_EQ(CLSIDFromProgID(u"" TESTCTRL_PROGID, &byProgId), S_OK);
}

TEST_F(ControlModule, ThePropertiesVerbShowsThePageAndOkAndApplyRunItsDataExchange) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    struct Case {
        const char* what;
        std::deque<INT_PTR> answers;
        size_t dialogs;
        std::string history;
    };
    // Each answer uses up one dialog, and Apply makes the frame show itself again. For Apply, then
    // OK, the page loads once, ID_APPLY_NOW saves, the second dialog appears and IDOK saves again:
    // two dialogs, one load, two saves. Cancel adds no save but does not undo an earlier Apply.
    const Case cases[] = {
        {"OK", {IDOK}, 1, "page:load\npage:save\n"},
        {"Apply, then OK", {ID_APPLY_NOW, IDOK}, 2, "page:load\npage:save\npage:save\n"},
        {"Apply, then Cancel", {ID_APPLY_NOW, IDCANCEL}, 2, "page:load\npage:save\n"},
        {"Cancel", {IDCANCEL}, 1, "page:load\n"},
    };
    for (const Case& c : cases) {
        IOleObject* control = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                   reinterpret_cast<void**>(&control)),
                  S_OK);
        // A second interface on the same control, used to read the log while the verb is run
        // through IOleObject. Both references are released at the end of the case.
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
                  S_OK);
        // The module's log outlives each control: look at what this case adds.
        const std::string earlier = History(dispatch);
        // Created anew for each case, so the answers and the list of dialogs never carry over.
        RecordingUiService ui(c.answers);
        // The control has been given no site, and the call passes no parent window. It returns
        // after the last answer has closed the frame, so the recorded dialogs are complete by
        // then.
        EXPECT_EQ(control->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr), S_OK)
            << c.what;
        // An assertion rather than an expectation, because the first element is used right below.
        ASSERT_EQ(ui.dialogs.size(), c.dialogs) << c.what;
        // The frame shows the control's name, the page's caption and template, and its buttons.
        const platform::DialogRequest& shown = ui.dialogs[0];
        EXPECT_EQ(shown.title, "Framework Test Control") << c.what;
        std::vector<std::string> texts;
        for (const platform::DialogItem& item : shown.items)
            texts.push_back(item.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"General", "Nothing to set on this control.",
                                                   "OK", "Cancel", "&Apply"}))
            << c.what;
        // Entries are only added at the end, so skipping the earlier length leaves the lines of
        // this case. If the log held just a load and a save line, 20 bytes with their newlines,
        // the comparison starts at byte 20.
        EXPECT_EQ(History(dispatch).substr(earlier.size()), c.history) << c.what;
        dispatch->Release();
        control->Release();
    }
}

TEST_F(ControlModule, VerbsListThePropertiesVerbWithTheFrameworkName) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    IOleObject* control = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    IEnumOLEVERB* verbs = nullptr;
    ASSERT_EQ(control->EnumVerbs(&verbs), S_OK);
    OLEVERB verb{};
    ULONG fetched = 0;
    // The enumerator holds a single verb: the first Next returns it, the second reports S_FALSE
    // with nothing fetched.
    ASSERT_EQ(verbs->Next(1, &verb, &fetched), S_OK);
    EXPECT_EQ(verb.lVerb, OLEIVERB_PROPERTIES);
    EXPECT_EQ(std::u16string(verb.lpszVerbName), u"&Properties...");
    // The name was allocated for the caller, as is the user type below, so each is freed with
    // CoTaskMemFree.
    CoTaskMemFree(verb.lpszVerbName);
    EXPECT_EQ(verbs->Next(1, &verb, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    verbs->Release();
    LPOLESTR userType = nullptr;
    ASSERT_EQ(control->GetUserType(USERCLASSTYPE_FULL, &userType), S_OK);
    EXPECT_EQ(std::u16string(userType), u"Framework Test Control");
    CoTaskMemFree(userType);
    control->Release();
}

} // namespace
