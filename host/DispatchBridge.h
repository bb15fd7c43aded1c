// Automation objects in script, and values between script and automation.
//
// An IDispatch appears in script as a Proxy: reading a member the object knows by name
// (GetIDsOfNames) gives a function that calls it through Invoke as a method, with the arguments
// last first as DISPPARAMS holds them. A failed call throws an Error whose message names the
// member and the error. Each object holds one reference on its IDispatch, given back when the
// script drops the object or, for all of them at once, by ReleaseAll.
//
// Page thread only. Duktape raises errors with longjmp, so the natives here keep no C++ object
// alive across a duktape call that may throw.
#pragma once

#include "com/ComPtr.h"
#include "com/Dispatch.h"

#include <duktape.h>

#include <set>
#include <string>

namespace host {

class DispatchBridge {
public:
    // Installs the bridge in the heap's stash; it must outlive the heap's destruction, during
    // which the script objects' finalizers reach it.
    explicit DispatchBridge(duk_context* ctx);
    ~DispatchBridge();
    DispatchBridge(const DispatchBridge&) = delete;
    DispatchBridge& operator=(const DispatchBridge&) = delete;

    static DispatchBridge* From(duk_context* ctx);

    // Pushes the script object of `dispatch` (null: pushes null). Takes its own reference.
    void PushDispatch(IDispatch* dispatch);
    // Gives back every reference the script objects hold; calls through them then throw.
    void ReleaseAll();

    // The argument for the script value at idx: a string as VT_BSTR, a whole number that fits
    // as VT_I4, another number as VT_R8, a boolean as VT_BOOL, undefined as VT_EMPTY, null as
    // VT_NULL, an automation object as VT_DISPATCH, anything else as its string. *out was
    // VariantInit'ed; the caller clears it.
    HRESULT ValueToVariant(duk_idx_t idx, VARIANT* out);
    // Pushes the script value of a result (read through VT_BYREF): numbers, strings, booleans,
    // undefined for VT_EMPTY, null for VT_NULL, automation objects; other types are converted
    // to a number or else a string, and undefined when neither works.
    void PushVariant(const VARIANT& value);

    // share(holder, object): a native for script; from then on `holder` (a plain object, or the
    // target of a Proxy that stands for `object`) crosses to automation as `object`'s IDispatch.
    // `object` must stay reachable as long as the holder.
    static duk_ret_t ShareObject(duk_context* ctx);

    // A script number as a VARIANT: VT_I4 when it is a whole number in LONG's range, else VT_R8.
    static void NumberToVariant(double number, VARIANT* out);

private:
    struct Handle {
        platform::ComPtr<IDispatch> dispatch; // null once released
    };

    static duk_ret_t ProxyGet(duk_context* ctx);
    static duk_ret_t CallMember(duk_context* ctx);
    static duk_ret_t Finalize(duk_context* ctx);
    static Handle* HandleOf(duk_context* ctx, duk_idx_t idx);

    duk_context* m_ctx;
    std::set<Handle*> m_handles; // every handle not yet finalized
};

} // namespace host
