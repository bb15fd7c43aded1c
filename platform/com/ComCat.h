// Component categories: the standard category manager, a built-in class that serves
// ICatRegister and ICatInformation over the registry, where categories are kept as Windows
// keeps them:
//   HKEY_CLASSES_ROOT\Component Categories\{catid}   values named by the hex LCID ("409")
//                                                     holding the description
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}   (empty keys)
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Required Categories\{catid}
// Managers may be used from any thread.
#pragma once

#include "com/ClassObject.h"
#include "com/Unknwn.h"

SONAVEL_DEFINE_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IEnumGUID, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IEnumCATEGORYINFO, 0x0002E011, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_ICatInformation, 0x0002E013, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
#define IID_IEnumCATID IID_IEnumGUID
#define IID_IEnumCLSID IID_IEnumGUID

SONAVEL_DEFINE_GUID(CATID_SafeForScripting, 0x7DD95801, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA,
                    0x00, 0x6C, 0x42, 0xC4);
SONAVEL_DEFINE_GUID(CATID_SafeForInitializing, 0x7DD95802, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA,
                    0x00, 0x6C, 0x42, 0xC4);

#define CAT_E_CATIDNOEXIST ((HRESULT)0x80040160L)
#define CAT_E_NODESCRIPTION ((HRESULT)0x80040161L)

typedef struct tagCATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
} CATEGORYINFO, *LPCATEGORYINFO;

// Enumerators hand out copies; Next returns S_FALSE when fewer than asked remain (the count
// fetched may be null only when one is asked for).
struct IEnumGUID : public IUnknown {
    STDMETHOD(Next)(ULONG count, GUID* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumGUID** copy) PURE;

protected:
    ~IEnumGUID() = default;
};
typedef IEnumGUID IEnumCATID;
typedef IEnumGUID IEnumCLSID;

struct IEnumCATEGORYINFO : public IUnknown {
    STDMETHOD(Next)(ULONG count, CATEGORYINFO* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumCATEGORYINFO** copy) PURE;

protected:
    ~IEnumCATEGORYINFO() = default;
};

struct ICatRegister : public IUnknown {
    // Adds or replaces each category's description in its locale.
    STDMETHOD(RegisterCategories)(ULONG count, CATEGORYINFO categories[]) PURE;
    // Removes the categories with all their descriptions.
    STDMETHOD(UnRegisterCategories)(ULONG count, CATID catids[]) PURE;
    STDMETHOD(RegisterClassImplCategories)(REFCLSID clsid, ULONG count, CATID catids[]) PURE;
    STDMETHOD(UnRegisterClassImplCategories)(REFCLSID clsid, ULONG count, CATID catids[]) PURE;
    STDMETHOD(RegisterClassReqCategories)(REFCLSID clsid, ULONG count, CATID catids[]) PURE;
    STDMETHOD(UnRegisterClassReqCategories)(REFCLSID clsid, ULONG count, CATID catids[]) PURE;

protected:
    ~ICatRegister() = default;
};

struct ICatInformation : public IUnknown {
    // Every registered category, described in the locale asked for when it has one (else in
    // the same language, else in whatever locale it has).
    STDMETHOD(EnumCategories)(LCID lcid, IEnumCATEGORYINFO** categories) PURE;
    // The description in task memory; CAT_E_CATIDNOEXIST, CAT_E_NODESCRIPTION.
    STDMETHOD(GetCategoryDesc)(REFCATID catid, LCID lcid, LPWSTR* description) PURE;
    // Classes implementing all of `implemented` whose required categories are all among
    // `required`; a count of (ULONG)-1 leaves that side unchecked.
    STDMETHOD(EnumClassesOfCategories)
    (ULONG implementedCount, const CATID implemented[], ULONG requiredCount, const CATID required[],
     IEnumGUID** classes) PURE;
    // S_OK when the class matches as above, S_FALSE when not.
    STDMETHOD(IsClassOfCategories)
    (REFCLSID clsid, ULONG implementedCount, const CATID implemented[], ULONG requiredCount,
     const CATID required[]) PURE;
    STDMETHOD(EnumImplCategoriesOfClass)(REFCLSID clsid, IEnumGUID** catids) PURE;
    STDMETHOD(EnumReqCategoriesOfClass)(REFCLSID clsid, IEnumGUID** catids) PURE;

protected:
    ~ICatInformation() = default;
};

namespace platform::testing {
// While set, creating the category manager fails with E_OUTOFMEMORY, as when the machine
// cannot make one.
void FailCategoryManagerCreation(bool fail);
} // namespace platform::testing
