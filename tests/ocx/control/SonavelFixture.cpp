/*
 * Loads the control's module into the test process and drives it through its COM exports and
 * IDispatch, much as a script host would. SetUp resolves the exports, Create makes controls
 * through the class factory and keeps their references, and Call turns a method name into an id
 * and invokes it. TearDown detaches and releases each control and asks the module whether it may
 * be unloaded before unloading it, so a leaked reference fails the test that caused it. The other
 * helpers parse the control's log and prepare its data folder.
 */
#include "SonavelFixture.h"

#include "com/ClassObject.h"
#include "control/SonavelIds.h"
#include "win32/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace testsupport {

// The variant owns a newly allocated string. Call clears its arguments, so a value made here is
// good for one call.
VARIANT Arg(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Arg(const std::u16string& text) {
    return Arg(text.c_str());
}

VARIANT Arg(short value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

namespace {

// Whether text holds digits where pattern has 'd' and the same character elsewhere.
bool Matches(const std::string& text, const char* pattern) {
    // With equal lengths the loop can index both strings by the same position.
    if (text.size() != std::strlen(pattern))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace

// Returns false at the first line that does not fit; the lines before it are already in the list.
// The last line needs its CRLF too, and an empty text is a valid log without lines.
bool ParseLog(const std::string& text, std::vector<LogLine>* lines) {
    lines->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // The fixed part takes 18 characters: an 8-character date, a space, an 8-character time
        // and a tab. The time therefore starts at 9 and the message at 18, and a line of exactly
        // 18 has an empty message.
        if (end == std::string::npos || end - start < 18)
            return false;
        std::string line = text.substr(start, end - start);
        if (!Matches(line.substr(0, 18), "dd/dd/dd dd:dd:dd\t"))
            return false;
        lines->push_back({line.substr(0, 8), line.substr(9, 8), line.substr(18)});
        start = end + 2;
    }
    return true;
}

void SonavelTest::SetUp() {
    TempRootTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    m_module = LoadLibraryA(SONAVEL_TEST_MODULE);
    ASSERT_NE(m_module, nullptr);
    // A missing export is noted without stopping, so all missing names are reported before the
    // assertion below ends the setup.
    auto find = [this](const char* name) {
        FARPROC proc = GetProcAddress(m_module, name);
        EXPECT_NE(proc, nullptr) << name;
        return reinterpret_cast<void*>(proc);
    };
    m_getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(find("DllGetClassObject"));
    m_canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(find("DllCanUnloadNow"));
    m_controlOf = reinterpret_cast<SonavelTestControlFn>(find("SonavelTestControl"));
    ASSERT_TRUE(m_getClassObject && m_canUnloadNow && m_controlOf);
}

void SonavelTest::TearDown() {
    for (IDispatch* control : m_controls) {
        SetSite(control, nullptr);
        // Once the site is detached this is the last reference, so a count other than 0 means
        // someone still holds the control.
        EXPECT_EQ(control->Release(), 0u);
    }
    m_controls.clear();
    // Null when SetUp stopped before resolving it. The question has to come before FreeLibrary,
    // while the module's code is still loaded.
    if (m_canUnloadNow) {
        EXPECT_EQ(m_canUnloadNow(), S_OK);
    }
    if (m_module)
        FreeLibrary(m_module);
    CoUninitialize();
    TempRootTest::TearDown();
}

// The returned pointer is borrowed: TearDown releases it. On failure it is null and nothing is
// recorded; result, if given, receives the HRESULT.
IDispatch* SonavelTest::Create(HRESULT* result) {
    IClassFactory* factory = nullptr;
    HRESULT hr =
        m_getClassObject(CLSID_Sonavel, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    EXPECT_EQ(hr, S_OK);
    IDispatch* control = nullptr;
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
        factory->Release();
    }
    if (result)
        *result = hr;
    if (SUCCEEDED(hr) && control)
        m_controls.push_back(control);
    return control;
}

void SonavelTest::SetSite(IDispatch* control, IOleClientSite* site) {
    IOleObject* object = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object->SetClientSite(site), S_OK);
    object->Release();
}

// Takes the arguments in the order script writes them and takes over their contents, which are
// freed on return even when the name is unknown.
HRESULT SonavelTest::Call(IDispatch* control, const char16_t* name, std::vector<VARIANT> args,
                          VARIANT* result, EXCEPINFO* info) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        // DISPPARAMS holds the arguments last first: for ("x.ogg", "f", "g") element 0 must be
        // "g".
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                             info, nullptr);
    }
    for (VARIANT& v : args)
        VariantClear(&v);
    return hr;
}

short SonavelTest::CallShort(IDispatch* control, const char16_t* name) {
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(control, name, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    // The fallback is a number the tests do not expect, so a result of the wrong type also fails
    // the caller's comparison.
    return result.vt == VT_I2 ? result.iVal : short(-999);
}

// The results are ignored because the folders may already exist; one that is really missing shows
// when WriteData fails.
void SonavelTest::MakeDataDir() const {
    ::mkdir(RootPath("drive_c").c_str(), 0755);
    ::mkdir(RootPath("drive_c/Pelorant").c_str(), 0755);
}

void SonavelTest::WriteData(const std::string& name, const std::string& bytes) const {
    MakeDataDir();
    ASSERT_TRUE(WriteFileBytes(DataPath(name), bytes)) << name;
}

} // namespace testsupport
