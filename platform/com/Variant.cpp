// VARIANT life cycle: initialisation, clearing and copying.
#include "com/Variant.h"

#include "com/Dispatch.h"
#include "com/VariantTypes.h"

namespace platform {

// Accepts the plain types a variant can hold directly. The comparison is on the whole code, so one
// with a flag bit such as VT_ARRAY or VT_BYREF set matches no case and is refused, as is a bare
// VT_VARIANT.
bool IsScalarVarType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
    case VT_DECIMAL:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

// Gatekeeper for the reading, clearing and copying functions below. VT_BYREF | VT_I4 passes
// because its base is a plain type, and VT_BYREF | VT_VARIANT passes although VT_VARIANT alone
// does not. A reference to VT_EMPTY or VT_NULL is refused, as there is no value to point to.
bool IsHandledVarType(VARTYPE vt) {
    if (!(vt & VT_BYREF))
        return IsScalarVarType(vt);
    VARTYPE base = vt & ~VT_BYREF;
    if (base == VT_VARIANT)
        return true;
    return base != VT_EMPTY && base != VT_NULL && IsScalarVarType(base);
}

} // namespace platform

namespace {

// Makes *dest a copy of *source owning its own BSTR and reference; dest is raw storage.
HRESULT CopyInto(VARIANT* dest, const VARIANT* source) {
    *dest = *source;
    // Only exact types get their own string or reference. A VT_BYREF | VT_BSTR variant keeps the
    // plain member copy and still points at the same storage. Copying by byte length preserves
    // embedded nulls and odd lengths.
    if (source->vt == VT_BSTR && source->bstrVal) {
        dest->bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                              SysStringByteLen(source->bstrVal));
        if (!dest->bstrVal) {
            // Without this, dest would still be typed as a string after a failed copy.
            dest->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    } else if (source->vt == VT_DISPATCH && source->pdispVal) {
        source->pdispVal->AddRef();
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
        source->punkVal->AddRef();
    }
    return S_OK;
}

// The value a VT_BYREF variant points to, as a variant that does not own it.
HRESULT Dereference(const VARIANT* source, VARIANT* value) {
    VARTYPE base = source->vt & ~VT_BYREF;
    if (!source->byref)
        return E_INVALIDARG;
    if (base == VT_VARIANT) {
        // One level of reference to a variant, which may itself refer to a plain value.
        const VARIANT* inner = source->pvarVal;
        // Refusing a second variant reference bounds the recursion below: the inner variant can
        // refer only to a plain value, so the nested call never reaches this branch again.
        if (inner->vt == (VT_BYREF | VT_VARIANT))
            return E_INVALIDARG;
        if (!platform::IsHandledVarType(inner->vt))
            return DISP_E_BADVARTYPE;
        if (inner->vt & VT_BYREF)
            return Dereference(inner, value);
        *value = *inner;
        return S_OK;
    }
    // From here the pointer in the union is read according to base. Strings and interface pointers
    // are taken over as they are, without a copy or AddRef, so value must not be cleared.
    VariantInit(value);
    value->vt = base;
    switch (base) {
    case VT_I1:
        value->cVal = *source->pcVal;
        break;
    case VT_UI1:
        value->bVal = *source->pbVal;
        break;
    case VT_I2:
        value->iVal = *source->piVal;
        break;
    case VT_UI2:
        value->uiVal = *source->puiVal;
        break;
    case VT_I4:
        value->lVal = *source->plVal;
        break;
    case VT_UI4:
        value->ulVal = *source->pulVal;
        break;
    case VT_I8:
        value->llVal = *source->pllVal;
        break;
    case VT_UI8:
        value->ullVal = *source->pullVal;
        break;
    case VT_INT:
        value->intVal = *source->pintVal;
        break;
    case VT_UINT:
        value->uintVal = *source->puintVal;
        break;
    case VT_R4:
        value->fltVal = *source->pfltVal;
        break;
    case VT_R8:
        value->dblVal = *source->pdblVal;
        break;
    case VT_BOOL:
        value->boolVal = *source->pboolVal;
        break;
    case VT_BSTR:
        value->bstrVal = *source->pbstrVal;
        break;
    case VT_ERROR:
        value->scode = *source->pscode;
        break;
    case VT_DISPATCH:
        value->pdispVal = *source->ppdispVal;
        break;
    case VT_UNKNOWN:
        value->punkVal = *source->ppunkVal;
        break;
    case VT_DECIMAL: {
        DECIMAL dec = *source->pdecVal;
        value->decVal = dec;
        // A DECIMAL fills the whole variant and its first field overlaps vt, so the assignment
        // above overwrites the type and it has to be set again.
        value->vt = VT_DECIMAL;
        break;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

} // namespace

namespace platform {

// Yields the plain value behind source, following references where needed. The result borrows any
// string or interface pointer from source, so it is valid only as long as source's is, and a
// caller that wants to keep it must copy it.
HRESULT ReadVariantValue(const VARIANT* source, VARIANT* value) {
    if (!IsHandledVarType(source->vt))
        return DISP_E_BADVARTYPE;
    if (source->vt & VT_BYREF)
        return Dereference(source, value);
    *value = *source;
    return S_OK;
}

} // namespace platform

extern "C" {

void VariantInit(VARIANTARG* variant) {
    if (variant)
        variant->vt = VT_EMPTY;
}

// The variant must have been initialised, since vt decides what is freed. A type that is not
// handled returns an error and leaves the variant unchanged.
HRESULT VariantClear(VARIANTARG* variant) {
    if (!variant)
        return E_INVALIDARG;
    if (!platform::IsHandledVarType(variant->vt))
        return DISP_E_BADVARTYPE;
    switch (variant->vt) {
    case VT_BSTR:
        SysFreeString(variant->bstrVal);
        break;
    case VT_DISPATCH:
        if (variant->pdispVal)
            variant->pdispVal->Release();
        break;
    case VT_UNKNOWN:
        if (variant->punkVal)
            variant->punkVal->Release();
        break;
    // Numbers own nothing, and neither do VT_BYREF variants: what they point to belongs to someone
    // else and is left alone.
    default:
        break;
    }
    variant->vt = VT_EMPTY;
    return S_OK;
}

// Keeps references as references, unlike VariantCopyInd. dest must already be a valid variant
// because its old content is released.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
    if (!dest || !source)
        return E_INVALIDARG;
    // Copying a variant onto itself needs no work.
    if (dest == source)
        return S_OK;
    if (!platform::IsHandledVarType(source->vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    // The copy is finished before dest is touched, so running out of memory leaves dest with its
    // old value.
    HRESULT hr = CopyInto(&copy, source);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest could not be cleared, so the string or reference just acquired must be given back.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

// Stores the value itself where VariantCopy would store the reference. If source is VT_BYREF |
// VT_I4 pointing to 7, dest becomes VT_I4 holding 7. Passing the same variant twice therefore
// resolves it in place and is not skipped.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source) {
    if (!dest || !source)
        return E_INVALIDARG;
    // Borrowed from source and never cleared; only the copy made from it owns anything.
    VARIANT value;
    HRESULT hr = platform::ReadVariantValue(source, &value);
    if (FAILED(hr))
        return hr;
    VARIANT copy;
    hr = CopyInto(&copy, &value);
    if (FAILED(hr))
        return hr;
    // dest may be source itself: the copy owns everything before dest is cleared.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

} // extern "C"
