// Calls into the page: its global script functions by name, the browser's full screen, and the
// graph's notification that ends a playback.
#include "control/SonavelCtrl.h"

#include "hosting/ExDisp.h"
#include "hosting/MsHtml.h"
#include "hosting/ServProv.h"
#include "win32/CodePage.h"
#include "win32/Trace.h"

#include <cstring>
#include <vector>

void CSonavelCtrl::CallPageFunction(const char* name) {
    if (!m_pClientSite) {
        SONAVEL_TRACE("page", "%s: not called, the control has no site", name);
        return;
    }
    IOleContainer* container = nullptr;
    if (FAILED(m_pClientSite->GetContainer(&container)) || !container)
        return;
    IHTMLDocument* document = nullptr;
    if (SUCCEEDED(
            container->QueryInterface(IID_IHTMLDocument, reinterpret_cast<void**>(&document))) &&
        document) {
        // GBK never needs more wide characters than bytes.
        int length = static_cast<int>(std::strlen(name));
        std::vector<OLECHAR> wideName(static_cast<size_t>(length) + 1);
        MultiByteToWideChar(CP_ACP, 0, name, -1, wideName.data(), length + 1);
        IDispatch* script = nullptr;
        if (SUCCEEDED(document->get_Script(&script)) && script) {
            LPOLESTR names[] = {wideName.data()};
            DISPID dispid = DISPID_UNKNOWN;
            if (SUCCEEDED(
                    script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid))) {
                DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
                SONAVEL_TRACE("page", "calling %s", name);
                HRESULT hr = script->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                            &noArguments, nullptr, nullptr, nullptr);
                SONAVEL_TRACE("page", "%s returned 0x%08x", name, static_cast<unsigned>(hr));
            } else {
                SONAVEL_TRACE("page", "%s: the page has no such function", name);
            }
            script->Release();
        }
        document->Release();
    }
    container->Release();
}

void CSonavelCtrl::FullBrowser() {
    if (!m_pClientSite)
        return;
    IServiceProvider* provider = nullptr;
    if (FAILED(m_pClientSite->QueryInterface(IID_IServiceProvider,
                                             reinterpret_cast<void**>(&provider))) ||
        !provider)
        return;
    IServiceProvider* topLevel = nullptr;
    HRESULT hr = provider->QueryService(SID_STopLevelBrowser, IID_IServiceProvider,
                                        reinterpret_cast<void**>(&topLevel));
    provider->Release();
    if (FAILED(hr) || !topLevel)
        return;
    IWebBrowser2* browser = nullptr;
    hr = topLevel->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                reinterpret_cast<void**>(&browser));
    topLevel->Release();
    if (FAILED(hr) || !browser)
        return;
    // 1, not VARIANT_TRUE: the browser takes any non-zero value as true.
    browser->put_FullScreen(1);
    browser->Release();
}

LRESULT CSonavelCtrl::OnGraphNotify(WPARAM, LPARAM) {
    HRESULT status = S_OK;
    if (!m_pPlayer || !TakeGraphCompletion(&status))
        return 0;
    m_bPlaying = StopPlayback();
    if (FAILED(status)) {
        m_nPlayErrorCode = 1;
        WriteErrorLog(CString("failed to play file ") + m_strPlayPath);
    }
    CallPageFunction(m_strFunc1);
    return 0;
}
