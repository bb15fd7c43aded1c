// Which VARTYPEs the platform's variant calls handle (shared by the copy and the conversion).
#pragma once

#include "com/Variant.h"

namespace platform {

// A plain value type held directly in a VARIANT: empty, null, numbers, BOOL, BSTR, error,
// DECIMAL and the two interface pointers. Arrays, records, CY and DATE are not among them.
bool IsScalarVarType(VARTYPE vt);

// A type a VARIANT may carry here: a scalar type, or VT_BYREF with a scalar type other than
// empty and null, or VT_BYREF | VT_VARIANT.
bool IsHandledVarType(VARTYPE vt);

// The value a variant stands for, read through VT_BYREF (and a referenced VARIANT); *value does
// not own what it holds. DISP_E_BADVARTYPE for a type not handled, E_INVALIDARG for a null or
// doubly indirect reference.
HRESULT ReadVariantValue(const VARIANT* source, VARIANT* value);

} // namespace platform
