#include "DispatchBridge.h"

#include "DispatchCall.h"
#include "HresultText.h"
#include "ScriptError.h"
#include "ScriptText.h"

#include "com/VariantTypes.h"
#include "win32/CodePage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace host {

namespace {

const char* const kBridgeKey = DUK_HIDDEN_SYMBOL("hostBridge");
const char* const kHandlerKey = DUK_HIDDEN_SYMBOL("hostDispatchHandler");
const char* const kHandleKey = DUK_HIDDEN_SYMBOL("handle");
const char* const kMembersKey = DUK_HIDDEN_SYMBOL("members");
const char* const kTargetKey = DUK_HIDDEN_SYMBOL("target");
const char* const kDispIdKey = DUK_HIDDEN_SYMBOL("dispid");
const char* const kNameKey = DUK_HIDDEN_SYMBOL("name");

BSTR NewBstr(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

DispatchBridge::DispatchBridge(duk_context* ctx) : m_ctx(ctx) {
    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, this);
    duk_put_prop_string(ctx, -2, kBridgeKey);
    duk_push_object(ctx);
    duk_push_c_function(ctx, &DispatchBridge::ProxyGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_put_prop_string(ctx, -2, kHandlerKey);
    duk_pop(ctx);
}

DispatchBridge::~DispatchBridge() {
    for (Handle* handle : m_handles)
        delete handle;
}

DispatchBridge* DispatchBridge::From(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kBridgeKey);
    void* bridge = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    return static_cast<DispatchBridge*>(bridge);
}

void DispatchBridge::ReleaseAll() {
    // An object's destruction may run script whose collection finalizes other handles, so the
    // set is not walked while references are given back.
    std::vector<platform::ComPtr<IDispatch>> released;
    for (Handle* handle : m_handles)
        released.push_back(std::move(handle->dispatch));
    released.clear();
}

DispatchBridge::Handle* DispatchBridge::HandleOf(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_object(ctx, idx))
        return nullptr;
    duk_get_prop_string(ctx, idx, kHandleKey);
    void* handle = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    return static_cast<Handle*>(handle);
}

void DispatchBridge::PushDispatch(IDispatch* dispatch) {
    duk_context* ctx = m_ctx;
    if (!dispatch) {
        duk_push_null(ctx);
        return;
    }
    Handle* handle = new Handle{platform::ComPtr<IDispatch>(dispatch)};
    m_handles.insert(handle);

    duk_push_object(ctx); // the target
    duk_push_pointer(ctx, handle);
    duk_put_prop_string(ctx, -2, kHandleKey);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kMembersKey);
    duk_push_c_function(ctx, &DispatchBridge::Finalize, 1);
    duk_set_finalizer(ctx, -2);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kHandlerKey);
    duk_remove(ctx, -2);
    duk_push_proxy(ctx, 0);
}

duk_ret_t DispatchBridge::Finalize(duk_context* ctx) {
    Handle* handle = HandleOf(ctx, 0);
    DispatchBridge* bridge = From(ctx);
    // Without the bridge the handle stays in its set, for the bridge's destructor.
    if (!handle || !bridge)
        return 0;
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kHandleKey);
    bridge->m_handles.erase(handle);
    delete handle;
    return 0;
}

duk_ret_t DispatchBridge::ShareObject(duk_context* ctx) {
    Handle* handle = HandleOf(ctx, 1);
    if (handle && duk_is_object(ctx, 0)) {
        duk_push_pointer(ctx, handle);
        duk_put_prop_string(ctx, 0, kHandleKey);
    }
    return 0;
}

// get trap: [target key receiver].
duk_ret_t DispatchBridge::ProxyGet(duk_context* ctx) {
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) {
        duk_dup(ctx, 1);
        duk_get_prop(ctx, 0);
        return 1;
    }
    duk_get_prop_string(ctx, 0, kMembersKey);
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    if (duk_is_function(ctx, -1))
        return 1;
    duk_pop_2(ctx);

    Handle* handle = HandleOf(ctx, 0);
    HRESULT hr = E_UNEXPECTED;
    DISPID id = DISPID_UNKNOWN;
    if (handle && handle->dispatch) {
        std::u16string name = ScriptStringWide(ctx, 1);
        LPOLESTR names[1] = {&name[0]};
        hr = handle->dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }
    if (FAILED(hr)) {
        // Not a member: what every object has (toString, valueOf, ...), else undefined.
        duk_dup(ctx, 1);
        duk_get_prop(ctx, 0);
        return 1;
    }
    duk_push_c_function(ctx, &DispatchBridge::CallMember, DUK_VARARGS);
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, -2, kTargetKey);
    duk_push_int(ctx, id);
    duk_put_prop_string(ctx, -2, kDispIdKey);
    duk_dup(ctx, 1);
    duk_put_prop_string(ctx, -2, kNameKey);
    duk_get_prop_string(ctx, 0, kMembersKey);
    duk_dup(ctx, 1);
    duk_dup(ctx, -3);
    duk_put_prop(ctx, -3);
    duk_pop(ctx);
    return 1;
}

