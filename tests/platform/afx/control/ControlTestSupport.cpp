/*
 * Creates one control under COM for each test and provides a container site that records what a
 * control does to it. SetUp hands the control's only counted reference to m_dispatch, Call and
 * Invoke go through that pointer, and TearDown gives it up and expects the count to reach zero.
 * The site appends the names of its save, show and in-place callbacks to events, so a test can
 * compare their order.
 */
#include "ControlTestSupport.h"

#include "com/ComInit.h"
#include "com/TypeLib.h"
#include "win32/CodePage.h"

#include <algorithm>

namespace testsupport {

void ControlTest::SetUp() {
    TempRootTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The log is reached through a global accessor, not through the control, so each test starts
    // by emptying it.
    Log() = TestCtrlLog();
    m_control = new CTestCtrl;
    // The creator's reference becomes the IDispatch reference.
    ASSERT_EQ(
        m_control->ExternalQueryInterface(&IID_IDispatch, reinterpret_cast<void**>(&m_dispatch)),
        static_cast<DWORD>(S_OK));
    // m_control is a bare pointer from here on, valid only while the reference in m_dispatch is
    // held.
    m_control->InternalRelease();
}

void ControlTest::TearDown() {
    // Null when SetUp stopped early or the test called ReleaseDispatchForTest. Otherwise an
    // interface from Query that was not released shows as a nonzero count.
    if (m_dispatch) {
        EXPECT_EQ(m_dispatch->Release(), 0u);
    }
    m_dispatch = nullptr;
    m_control = nullptr;
    CoUninitialize();
    TempRootTest::TearDown();
}

HRESULT ControlTest::Call(const char16_t* name, std::vector<VARIANT> args, VARIANT* result,
                          EXCEPINFO* info, UINT* argErr) {
    return CallMethod(m_dispatch, name, std::move(args), result, info, argErr);
}

HRESULT ControlTest::Invoke(DISPID id, WORD flags, DISPPARAMS* params) {
    return m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, nullptr, nullptr,
                              nullptr);
}

void ControlTest::RegisterTestTypeLib() {
    std::string path = SONAVEL_SOURCE_DIR "/tests/platform/afx/control/module/testctrl.tlb";
    ITypeLib* lib = nullptr;
    std::u16string wide = platform::Utf8ToWide(path);
    // Only the registry entries are wanted, so the loaded library is released at once.
    ASSERT_EQ(LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, &lib), S_OK);
    lib->Release();
}

} // namespace testsupport

namespace testsupport {

STDMETHODIMP TestSite::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    // Both bases derive from IUnknown, so the cast must name one of them; using the same one each
    // time keeps the object's COM identity stable.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
        *ppv = static_cast<IOleClientSite*>(this);
    else if (m_withInPlace && (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    if (!*ppv)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP TestSite::SaveObject() {
    events.push_back("SaveObject");
    return S_OK;
}

STDMETHODIMP TestSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestSite::GetContainer(IOleContainer** ppContainer) {
    *ppContainer = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TestSite::ShowObject() {
    events.push_back("ShowObject");
    return S_OK;
}

STDMETHODIMP TestSite::GetWindow(HWND* phwnd) {
    *phwnd = m_window;
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP TestSite::OnInPlaceActivate() {
    events.push_back("OnInPlaceActivate");
    return S_OK;
}

STDMETHODIMP TestSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                        LPRECT lprcPosRect, LPRECT lprcClipRect,
                                        LPOLEINPLACEFRAMEINFO) {
    *ppFrame = nullptr;
    *ppDoc = nullptr;
    *lprcPosRect = m_pos;
    *lprcClipRect = m_pos;
    return S_OK;
}

STDMETHODIMP TestSite::OnInPlaceDeactivate() {
    events.push_back("OnInPlaceDeactivate");
    return S_OK;
}

} // namespace testsupport
