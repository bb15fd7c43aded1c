// Property exchange: one DoPropExchange routine of a control both saves and loads its
// persistent properties, through a CPropExchange that either writes each property (saving) or
// reads it back, taking the default when it is missing (loading). The exchanges over a stream
// keep the properties in the order they are exchanged; those over a property bag by name.
#pragma once

#include "afx/String.h"
#include "com/Variant.h"
#include "hosting/ObjIdl.h"
#include "hosting/PropertyBag.h"

#include <memory>

class CPropExchange {
public:
    virtual ~CPropExchange() = default;

    BOOL IsLoading() const { return m_bLoading; }
    // The version that was loaded (loading) or is being saved.
    DWORD GetVersion() const { return m_dwVersion; }

    // Exchanges the "_Version" value: loading reads it into dwVersionLoaded (the default when
    // it is missing); saving writes dwVersionDefault when bConvert, else dwVersionLoaded.
    virtual BOOL ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert);

    // Exchanges one property held at pvProp as type vtProp: VT_I2 (short), VT_I4 (LONG),
    // VT_UI4 (ULONG), VT_BOOL (BOOL), VT_R4 (float), VT_R8 (double) or VT_BSTR (CString).
    // Loading falls back to *pvDefault (when given) and returns FALSE for a property that
    // could not be read.
    virtual BOOL ExchangeProp(LPCTSTR pszPropName, VARTYPE vtProp, void* pvProp,
                              const void* pvDefault = nullptr) = 0;

    // Whether every property exchanged so far was written or read.
    BOOL Succeeded() const { return !m_bFailed; }

protected:
    explicit CPropExchange(BOOL loading) : m_bLoading(loading) {}
    BOOL m_bLoading;
    DWORD m_dwVersion = 0;
    BOOL m_bFailed = FALSE;
};

BOOL PX_Short(CPropExchange* pPX, LPCTSTR pszPropName, short& sValue, short sDefault);
BOOL PX_Long(CPropExchange* pPX, LPCTSTR pszPropName, LONG& lValue, LONG lDefault);
BOOL PX_ULong(CPropExchange* pPX, LPCTSTR pszPropName, ULONG& ulValue, ULONG ulDefault);
BOOL PX_Bool(CPropExchange* pPX, LPCTSTR pszPropName, BOOL& bValue, BOOL bDefault);
BOOL PX_Double(CPropExchange* pPX, LPCTSTR pszPropName, double& dValue, double dDefault);
BOOL PX_String(CPropExchange* pPX, LPCTSTR pszPropName, CString& strValue,
               const CString& strDefault);

namespace platform::afx {
// Exchanges over a stream (its current position on) and over a property bag (saving writes
// every property, default or not); the objects keep a reference on the stream, bag and log for
// their life.
std::unique_ptr<CPropExchange> MakeStreamPropExchange(IStream* stream, BOOL loading);
std::unique_ptr<CPropExchange> MakeBagPropExchange(IPropertyBag* bag, IErrorLog* log, BOOL loading);
} // namespace platform::afx
