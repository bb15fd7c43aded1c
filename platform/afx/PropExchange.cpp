// Property exchanges over a stream and over a property bag.
//
// Stream format, in exchange order, little-endian: VT_I2 and VT_BOOL 2 bytes, VT_I4, VT_UI4 and
// VT_R4 4 bytes, VT_R8 8 bytes, VT_BSTR a 4-byte byte count and the ANSI bytes.
#include "afx/PropExchange.h"

#include "com/ComPtr.h"
#include "com/ScopedVariant.h"
#include "win32/CodePage.h"

#include <cstring>
#include <string>

BOOL CPropExchange::ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert) {
    if (m_bLoading) {
        ULONG value = dwVersionDefault;
        BOOL ok = ExchangeProp("_Version", VT_UI4, &value, &dwVersionDefault);
        dwVersionLoaded = value;
        m_dwVersion = value;
        return ok;
    }
    ULONG value = bConvert ? dwVersionDefault : dwVersionLoaded;
    m_dwVersion = value;
    return ExchangeProp("_Version", VT_UI4, &value);
}

BOOL PX_Short(CPropExchange* pPX, LPCTSTR name, short& value, short def) {
    return pPX->ExchangeProp(name, VT_I2, &value, &def);
}
BOOL PX_Long(CPropExchange* pPX, LPCTSTR name, LONG& value, LONG def) {
    return pPX->ExchangeProp(name, VT_I4, &value, &def);
}
BOOL PX_ULong(CPropExchange* pPX, LPCTSTR name, ULONG& value, ULONG def) {
    return pPX->ExchangeProp(name, VT_UI4, &value, &def);
}
BOOL PX_Bool(CPropExchange* pPX, LPCTSTR name, BOOL& value, BOOL def) {
    return pPX->ExchangeProp(name, VT_BOOL, &value, &def);
}
BOOL PX_Double(CPropExchange* pPX, LPCTSTR name, double& value, double def) {
    return pPX->ExchangeProp(name, VT_R8, &value, &def);
}
BOOL PX_String(CPropExchange* pPX, LPCTSTR name, CString& value, const CString& def) {
    return pPX->ExchangeProp(name, VT_BSTR, &value, &def);
}

namespace platform::afx {
namespace {

size_t FixedSize(VARTYPE vt) {
    switch (vt) {
    case VT_I2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
        return 4;
    case VT_R8:
        return 8;
    default:
        return 0;
    }
}

void CopyDefault(VARTYPE vt, void* prop, const void* def) {
    if (!def)
        return;
    if (vt == VT_BSTR)
        *static_cast<CString*>(prop) = *static_cast<const CString*>(def);
    else
        std::memcpy(prop, def, vt == VT_BOOL ? sizeof(BOOL) : FixedSize(vt));
}

// The property as a VARIANT (saving) and back (loading).
HRESULT ToVariant(VARTYPE vt, const void* prop, VARIANT* v) {
    VariantInit(v);
    v->vt = vt;
    switch (vt) {
    case VT_I2:
        v->iVal = *static_cast<const short*>(prop);
        return S_OK;
    case VT_I4:
        v->lVal = *static_cast<const LONG*>(prop);
        return S_OK;
    case VT_UI4:
        v->ulVal = *static_cast<const ULONG*>(prop);
        return S_OK;
    case VT_BOOL:
        v->boolVal = *static_cast<const BOOL*>(prop) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_R4:
        v->fltVal = *static_cast<const float*>(prop);
        return S_OK;
    case VT_R8:
        v->dblVal = *static_cast<const double*>(prop);
        return S_OK;
    case VT_BSTR: {
        std::u16string wide = AnsiToWide(static_cast<LPCTSTR>(*static_cast<const CString*>(prop)));
        v->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return v->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    default:
        v->vt = VT_EMPTY;
        return DISP_E_BADVARTYPE;
    }
}

void FromVariant(VARTYPE vt, const VARIANT* v, void* prop) {
    switch (vt) {
    case VT_I2:
        *static_cast<short*>(prop) = v->iVal;
        break;
    case VT_I4:
        *static_cast<LONG*>(prop) = v->lVal;
        break;
    case VT_UI4:
        *static_cast<ULONG*>(prop) = v->ulVal;
        break;
    case VT_BOOL:
        *static_cast<BOOL*>(prop) = v->boolVal ? TRUE : FALSE;
        break;
    case VT_R4:
        *static_cast<float*>(prop) = v->fltVal;
        break;
    case VT_R8:
        *static_cast<double*>(prop) = v->dblVal;
        break;
    case VT_BSTR:
        *static_cast<CString*>(prop) =
            WideToAnsi(std::u16string(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal)))
                .c_str();
        break;
    default:
        break;
    }
}

class StreamPropExchange final : public CPropExchange {
public:
    StreamPropExchange(IStream* stream, BOOL loading) : CPropExchange(loading), m_stream(stream) {}

