// The dispatch-map engine: member look-up, argument conversion, the call and its errors.
#include "afx/DispatchMap.h"

#include "afx/Exception.h"
#include "afx/OleException.h"
#include "win32/CodePage.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace platform::afx {
namespace {

// Walks the map chain; calls visit(entry, dispid) until it returns true.
template <class Visit> const AFX_DISPMAP_ENTRY* WalkMap(const AFX_DISPMAP* map, Visit visit) {
    // Depth 0 is the most derived map. It is searched first, so its members hide those of a base
    // map with the same name or DISPID.
    for (WORD depth = 0; map; ++depth) {
        WORD position = 0;
        for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e) {
            ++position;
            // The third entry of the derived map gets 3; the second entry of its direct base gets
            // MAKELONG(2, 1), which is 65538. An entry with an explicit DISPID still uses up a
            // position, so inserting or reordering entries changes the numbers of those that
            // follow.
            DISPID id = e->lDispID != DISPID_UNKNOWN
                            ? static_cast<DISPID>(e->lDispID)
                            : (depth == 0 ? position : MAKELONG(position, depth));
            if (visit(e, id))
                return e;
        }
        map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr;
    }
    return nullptr;
}

// Converts one argument to the declared type. DISP_E_PARAMNOTFOUND (an omitted argument) is
// refused: members have no optional parameters.
HRESULT ConvertArg(const VARIANT* source, BYTE vts, AFX_DISPARG* arg) {
    // A VTS_ byte is the VARTYPE itself: VTS_BSTR is 8, the value of VT_BSTR.
    VARTYPE want = vts;
    // A by-reference argument is resolved to its value here. This comes before the test for an
    // omitted argument, so a VARIANT parameter receives that marker as it is.
    if (want == VT_VARIANT)
        return VariantCopyInd(&arg->value, source);
    if (source->vt == VT_ERROR && source->scode == DISP_E_PARAMNOTFOUND)
        return DISP_E_PARAMNOTOPTIONAL;
    HRESULT hr = VariantChangeType(&arg->value, source, 0, want);
    if (FAILED(hr))
        return hr;
    if (want == VT_BSTR) {
        BSTR text = arg->value.bstrVal;
        // The length is taken from the BSTR, not from a terminator, and a null BSTR becomes an
        // empty string.
        arg->narrow = WideToAnsi(std::u16string(text ? text : u"", SysStringLen(text)));
    }
    return S_OK;
}

// Brings the member's result to the declared type (BOOL and LONG share one C++ type).
void FinishResult(VARTYPE declared, VARIANT* result) {
    // An int result is stored as VT_I4. Declared as VT_BOOL, a 1 is converted to VARIANT_TRUE,
    // which is -1; declared as VT_I4 it stays untouched.
    if (declared == VT_EMPTY || result->vt == declared)
        return;
    if (FAILED(VariantChangeType(result, result, 0, declared)))
        VariantClear(result);
}

// Fills the exception record for a framework exception the member threw.
void FillExcepInfo(CException* e, EXCEPINFO* info) {
    if (!info)
        return;
    std::memset(info, 0, sizeof(*info));
    char text[512] = "";
    if (!e->GetErrorMessage(text, sizeof(text)))
        text[0] = '\0';
    std::u16string wide = AnsiToWide(text);
    // The description is a newly allocated BSTR that passes to the caller of Invoke along with the
    // record.
    info->bstrDescription = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    info->scode = COleException::Process(e);
}

// Runs the member; nothing it throws leaves the call.
HRESULT CallMember(AFX_DISPTHUNK pfn, COleControl* target, AFX_DISPARG* args, VARIANT* out,
                   EXCEPINFO* excepInfo) {
    // Callers of IDispatch expect an HRESULT, so a C++ exception must not cross this boundary.
    // Each handler falls through to DISP_E_EXCEPTION, and the cause goes into scode.
    try {
        pfn(target, args, out);
        return S_OK;
    } catch (CException* e) {
        // The record is filled before Delete, which may free the exception.
        FillExcepInfo(e, excepInfo);
        e->Delete();
    } catch (const std::bad_alloc&) {
        if (excepInfo) {
            std::memset(excepInfo, 0, sizeof(*excepInfo));
            excepInfo->scode = E_OUTOFMEMORY;
        }
    } catch (...) {
        if (excepInfo) {
            std::memset(excepInfo, 0, sizeof(*excepInfo));
            excepInfo->scode = E_UNEXPECTED;
        }
    }
    return DISP_E_EXCEPTION;
}

} // namespace

const AFX_DISPMAP_ENTRY* FindDispEntry(const AFX_DISPMAP* map, DISPID dispid) {
    return WalkMap(map, [dispid](const AFX_DISPMAP_ENTRY*, DISPID id) { return id == dispid; });
}

DISPID FindDispID(const AFX_DISPMAP* map, const char* name) {
    DISPID found = DISPID_UNKNOWN;
    WalkMap(map, [&](const AFX_DISPMAP_ENTRY* e, DISPID id) {
        if (strcasecmp(e->lpszName, name) != 0)
            return false;
        found = id;
        // Returning true ends the walk, so the first match wins.
        return true;
    });
    return found;
}

HRESULT InvokeFromMap(const AFX_DISPMAP* map, COleControl* target, DISPID dispid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    const AFX_DISPMAP_ENTRY* entry = FindDispEntry(map, dispid);
    // A method call and a property get are treated alike; a request with neither flag, such as a
    // plain property put, finds no member.
    if (!entry || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    if (!params)
        return E_INVALIDARG;
    if (params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    // Each VTS_ code is one nonzero byte, so the string's length is the parameter count: VTS_BSTR
    // VTS_I2 gives 2.
    const size_t count = std::strlen(entry->lpszParams);
    if (params->cArgs != count)
        return DISP_E_BADPARAMCOUNT;

    std::vector<AFX_DISPARG> args;
    try {
        args.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Releases the converted values on every way out from here. New elements start zeroed, which
    // is VT_EMPTY, so when a conversion fails partway, clearing those not yet reached frees
    // nothing.
    struct ClearArgs {
        std::vector<AFX_DISPARG>& args;
        ~ClearArgs() {
            for (AFX_DISPARG& a : args)
                VariantClear(&a.value);
        }
    } clear{args};
    for (size_t i = 0; i < count; ++i) {
        VariantInit(&args[i].value);
        // With three arguments, parameter 0 is read from rgvarg[2]. This same index is reported in
        // argErr.
        UINT index = static_cast<UINT>(count - 1 - i);
        HRESULT hr =
            ConvertArg(&params->rgvarg[index], static_cast<BYTE>(entry->lpszParams[i]), &args[i]);
        if (FAILED(hr)) {
            if (argErr)
                *argErr = index;
            return hr;
        }
    }

    // Gives the member a place for its result when the caller wants none; it is cleared below so
    // that a returned BSTR is not leaked.
    VARIANT local;
    VARIANT* out = result ? result : &local;
    VariantInit(out);
    HRESULT hr = CallMember(entry->pfn, target, args.data(), out, excepInfo);
    if (FAILED(hr)) {
        VariantClear(out);
        return hr;
    }
    FinishResult(entry->vt, out);
    if (!result)
        VariantClear(&local);
    return S_OK;
}

} // namespace platform::afx
