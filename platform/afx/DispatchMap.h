// Dispatch maps: the table through which a control's IDispatch finds its members by name and
// DISPID, converts the caller's arguments to the declared parameter types and calls the member.
//
//   BEGIN_DISPATCH_MAP(CMyCtrl, COleControl)
//       DISP_FUNCTION(CMyCtrl, "Play", Play, VT_EMPTY, VTS_BSTR VTS_I2)
//       DISP_STOCKFUNC_ABOUTBOX()
//   END_DISPATCH_MAP()
//
// Members without an explicit DISPID get their 1-based position in the map; a base class's
// entries (reached when the derived map has no such member) get MAKELONG(position, depth).
// Parameter types: VTS_BSTR reaches the member as LPCTSTR, a narrow string in the ANSI code
// page owned by the framework for the call; VTS_I2 as short, VTS_I4 as long, VTS_BOOL as BOOL,
// VTS_R8 as double, VTS_VARIANT as const VARIANT*. Results: VT_EMPTY (void), VT_I2 (short),
// VT_I4 (long), VT_BOOL (BOOL), VT_R8 (double), VT_BSTR (a BSTR the member allocates).
#pragma once

#include "com/Dispatch.h"

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

class COleControl;

#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"

// One argument as the member receives it: the converted value, and for VTS_BSTR its narrow
// form.
struct AFX_DISPARG {
    VARIANT value;
    std::string narrow;
};

// Calls the member with converted arguments (in parameter order) and stores its result.
typedef void (*AFX_DISPTHUNK)(COleControl* target, AFX_DISPARG* args, VARIANT* result);

struct AFX_DISPMAP_ENTRY {
    const char* lpszName;   // the external name; null ends the map
    long lDispID;           // DISPID_UNKNOWN: by position
    const char* lpszParams; // VTS_ string
    VARTYPE vt;             // result type
    AFX_DISPTHUNK pfn;
};

struct AFX_DISPMAP {
    const AFX_DISPMAP* (*pfnGetBaseMap)();
    const AFX_DISPMAP_ENTRY* lpEntries;
};

namespace platform::afx {

template <class T> struct DispArg;
template <> struct DispArg<short> {
    static short Get(AFX_DISPARG& a) { return a.value.iVal; }
};
template <> struct DispArg<long> {
    static long Get(AFX_DISPARG& a) { return a.value.lVal; }
};
template <> struct DispArg<int> {
    static int Get(AFX_DISPARG& a) {
        return a.value.vt == VT_BOOL ? (a.value.boolVal ? TRUE : FALSE) : a.value.lVal;
    }
};
template <> struct DispArg<double> {
    static double Get(AFX_DISPARG& a) { return a.value.dblVal; }
};
template <> struct DispArg<float> {
    static float Get(AFX_DISPARG& a) { return a.value.fltVal; }
};
template <> struct DispArg<const char*> {
    static const char* Get(AFX_DISPARG& a) { return a.narrow.c_str(); }
};
template <> struct DispArg<const VARIANT*> {
    static const VARIANT* Get(AFX_DISPARG& a) { return &a.value; }
};
template <> struct DispArg<const VARIANT&> {
    static const VARIANT& Get(AFX_DISPARG& a) { return a.value; }
};

template <class R> struct DispResult;
template <> struct DispResult<short> {
    static void Set(VARIANT* v, short r) {
        v->vt = VT_I2;
        v->iVal = r;
    }
};
template <> struct DispResult<long> {
    static void Set(VARIANT* v, long r) {
        v->vt = VT_I4;
        v->lVal = static_cast<LONG>(r);
    }
};
// BOOL and LONG are one type; the declared result type tells them apart (see FinishResult).
template <> struct DispResult<int> {
    static void Set(VARIANT* v, int r) {
        v->vt = VT_I4;
        v->lVal = r;
    }
};
template <> struct DispResult<double> {
    static void Set(VARIANT* v, double r) {
        v->vt = VT_R8;
        v->dblVal = r;
    }
};
template <> struct DispResult<BSTR> {
    static void Set(VARIANT* v, BSTR r) {
        v->vt = VT_BSTR;
        v->bstrVal = r;
    }
};

template <class M> struct DispMember;
template <class T, class R, class... A> struct DispMember<R (T::*)(A...)> {
    typedef T Class;
    typedef R Result;
    static constexpr size_t kArity = sizeof...(A);
    template <R (T::*PM)(A...), size_t... I>
    static void Call(T* target, AFX_DISPARG* args, VARIANT* result, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (target->*PM)(DispArg<A>::Get(args[I])...);
            (void)result;
        } else {
            R r = (target->*PM)(DispArg<A>::Get(args[I])...);
            DispResult<R>::Set(result, r);
        }
    }
};