    BOOL ExchangeProp(LPCTSTR, VARTYPE vt, void* prop, const void* def) override {
        BOOL ok = m_bLoading ? Load(vt, prop) : Save(vt, prop);
        if (!ok) {
            m_bFailed = TRUE;
            if (m_bLoading)
                CopyDefault(vt, prop, def);
        }
        return ok;
    }

private:
    bool ReadExact(void* buffer, ULONG size) {
        ULONG got = 0;
        return SUCCEEDED(m_stream->Read(buffer, size, &got)) && got == size;
    }
    bool WriteExact(const void* buffer, ULONG size) {
        ULONG put = 0;
        return SUCCEEDED(m_stream->Write(buffer, size, &put)) && put == size;
    }

    BOOL Load(VARTYPE vt, void* prop) {
        if (vt == VT_BSTR) {
            ULONG length = 0;
            if (!ReadExact(&length, sizeof(length)))
                return FALSE;
            std::string bytes;
            try {
                bytes.resize(length);
            } catch (const std::exception&) {
                return FALSE;
            }
            if (length && !ReadExact(bytes.data(), length))
                return FALSE;
            *static_cast<CString*>(prop) = bytes.c_str();
            return TRUE;
        }
        size_t size = FixedSize(vt);
        if (size == 0)
            return FALSE;
        BYTE buffer[8] = {};
        if (!ReadExact(buffer, static_cast<ULONG>(size)))
            return FALSE;
        if (vt == VT_BOOL) {
            SHORT flag;
            std::memcpy(&flag, buffer, sizeof(flag));
            *static_cast<BOOL*>(prop) = flag ? TRUE : FALSE;
        } else {
            std::memcpy(prop, buffer, size);
        }
        return TRUE;
    }

    BOOL Save(VARTYPE vt, const void* prop) {
        if (vt == VT_BSTR) {
            const CString& text = *static_cast<const CString*>(prop);
            ULONG length = static_cast<ULONG>(text.GetLength());
            return WriteExact(&length, sizeof(length)) &&
                   (length == 0 || WriteExact(static_cast<LPCTSTR>(text), length));
        }
        if (vt == VT_BOOL) {
            SHORT flag = *static_cast<const BOOL*>(prop) ? VARIANT_TRUE : VARIANT_FALSE;
            return WriteExact(&flag, sizeof(flag));
        }
        size_t size = FixedSize(vt);
        return size && WriteExact(prop, static_cast<ULONG>(size));
    }

    platform::ComPtr<IStream> m_stream;
};

class BagPropExchange final : public CPropExchange {
public:
    BagPropExchange(IPropertyBag* bag, IErrorLog* log, BOOL loading)
        : CPropExchange(loading), m_bag(bag), m_log(log) {}

    BOOL ExchangeProp(LPCTSTR name, VARTYPE vt, void* prop, const void* def) override {
        std::u16string wideName = AnsiToWide(name);
        platform::ScopedVariant v;
        if (m_bLoading) {
            v->vt = vt;
            HRESULT hr = m_bag->Read(wideName.c_str(), v.Get(), m_log.Get());
            if (SUCCEEDED(hr) && v->vt != vt)
                hr = VariantChangeType(v.Get(), v.Get(), 0, vt);
            BOOL ok = SUCCEEDED(hr);
            if (ok)
                FromVariant(vt, v.Get(), prop);
            else
                CopyDefault(vt, prop, def);
            if (!ok)
                m_bFailed = TRUE;
            return ok;
        }
        HRESULT hr = ToVariant(vt, prop, v.Get());
        if (SUCCEEDED(hr))
            hr = m_bag->Write(wideName.c_str(), v.Get());
        if (FAILED(hr))
            m_bFailed = TRUE;
        return SUCCEEDED(hr);
    }

private:
    platform::ComPtr<IPropertyBag> m_bag;
    platform::ComPtr<IErrorLog> m_log;
};

} // namespace

std::unique_ptr<CPropExchange> MakeStreamPropExchange(IStream* stream, BOOL loading) {
    return std::make_unique<StreamPropExchange>(stream, loading);
}

std::unique_ptr<CPropExchange> MakeBagPropExchange(IPropertyBag* bag, IErrorLog* log,
                                                   BOOL loading) {
    return std::make_unique<BagPropExchange>(bag, log, loading);
}

} // namespace platform::afx
