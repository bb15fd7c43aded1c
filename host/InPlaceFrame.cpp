#include "InPlaceFrame.h"

#include "win32/Window.h"

namespace host {

InPlaceFrame::InPlaceFrame(HWND window) : m_window(window) {}

InPlaceFrame::~InPlaceFrame() {
    Detach();
}

void InPlaceFrame::Detach() {
    SetActiveObject(nullptr, nullptr);
    m_window = nullptr;
}

STDMETHODIMP InPlaceFrame::GetWindow(HWND* phwnd) {
    if (!phwnd)
        return E_POINTER;
    *phwnd = m_window;
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP InPlaceFrame::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP InPlaceFrame::GetBorder(LPRECT lprectBorder) {
    if (!lprectBorder)
        return E_POINTER;
    if (!m_window || !GetClientRect(m_window, lprectBorder))
        return E_FAIL;
    return S_OK;
}

STDMETHODIMP InPlaceFrame::RequestBorderSpace(LPCBORDERWIDTHS pborderwidths) {
    if (!pborderwidths)
        return S_OK;
    const RECT& widths = *pborderwidths;
    bool none = widths.left == 0 && widths.top == 0 && widths.right == 0 && widths.bottom == 0;
    return none ? S_OK : INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP InPlaceFrame::SetBorderSpace(LPCBORDERWIDTHS pborderwidths) {
    return RequestBorderSpace(pborderwidths) == S_OK ? S_OK : OLE_E_INVALIDRECT;
}

STDMETHODIMP InPlaceFrame::SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) {
    m_active = platform::ComPtr<IOleInPlaceActiveObject>(pActiveObject);
    return S_OK;
}

STDMETHODIMP InPlaceFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS lpMenuWidths) {
    if (!lpMenuWidths)
        return E_POINTER;
    lpMenuWidths->width[0] = 0;
    lpMenuWidths->width[2] = 0;
    lpMenuWidths->width[4] = 0;
    return S_OK;
}

STDMETHODIMP InPlaceFrame::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}

STDMETHODIMP InPlaceFrame::RemoveMenus(HMENU) {
    return S_OK;
}

STDMETHODIMP InPlaceFrame::SetStatusText(LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP InPlaceFrame::EnableModeless(BOOL) {
    return S_OK;
}

STDMETHODIMP InPlaceFrame::TranslateAccelerator(LPMSG, WORD) {
    return S_FALSE;
}

} // namespace host
