// The page's script as an automation object: what IHTMLDocument::get_Script hands to a
// control. GetIDsOfNames knows the names of the page's global functions (anything else is
// DISP_E_UNKNOWNNAME); Invoke calls the function at once, on the calling (page) thread, even
// from inside a call the script itself made. An exception in the function is reported by the
// engine and Invoke returns DISP_E_EXCEPTION; the page goes on.
#pragma once

#include "PageFunctions.h"

#include "com/Dispatch.h"
#include "com/SimpleObject.h"

#include <string>
#include <vector>

namespace host {

class ScriptObject final : public platform::SimpleObject<IDispatch, IID_IDispatch> {
public:
    // One reference, the caller's. The page's functions must stay until Detach.
    explicit ScriptObject(PageFunctions* engine);

    // The page is unloading: later calls fail with E_UNEXPECTED.
    void Detach() { m_engine = nullptr; }

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

private:
    ~ScriptObject() override = default;

    PageFunctions* m_engine;
    // The names given out: DISPID n is m_names[n - 1]. A name keeps its id for the page's life.
    std::vector<std::string> m_names;
};

} // namespace host
