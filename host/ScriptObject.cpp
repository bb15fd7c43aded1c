#include "ScriptObject.h"

#include "win32/CodePage.h"
#include "win32/Trace.h"

namespace host {

ScriptObject::ScriptObject(PageFunctions* engine) : m_engine(engine) {}

STDMETHODIMP ScriptObject::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP ScriptObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo)
        *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP ScriptObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                         DISPID* rgDispId) {
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (cNames == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    if (!m_engine)
        return E_UNEXPECTED;
    if (!rgszNames[0])
        return DISP_E_UNKNOWNNAME;
    std::string name =
        platform::WideToUtf8(std::u16string(rgszNames[0], platform::WideLength(rgszNames[0])));
    if (name.empty() || !m_engine->HasGlobalFunction(name)) {
        SONAVEL_TRACE("host", "no page function %s", name.c_str());
        return DISP_E_UNKNOWNNAME;
    }
    DISPID id = DISPID_UNKNOWN;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name)
            id = static_cast<DISPID>(i + 1);
    }
    if (id == DISPID_UNKNOWN) {
        m_names.push_back(name);
        id = static_cast<DISPID>(m_names.size());
    }
    rgDispId[0] = id;
    // A function's parameters have no names here.
    return cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

STDMETHODIMP ScriptObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                  DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                  EXCEPINFO* pExcepInfo, UINT*) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!m_engine)
        return E_UNEXPECTED;
    if (dispIdMember < 1 || static_cast<size_t>(dispIdMember) > m_names.size())
        return DISP_E_MEMBERNOTFOUND;
    if (!(wFlags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (pDispParams && pDispParams->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    if (pDispParams && pDispParams->cArgs > 0 && !pDispParams->rgvarg)
        return E_INVALIDARG;
    // The engine may be detached by the page while the function runs; keep this object.
    AddRef();
    std::string name = m_names[static_cast<size_t>(dispIdMember - 1)];
    SONAVEL_TRACE("host", "page function %s called", name.c_str());
    HRESULT hr = m_engine->CallGlobalFunction(name, pDispParams, pVarResult, pExcepInfo);
    SONAVEL_TRACE("host", "page function %s returned 0x%08X", name.c_str(),
                  static_cast<unsigned>(hr));
    Release();
    return hr;
}

} // namespace host
