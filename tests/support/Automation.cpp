#include "Automation.h"

#include "com/DispatchArgs.h"

namespace testsupport {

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

VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

HRESULT CallMethod(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
                   VARIANT* result, EXCEPINFO* info, UINT* argErr) {
    platform::DispatchArgs owned;
    HRESULT hr = owned.Allocate(static_cast<UINT>(args.size()));
    for (UINT i = 0; i < owned.Count(); ++i)
        owned.At(i) = args[i];
    if (FAILED(hr)) {
        for (VARIANT& v : args)
            VariantClear(&v);
        return hr;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(hr))
        hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, owned.Params(),
                            result, info, argErr);
    return hr;
}

} // namespace testsupport
