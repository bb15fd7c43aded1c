// A fixture holding one test control (CTestCtrl) created in-process, with helpers to call it
// through IDispatch.
#pragma once

#include "TestCtrl.h"
#include "com/ComInit.h"
#include "com/TaskMem.h"
#include "support/Automation.h"
#include "support/TestRoot.h"

#include <initializer_list>
#include <vector>

namespace testsupport {

class ControlTest : public TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    IDispatch* Dispatch() const { return m_dispatch; }
    CTestCtrl* Control() const { return m_control; }
    TestCtrlLog& Log() const { return TheTestCtrlLog(); }
    template <class T> T* Query(REFIID iid) {
        T* p = nullptr;
        m_dispatch->QueryInterface(iid, reinterpret_cast<void**>(&p));
        return p;
    }

    // Calls a member by name with arguments in declared order (cleared afterwards).
    HRESULT Call(const char16_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
                 EXCEPINFO* info = nullptr, UINT* argErr = nullptr);
    HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params);
    // For a test that released the control itself.
    void ReleaseDispatchForTest() { m_dispatch = nullptr; }
    // Registers the test control's type library (its description file in the sources).
    void RegisterTestTypeLib();

private:
    CTestCtrl* m_control = nullptr;
    IDispatch* m_dispatch = nullptr;
};

} // namespace testsupport

namespace testsupport {

// A container's site for one control: IOleClientSite and (unless withoutInPlace)
// IOleInPlaceSite over a window of the test's. Not reference counted (lives on the stack).
class TestSite : public IOleClientSite, public IOleInPlaceSite {
public:
    TestSite(HWND window, RECT pos, bool withInPlace = true)
        : m_window(window), m_pos(pos), m_withInPlace(withInPlace) {}
    virtual ~TestSite() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer** ppContainer) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                  LPRECT lprcPosRect, LPRECT lprcClipRect,
                                  LPOLEINPLACEFRAMEINFO) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    std::vector<std::string> events;
    ULONG Refs() const { return m_refs; }

private:
    HWND m_window;
    RECT m_pos;
    bool m_withInPlace;
    ULONG m_refs = 0;
};

} // namespace testsupport
