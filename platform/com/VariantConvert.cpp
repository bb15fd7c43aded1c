// VariantChangeType(Ex): conversions between the plain automation types.
#include "com/Dispatch.h"
#include "com/ScopedVariant.h"
#include "com/Variant.h"
#include "com/VariantTypes.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

// A number on its way between two types: integers keep their exact value.
struct Number {
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    LONGLONG s = 0;
    ULONGLONG u = 0;
    double d = 0;
    int digits = 15; // significant digits when written as text (7 for a VT_R4 source)
};

Number FromSigned(LONGLONG v) {
    Number n;
    n.s = v;
    return n;
}

Number FromUnsigned(ULONGLONG v) {
    Number n;
    n.kind = Number::Unsigned;
    n.u = v;
    return n;
}

Number FromReal(double v, int digits = 15) {
    Number n;
    n.kind = Number::Real;
    n.d = v;
    n.digits = digits;
    return n;
}

double ToDouble(const Number& n) {
    switch (n.kind) {
    case Number::Signed:
        return static_cast<double>(n.s);
    case Number::Unsigned:
        return static_cast<double>(n.u);
    default:
        return n.d;
    }
}

bool IsZero(const Number& n) {
    switch (n.kind) {
    case Number::Signed:
        return n.s == 0;
    case Number::Unsigned:
        return n.u == 0;
    default:
        return n.d == 0;
    }
}

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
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
        return true;
    default:
        return false;
    }
}

bool IsNumericSource(VARTYPE vt) {
    return IsIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL || vt == VT_EMPTY;
}

// The value of a numeric, boolean or empty variant.
Number NumberOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1:
        return FromSigned(v.cVal);
    case VT_UI1:
        return FromSigned(v.bVal);
    case VT_I2:
        return FromSigned(v.iVal);
    case VT_UI2:
        return FromSigned(v.uiVal);
    case VT_I4:
        return FromSigned(v.lVal);
    case VT_UI4:
        return FromSigned(v.ulVal);
    case VT_I8:
        return FromSigned(v.llVal);
    case VT_UI8:
        return FromUnsigned(v.ullVal);
    case VT_INT:
        return FromSigned(v.intVal);
    case VT_UINT:
        return FromSigned(v.uintVal);
    case VT_R4:
        return FromReal(v.fltVal, 7);
    case VT_R8:
        return FromReal(v.dblVal);
    case VT_BOOL:
        return FromSigned(v.boolVal);
    default:
        return FromSigned(0);
    }
}

struct IntegerRange {
    LONGLONG min;
    ULONGLONG max;
};

IntegerRange RangeOf(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
        return {-128, 127};
    case VT_UI1:
        return {0, 255};
    case VT_I2:
        return {-32768, 32767};
    case VT_UI2:
        return {0, 65535};
    case VT_I4:
    case VT_INT:
        return {-2147483647LL - 1, 2147483647ULL};
    case VT_UI4:
    case VT_UINT:
        return {0, 4294967295ULL};
    case VT_I8:
        return {-9223372036854775807LL - 1, 9223372036854775807ULL};
    default:
        return {0, 18446744073709551615ULL};
    }
}

// Stores an integer value in an integer-typed variant; DISP_E_OVERFLOW when it does not fit.
// Reals round to the nearest integer, halves to the even one.
HRESULT StoreInteger(const Number& n, VARTYPE vt, VARIANT* out) {
    IntegerRange range = RangeOf(vt);
    bool negative;
    LONGLONG s = 0;
    ULONGLONG u = 0;
    switch (n.kind) {
    case Number::Signed:
        negative = n.s < 0;
        if (negative ? n.s < range.min : static_cast<ULONGLONG>(n.s) > range.max)
            return DISP_E_OVERFLOW;
        s = n.s;
        u = static_cast<ULONGLONG>(n.s);
        break;
    case Number::Unsigned:
        negative = false;
        if (n.u > range.max)
            return DISP_E_OVERFLOW;
        u = n.u;
        break;
    default: {
        double r = std::nearbyint(n.d);
        // (double)max + 1 is the exclusive upper bound even where max itself is not exact.
        if (std::isnan(r) || r < static_cast<double>(range.min) ||
            r >= static_cast<double>(range.max) + 1.0)
            return DISP_E_OVERFLOW;
        negative = r < 0;
        if (negative)
            s = static_cast<LONGLONG>(r);
        else
            u = static_cast<ULONGLONG>(r);
        break;
    }
    }
    VariantInit(out);
    out->vt = vt;
    switch (vt) {
    case VT_I1:
        out->cVal = static_cast<CHAR>(negative ? s : static_cast<LONGLONG>(u));
        break;
    case VT_UI1:
        out->bVal = static_cast<BYTE>(u);
        break;
    case VT_I2:
        out->iVal = static_cast<SHORT>(negative ? s : static_cast<LONGLONG>(u));
        break;
    case VT_UI2:
        out->uiVal = static_cast<USHORT>(u);
        break;
    case VT_I4:
        out->lVal = static_cast<LONG>(negative ? s : static_cast<LONGLONG>(u));
        break;
    case VT_INT:
        out->intVal = static_cast<INT>(negative ? s : static_cast<LONGLONG>(u));
        break;
    case VT_UI4:
        out->ulVal = static_cast<ULONG>(u);
        break;
    case VT_UINT:
        out->uintVal = static_cast<UINT>(u);
        break;
    case VT_I8:
        out->llVal = negative ? s : static_cast<LONGLONG>(u);
        break;
    default:
        out->ullVal = u;
        break;
    }
    return S_OK;
}

HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
    if (IsIntegerType(vt))
        return StoreInteger(n, vt, out);
    switch (vt) {
    case VT_BOOL:
        VariantInit(out);
        out->vt = VT_BOOL;
        out->boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    case VT_R8:
        VariantInit(out);
        out->vt = VT_R8;
        out->dblVal = ToDouble(n);
        return S_OK;
    case VT_R4: {
        double d = ToDouble(n);
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        VariantInit(out);
        out->vt = VT_R4;
        out->fltVal = static_cast<FLOAT>(d);
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT StoreText(const std::string& ascii, VARIANT* out) {
    std::u16string wide(ascii.begin(), ascii.end());
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!bstr)
        return E_OUTOFMEMORY;
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = bstr;
    return S_OK;
}

// Decimal text of a number: integers in full, reals with up to 15 (VT_R4: 7) significant
// digits, in exponent form ("1E+20") when that is shorter.
std::string FormatNumber(const Number& n) {
    char buffer[64];
    std::to_chars_result r;
    switch (n.kind) {
    case Number::Signed:
        r = std::to_chars(buffer, buffer + sizeof buffer, n.s);
        break;
    case Number::Unsigned:
        r = std::to_chars(buffer, buffer + sizeof buffer, n.u);
        break;
    default:
        if (n.d == 0)
            return "0"; // also for -0
        r = std::to_chars(buffer, buffer + sizeof buffer, n.d, std::chars_format::general,
                          n.digits);
        break;
    }
    std::string text(buffer, r.ptr);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool IsBlank(OLECHAR c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of a BSTR without leading and trailing blanks, as ASCII; false when it holds a
// character outside ASCII (no number or keyword contains one).
bool TrimmedAscii(BSTR text, std::string* out) {
    UINT length = SysStringLen(text);
    UINT begin = 0, end = length;
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    out->clear();
    for (UINT i = begin; i < end; ++i) {
        if (text[i] == 0 || text[i] > 0x7F)
            return false;
        out->push_back(static_cast<char>(text[i]));
    }
    return true;
}

locale_t ClassicLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Reads a number written as [sign] digits [. digits] [e [sign] digits].
HRESULT ParseNumber(BSTR text, Number* n) {
    std::string s;
    if (!TrimmedAscii(text, &s) || s.empty())
        return DISP_E_TYPEMISMATCH;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    size_t digitsStart = i;
    size_t mantissaDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++mantissaDigits;
    size_t integerEnd = i;
    bool integral = true;
    if (i < s.size() && s[i] == '.') {
        integral = false;
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return DISP_E_TYPEMISMATCH;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentStart = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == exponentStart)
            return DISP_E_TYPEMISMATCH;
    }
    if (i != s.size())
        return DISP_E_TYPEMISMATCH;

    if (integral) {
        ULONGLONG magnitude = 0;
        auto r = std::from_chars(s.data() + digitsStart, s.data() + integerEnd, magnitude);
        if (r.ec == std::errc()) {
            if (!negative) {
                *n = magnitude <= 9223372036854775807ULL
                         ? FromSigned(static_cast<LONGLONG>(magnitude))
                         : FromUnsigned(magnitude);
                return S_OK;
            }
            if (magnitude <= 9223372036854775808ULL) {
                *n = FromSigned(static_cast<LONGLONG>(0 - magnitude));
                return S_OK;
            }
        }
        // Beyond 64 bits: read as a real below.
    }
    errno = 0;
    double d = strtod_l(s.c_str(), nullptr, ClassicLocale());
    if (errno == ERANGE && std::fabs(d) > 1)
        return DISP_E_OVERFLOW;
    *n = FromReal(d);
    return S_OK;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return i == a.size() && !b[i];
}

HRESULT BoolFromText(BSTR text, VARIANT* out) {
    std::string s;
    if (TrimmedAscii(text, &s) &&
        (EqualsIgnoringCase(s, "true") || EqualsIgnoringCase(s, "false"))) {
        VariantInit(out);
        out->vt = VT_BOOL;
        out->boolVal = EqualsIgnoringCase(s, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    Number n;
    HRESULT hr = ParseNumber(text, &n);
    if (FAILED(hr))
        return hr;
    return StoreNumber(n, VT_BOOL, out);
}

HRESULT StoreInterface(IUnknown* source, REFIID iid, VARTYPE vt, VARIANT* out) {
    void* pointer = nullptr;
    if (source && FAILED(source->QueryInterface(iid, &pointer)))
        return DISP_E_TYPEMISMATCH;
    VariantInit(out);
    out->vt = vt;
    if (vt == VT_DISPATCH)
        out->pdispVal = static_cast<IDispatch*>(pointer);
    else
        out->punkVal = static_cast<IUnknown*>(pointer);
    return S_OK;
}

// The longest chain of value properties followed (an object whose value is itself).
constexpr int kMaxValueDepth = 8;

// Converts a value that is not VT_BYREF; on success *out (raw storage) owns the result.
HRESULT Convert(const VARIANT& value, VARTYPE vt, USHORT flags, LCID lcid, VARIANT* out,
                int depth) {
    VARTYPE from = value.vt;
    if (!platform::IsScalarVarType(vt))
        return (vt & VT_BYREF) ? E_INVALIDARG : DISP_E_BADVARTYPE;
    if (from == vt) {
        VariantInit(out);
        return VariantCopy(out, &value);
    }
    if (from == VT_DECIMAL || vt == VT_DECIMAL)
        return DISP_E_BADVARTYPE;

    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (from == VT_EMPTY)
            return StoreInterface(nullptr, IID_IUnknown, vt, out);
        if (from == VT_DISPATCH || from == VT_UNKNOWN) {
            IUnknown* object =
                from == VT_DISPATCH ? static_cast<IUnknown*>(value.pdispVal) : value.punkVal;
            return StoreInterface(object, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, vt,
                                  out);
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (from == VT_DISPATCH) {
        // An object converts through its value property.
        if ((flags & VARIANT_NOVALUEPROP) || !value.pdispVal || depth >= kMaxValueDepth)
            return DISP_E_TYPEMISMATCH;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        platform::ScopedVariant result;
        HRESULT hr = value.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET,
                                            &none, result.Get(), nullptr, nullptr);
        if (FAILED(hr))
            return DISP_E_TYPEMISMATCH;
        VARIANT plain;
        hr = platform::ReadVariantValue(result.Get(), &plain);
        if (SUCCEEDED(hr))
            hr = Convert(plain, vt, flags, lcid, out, depth + 1);
        return hr;
    }
    if (from == VT_UNKNOWN || from == VT_NULL || vt == VT_NULL || from == VT_ERROR ||
        vt == VT_ERROR || vt == VT_EMPTY)
        return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        if (from == VT_EMPTY)
            return StoreText("", out);
        if (from == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)))
            return StoreText(value.boolVal ? "True" : "False", out);
        return StoreText(FormatNumber(NumberOf(value)), out);
    }
    if (from == VT_BSTR) {
        if (vt == VT_BOOL)
            return BoolFromText(value.bstrVal, out);
        Number n;
        HRESULT hr = ParseNumber(value.bstrVal, &n);
        if (FAILED(hr))
            return hr;
        return StoreNumber(n, vt, out);
    }
    if (IsNumericSource(from))
        return StoreNumber(NumberOf(value), vt, out);
    return DISP_E_TYPEMISMATCH;
}

} // namespace

extern "C" {

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* source, LCID lcid, USHORT flags,
                            VARTYPE vt) {
    if (!dest || !source)
        return E_INVALIDARG;
    VARIANT value;
    HRESULT hr = platform::ReadVariantValue(source, &value);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    hr = Convert(value, vt, flags, lcid, &result, 0);
    if (FAILED(hr))
        return hr;
    // dest may be source: the result owns its own copy before dest is cleared.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, source, LOCALE_USER_DEFAULT, flags, vt);
}

} // extern "C"
