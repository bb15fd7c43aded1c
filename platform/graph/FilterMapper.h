// The filter mapper (CLSID_FilterMapper, IFilterMapper): the registry of media filters that a
// graph builder searches for a filter able to take a given media type. The platform serves it
// as a built-in class; its data live in the registry (HKEY_CLASSES_ROOT):
//
//   Filter\{filter}                                  default value: the filter's name
//   CLSID\{filter}                                   default value: the filter's name (written
//                                                    only when the key has none), "Merit": DWORD
//   CLSID\{filter}\Pins\<pin name>                   "Direction" (DWORD, 0 input, 1 output),
//                                                    "IsRendered", "AllowedZero", "AllowedMany"
//                                                    (DWORD 0/1), "ConnectsToFilter" ({clsid}),
//                                                    "ConnectsToPin" (name)
//   CLSID\{filter}\Pins\<pin name>\Types\{major}\{subtype}
//   CLSID\{filter}\Instance\{instance}                default value: the instance's name
//
// UnregisterFilter removes Filter\{filter}, the "Merit" value and the Pins key, and removes
// CLSID\{filter} itself only when nothing else is left in it (the class's own registration
// stays). Each method answers HRESULT_FROM_WIN32 of the registry's error; unregistering what
// was never registered gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
#pragma once

#include "com/ClassObject.h"
#include "graph/FilterInterfaces.h"

SONAVEL_DEFINE_GUID(CLSID_FilterMapper, 0xE436EBB2, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF,
                    0x0B, 0xA7, 0x70);
SONAVEL_DEFINE_GRAPH_IID(IID_IFilterMapper, 0x56A868A3);
SONAVEL_DEFINE_GRAPH_IID(IID_IEnumRegFilters, 0x56A868A4);

// Merit: how readily a graph builder picks a filter.
#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000
#define MERIT_SW_COMPRESSOR 0x100000
#define MERIT_HW_COMPRESSOR 0x100050

// One filter found by EnumMatchingFilters. Each REGFILTER is one task-memory block holding the
// name after the structure; the receiver frees it with CoTaskMemFree.
typedef struct {
    CLSID Clsid;
    LPWSTR Name;
} REGFILTER;

struct IEnumRegFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, REGFILTER** apRegFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumRegFilters** ppEnum) PURE;

protected:
    ~IEnumRegFilters() = default;
};

struct IFilterMapper : public IUnknown {
    STDMETHOD(RegisterFilter)(CLSID clsid, LPCWSTR Name, DWORD dwMerit) PURE;
    STDMETHOD(RegisterFilterInstance)(CLSID clsid, LPCWSTR Name, CLSID* MRId) PURE;
    STDMETHOD(RegisterPin)
    (CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
     CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) PURE;
    STDMETHOD(RegisterPinType)
    (CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) PURE;
    STDMETHOD(UnregisterFilter)(CLSID Filter) PURE;
    STDMETHOD(UnregisterFilterInstance)(CLSID MRId) PURE;
    STDMETHOD(UnregisterPin)(CLSID Filter, LPCWSTR Name) PURE;
    // Filters of at least dwMerit, highest merit first (a filter without a "Merit" value counts
    // as MERIT_NORMAL; equal merits keep the order of the keys). A needed input (output) must be a
    // pin of that direction with a type matching the given major and subtype (GUID_NULL on either
    // side matches anything); bRender asks that the matching input pin be rendered.
    STDMETHOD(EnumMatchingFilters)
    (IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded, CLSID clsInMaj, CLSID clsInSub,
     BOOL bRender, BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) PURE;

protected:
    ~IFilterMapper() = default;
};

namespace platform::graph {

// Registers a filter the platform serves itself, in one call from a static initialiser of
// the filter's own source file: its class for CoCreateInstance (`create`), and its name,
// merit, pins and pin types (`setup`, static data that stays valid for the process), which
// EnumMatchingFilters merges with the filters of the registry (where the registry has the
// same class, the registry's entry holds). A later registration of the same class replaces
// the earlier one. Thread-safe.
void RegisterBuiltinFilter(const AMOVIESETUP_FILTER* setup, BuiltinCreateFn create);
// Removes a built-in filter from the mapper's view (its class stays creatable).
void UnregisterBuiltinFilter(REFCLSID clsid);

// A static registrar: `static platform::graph::BuiltinFilterRegistrar g_registrar(&kSetup,
// Create);`
struct BuiltinFilterRegistrar {
    BuiltinFilterRegistrar(const AMOVIESETUP_FILTER* setup, BuiltinCreateFn create) {
        RegisterBuiltinFilter(setup, create);
    }
};

} // namespace platform::graph
