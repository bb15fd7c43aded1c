// The frame an in-place object is activated in: the page's window. It has no menus, tool
// space or accelerators to share; it keeps the active object an object announces.
//
// Page thread only.
#pragma once

#include "com/ComPtr.h"
#include "com/SimpleObject.h"
#include "hosting/OleIdl.h"

namespace host {

class InPlaceFrame final
    : public platform::SimpleObject<IOleInPlaceFrame, IID_IOleWindow, IID_IOleInPlaceUIWindow,
                                    IID_IOleInPlaceFrame> {
public:
    // One reference, the caller's.
    explicit InPlaceFrame(HWND window);

    // The page is unloading: the active object is let go and the window forgotten.
    void Detach();

    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;
    STDMETHODIMP GetBorder(LPRECT lprectBorder) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* pActiveObject,
                                 LPCOLESTR pszObjName) override;
    STDMETHODIMP InsertMenus(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) override;
    STDMETHODIMP SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) override;
    STDMETHODIMP RemoveMenus(HMENU hmenuShared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR pszStatusText) override;
    STDMETHODIMP EnableModeless(BOOL fEnable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG lpmsg, WORD wID) override;

private:
    ~InPlaceFrame() override;

    HWND m_window;
    platform::ComPtr<IOleInPlaceActiveObject> m_active;
};

} // namespace host
