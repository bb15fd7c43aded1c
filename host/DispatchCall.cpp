#include "DispatchCall.h"

#include "HresultText.h"

#include "com/ComPtr.h"
#include "win32/CodePage.h"

#include <cstring>

namespace host {

namespace {

std::string BstrUtf8(BSTR text) {
    if (!text)
        return std::string();
    return platform::WideToUtf8(std::u16string(text, SysStringLen(text)));
}

std::string FailureMessage(const std::string& member, HRESULT hr, const EXCEPINFO& info,
                           UINT argError, UINT argCount) {
    std::string message = member + ": " + HresultText(hr);
    if (hr == DISP_E_EXCEPTION) {
        std::string description = BstrUtf8(info.bstrDescription);
        if (description.empty() && info.scode != 0)
            description = HresultText(info.scode);
        if (!description.empty())
            message += ": " + description;
        std::string source = BstrUtf8(info.bstrSource);
        if (!source.empty())
            message += " (" + source + ")";
    } else if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < argCount) {
        // puArgErr counts in DISPPARAMS order, last argument first.
        message += " in argument " + std::to_string(argCount - argError);
    }
    return message;
}

} // namespace

HRESULT CallDispatch(IDispatch* dispatch, DISPID id, WORD flags, std::vector<VARIANT>& args,
                     const std::string& member, VARIANT* result, std::string* error) {
    const UINT count = static_cast<UINT>(args.size());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{count ? args.data() : nullptr, nullptr, count, 0};
    const bool put = flags == DISPATCH_PROPERTYPUT;
    if (put) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info;
    std::memset(&info, 0, sizeof(info));
    UINT argError = 0;
    // The call may let the last other reference go.
    const platform::ComPtr<IDispatch> held(dispatch);
    HRESULT hr = held->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              put ? nullptr : result, &info, &argError);
    if (FAILED(hr)) {
        if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn)
            info.pfnDeferredFillIn(&info);
        *error = FailureMessage(member, hr, info, argError, count);
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    for (VARIANT& arg : args)
        VariantClear(&arg);
    return hr;
}

} // namespace host
