// COleControl's window: its class and procedure, in-place activation, and the verbs that activate it.
#include "afx/OleControl.h"

#include "afx/Exception.h"
#include "afx/MemoryException.h"
#include "afx/ModuleState.h"
#include "com/ComPtr.h"
#include "com/ReleaseAndClear.h"
#include "win32/CallBoundary.h"
#include "win32/CodePage.h"
#include "win32/Handle.h"
#include "win32/Module.h"

#include <exception>
#include <mutex>
#include <new>

namespace {

const char kControlClassName[] = "AfxOleControl";

HINSTANCE FrameworkInstance() {
    static HINSTANCE instance =
        platform::ModuleFromAddress(reinterpret_cast<const void*>(&AfxOleControlWndProc));
    return instance;
}

bool RegisterControlClass() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = AfxOleControlWndProc;
        wc.hInstance = FrameworkInstance();
        wc.lpszClassName = kControlClassName;
        registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    });
    return registered;
}

// Shows the out-of-memory message; a report that itself runs out of memory is dropped.
void ReportOutOfMemory() noexcept {
    try {
        CMemoryException().ReportError();
    } catch (...) {
    }
}

} // namespace

using platform::ReleaseAndClear;

LRESULT CALLBACK AfxOleControlWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* control = static_cast<COleControl*>(create->lpCreateParams);
        if (control) {
            control->m_hWnd = hWnd;
            SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        }
    }
    auto* control = reinterpret_cast<COleControl*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (!control)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    AFX_MANAGE_STATE(control->m_pModuleState);
    LRESULT result = 0;
    try {
        result = control->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        // A framework exception ends the message, not the message loop.
        e->ReportError();
        e->Delete();
        result = message == WM_CREATE ? -1 : 0;
    } catch (const std::bad_alloc&) {
        // As the framework's own memory exception: reported to the user, the message ended.
        ReportOutOfMemory();
        result = message == WM_CREATE ? -1 : 0;
    } catch (const std::exception& error) {
        platform::ReportCallFailure("the control's window procedure", error.what());
        result = message == WM_CREATE ? -1 : 0;
    } catch (...) {
        platform::ReportCallFailure("the control's window procedure", "an unknown exception");
        result = message == WM_CREATE ? -1 : 0;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        control->m_hWnd = nullptr;
    }
    return result;
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn || e->pfnVerb; ++e) {
            if (e->pfn && e->nMessage == message)
                return (this->*(e->pfn))(wParam, lParam);
        }
    }
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT COleControl::OnPaintMessage(WPARAM, LPARAM) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (hdc) {
        CRect bounds;
        ::GetClientRect(m_hWnd, &bounds);
        CDC dc(hdc);
        OnDraw(&dc, bounds, CRect(ps.rcPaint));
        EndPaint(m_hWnd, &ps);
    }
    return 0;
}

BOOL COleControl::CreateControlWindow(HWND parent, const RECT& pos) {
    if (!RegisterControlClass())
        return FALSE;
    DWORD style = parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) : 0;
    HWND hWnd = CreateWindowExA(0, kControlClassName, nullptr, style, pos.left, pos.top,
                                pos.right - pos.left, pos.bottom - pos.top,
                                parent ? parent : HWND_MESSAGE, nullptr, FrameworkInstance(), this);
    if (!hWnd) {
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

HRESULT COleControl::InPlaceActivate(LONG verb, IOleClientSite* site, HWND hWndParent,
                                     LPCRECT lpRect) {
    if (!site)
        site = m_pClientSite;
    if (!m_bInPlaceActive) {
        platform::ComPtr<IOleInPlaceSite> inPlace;
        if (site)
            site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid());
        if (inPlace && inPlace->CanInPlaceActivate() != S_OK)
            inPlace.Reset();
        HWND parent = nullptr;
        CRect pos = m_rcPos;
        if (inPlace) {
            inPlace->OnInPlaceActivate();
            if (FAILED(inPlace->GetWindow(&parent)))
                parent = nullptr;
            OLEINPLACEFRAMEINFO frameInfo{};
            frameInfo.cb = sizeof(frameInfo);
            CRect clip;
            if (SUCCEEDED(inPlace->GetWindowContext(&m_pInPlaceFrame, &m_pInPlaceDoc, &pos, &clip,
                                                    &frameInfo))) {
                m_rcPos = pos;
            }
        } else if (lpRect) {
            pos = *lpRect;
        }
        if (!parent)
            parent = hWndParent;
        if (!CreateControlWindow(parent, pos)) {
            if (inPlace)
                inPlace->OnInPlaceDeactivate();
            ReleaseAndClear(m_pInPlaceFrame);
            ReleaseAndClear(m_pInPlaceDoc);
            return E_FAIL;
        }
        m_pInPlaceSite = inPlace.Detach();
        m_bInPlaceActive = TRUE;
        m_rcPos = pos;
    }
    if (verb == OLEIVERB_UIACTIVATE && !m_bUIActive && m_pInPlaceSite) {
        m_bUIActive = TRUE;
        m_pInPlaceSite->OnUIActivate();
        if (m_pInPlaceFrame)
            m_pInPlaceFrame->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
        if (m_pInPlaceDoc)
            m_pInPlaceDoc->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
    }
    if (site && (verb == OLEIVERB_SHOW || verb == OLEIVERB_PRIMARY))
        site->ShowObject();
    return S_OK;
}

HRESULT COleControl::InPlaceDeactivate() {
    if (!m_bInPlaceActive)
        return S_OK;
    if (m_bUIActive) {
        m_bUIActive = FALSE;
        if (m_pInPlaceFrame)
            m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
        if (m_pInPlaceDoc)
            m_pInPlaceDoc->SetActiveObject(nullptr, nullptr);
        if (m_pInPlaceSite)
            m_pInPlaceSite->OnUIDeactivate(FALSE);
    }
    m_bInPlaceActive = FALSE;
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    ReleaseAndClear(m_pInPlaceFrame);
    ReleaseAndClear(m_pInPlaceDoc);
    auto site = platform::ComPtr<IOleInPlaceSite>::Adopt(m_pInPlaceSite);
    m_pInPlaceSite = nullptr;
    if (site)
        site->OnInPlaceDeactivate();
    return S_OK;
}

HRESULT COleControl::DoVerb(LONG iVerb, LPMSG lpMsg, HWND hWndParent, LPCRECT lpRect) {
    return m_xOleObject.DoVerb(iVerb, lpMsg, m_pClientSite, 0, hWndParent, lpRect);
}

BOOL COleControl::OnProperties(LPMSG, HWND hWndParent, LPCRECT) {
    ULONG count = 0;
    LPCLSID pages = GetPropPageIDs(count);
    if (!count)
        return FALSE;
    CString caption;
    UINT typeName = GetUserTypeNameID();
    if (typeName)
        caption.LoadString(typeName);
    std::u16string wideCaption = platform::AnsiToWide(static_cast<LPCTSTR>(caption));
    IUnknown* self = GetControllingUnknown();
    HRESULT hr = OleCreatePropertyFrame(hWndParent ? hWndParent : m_hWnd, 0, 0, wideCaption.c_str(),
                                        1, &self, count, pages, LOCALE_USER_DEFAULT, 0, nullptr);
    return SUCCEEDED(hr);
}