duk_ret_t DispatchBridge::CallMember(duk_context* ctx) {
    const duk_idx_t argc = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    Handle* handle = HandleOf(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, kDispIdKey);
    const DISPID id = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, kNameKey);
    const duk_idx_t nameIdx = duk_get_top_index(ctx);
    DispatchBridge* bridge = From(ctx);
    if (!handle || !handle->dispatch || !bridge)
        return ThrowError(ctx, DUK_ERR_ERROR, "%s: the object has been released",
                          duk_get_string(ctx, nameIdx));

    bool failed = false;
    {
        std::vector<VARIANT> args(static_cast<size_t>(argc));
        for (VARIANT& arg : args)
            VariantInit(&arg);
        HRESULT hr = S_OK;
        for (duk_idx_t i = 0; i < argc && SUCCEEDED(hr); ++i)
            hr = bridge->ValueToVariant(i, &args[static_cast<size_t>(argc - 1 - i)]);
        VARIANT result;
        VariantInit(&result);
        std::string message;
        if (SUCCEEDED(hr))
            hr = CallDispatch(handle->dispatch.Get(), id, DISPATCH_METHOD, args,
                              ScriptStringUtf8(ctx, nameIdx), &result, &message);
        else
            for (VARIANT& arg : args)
                VariantClear(&arg);
        if (FAILED(hr)) {
            if (message.empty())
                message = ScriptStringUtf8(ctx, nameIdx) + ": " + HresultText(hr);
            duk_push_lstring(ctx, message.data(), message.size());
            failed = true;
        } else {
            bridge->PushVariant(result);
        }
        VariantClear(&result);
    }
    if (failed)
        return ThrowError(ctx, DUK_ERR_ERROR, "%s", duk_get_string(ctx, -1));
    return 1;
}

void DispatchBridge::NumberToVariant(double number, VARIANT* out) {
    if (std::isfinite(number) && number == std::floor(number) && number >= -2147483648.0 &&
        number <= 2147483647.0) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(number);
    } else {
        out->vt = VT_R8;
        out->dblVal = number;
    }
}

HRESULT DispatchBridge::ValueToVariant(duk_idx_t idx, VARIANT* out) {
    duk_context* ctx = m_ctx;
    switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NONE:
        out->vt = VT_EMPTY;
        return S_OK;
    case DUK_TYPE_NULL:
        out->vt = VT_NULL;
        return S_OK;
    case DUK_TYPE_BOOLEAN:
        out->vt = VT_BOOL;
        out->boolVal = duk_get_boolean(ctx, idx) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case DUK_TYPE_NUMBER:
        NumberToVariant(duk_get_number(ctx, idx), out);
        return S_OK;
    case DUK_TYPE_OBJECT: {
        Handle* handle = HandleOf(ctx, idx);
        if (handle && handle->dispatch) {
            out->vt = VT_DISPATCH;
            handle->dispatch.CopyTo(&out->pdispVal);
            return S_OK;
        }
        break;
    }
    default:
        break;
    }
    duk_dup(ctx, idx);
    duk_safe_to_string(ctx, -1);
    std::u16string text = ScriptStringWide(ctx, -1);
    duk_pop(ctx);
    BSTR bstr = NewBstr(text);
    if (!bstr)
        return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = bstr;
    return S_OK;
}

void DispatchBridge::PushVariant(const VARIANT& source) {
    duk_context* ctx = m_ctx;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(platform::ReadVariantValue(&source, &value))) {
        duk_push_undefined(ctx);
        return;
    }
    switch (value.vt) {
    case VT_EMPTY:
        duk_push_undefined(ctx);
        return;
    case VT_NULL:
        duk_push_null(ctx);
        return;
    case VT_BOOL:
        duk_push_boolean(ctx, value.boolVal != VARIANT_FALSE);
        return;
    case VT_I1:
        duk_push_number(ctx, value.cVal);
        return;
    case VT_UI1:
        duk_push_number(ctx, value.bVal);
        return;
    case VT_I2:
        duk_push_number(ctx, value.iVal);
        return;
    case VT_UI2:
        duk_push_number(ctx, value.uiVal);
        return;
    case VT_I4:
    case VT_INT:
        duk_push_number(ctx, value.lVal);
        return;
    case VT_UI4:
    case VT_UINT:
        duk_push_number(ctx, value.ulVal);
        return;
    case VT_I8:
        duk_push_number(ctx, static_cast<double>(value.llVal));
        return;
    case VT_UI8:
        duk_push_number(ctx, static_cast<double>(value.ullVal));
        return;
    case VT_R4:
        duk_push_number(ctx, value.fltVal);
        return;
    case VT_R8:
        duk_push_number(ctx, value.dblVal);
        return;
    case VT_BSTR:
        PushWideText(ctx, value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal));
        return;
    case VT_DISPATCH:
        PushDispatch(value.pdispVal);
        return;
    case VT_UNKNOWN: {
        platform::ComPtr<IDispatch> dispatch;
        if (value.punkVal)
            value.punkVal->QueryInterface(IID_IDispatch, dispatch.PutVoid());
        PushDispatch(dispatch.Get());
        return;
    }
    default:
        break;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8))) {
        duk_push_number(ctx, converted.dblVal);
    } else if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR))) {
        PushWideText(ctx, converted.bstrVal ? converted.bstrVal : u"",
                     SysStringLen(converted.bstrVal));
    } else {
        duk_push_undefined(ctx);
    }
    VariantClear(&converted);
}

} // namespace host