template <auto PM> struct DispThunk {
    typedef DispMember<decltype(PM)> Traits;
    static void Call(COleControl* target, AFX_DISPARG* args, VARIANT* result) {
        Traits::template Call<PM>(static_cast<typename Traits::Class*>(target), args, result,
                                  std::make_index_sequence<Traits::kArity>{});
    }
};

constexpr size_t ParamCount(const char* vts) {
    size_t n = 0;
    while (vts[n])
        ++n;
    return n;
}

// The thunk of a member, checked at compile time against the declared parameter count.
template <auto PM, size_t kParams> constexpr AFX_DISPTHUNK MakeDispThunk() {
    static_assert(DispMember<decltype(PM)>::kArity == kParams,
                  "the VTS_ list does not match the member's parameters");
    return &DispThunk<PM>::Call;
}

// The entry of `map` (or of its base maps) with that DISPID, or null.
const AFX_DISPMAP_ENTRY* FindDispEntry(const AFX_DISPMAP* map, DISPID dispid);
// The DISPID of the member named `name` (compared without regard to case), or DISPID_UNKNOWN.
DISPID FindDispID(const AFX_DISPMAP* map, const char* name);

// IDispatch::Invoke over a map: checks the flags and the argument count, converts each
// argument (rgvarg holds them last first) and calls the member on `target`. A conversion that
// fails returns its error (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, ...) with *puArgErr the
// argument's index in rgvarg, and the member does not run. A CException thrown by the member
// becomes DISP_E_EXCEPTION with *pExcepInfo filled (the exception is deleted).
HRESULT InvokeFromMap(const AFX_DISPMAP* map, COleControl* target, DISPID dispid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

} // namespace platform::afx

#define DECLARE_DISPATCH_MAP()                                                                     \
public:                                                                                            \
    static const AFX_DISPMAP* GetThisDispatchMap();                                                \
    const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                                    \
    const AFX_DISPMAP* theClass::GetDispatchMap() const {                                          \
        return GetThisDispatchMap();                                                               \
    }                                                                                              \
    const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                            \
        typedef theClass ThisClass;                                                                \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_DISPMAP_ENTRY entries[] = {

#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)         \
    {szExternalName, dispid, vtsParams, vtRetVal,                                                  \
     ::platform::afx::MakeDispThunk<&theClass::pfnMember,                                          \
                                    ::platform::afx::ParamCount(vtsParams)>()},

#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams)                    \
    DISP_FUNCTION_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnMember, vtRetVal, vtsParams)

// The stock AboutBox method (DISPID_ABOUTBOX) of the class whose map this is.
#define DISP_STOCKFUNC_ABOUTBOX()                                                                  \
    DISP_FUNCTION_ID(ThisClass, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)

#define END_DISPATCH_MAP()                                                                         \
    { nullptr, 0, nullptr, 0, nullptr }                                                            \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_DISPMAP map = {&TheBaseClass::GetThisDispatchMap, entries};                   \
    return &map;                                                                                   \
    }
