#include "BridgeValues.h"

#include "DispatchBridge.h"

#include "com/ComPtr.h"
#include "com/TypeLib.h"
#include "com/VariantTypes.h"
#include "win32/CodePage.h"

#include <climits>
#include <cmath>
#include <limits>

namespace bridge {

namespace {

using nlohmann::json;

std::string BstrToUtf8(BSTR text) {
    if (!text)
        return std::string();
    return platform::WideToUtf8(std::u16string(text, SysStringLen(text)));
}

HRESULT PutString(const std::string& utf8, VARIANT* out) {
    std::u16string wide = platform::Utf8ToWide(utf8);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!bstr)
        return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = bstr;
    return S_OK;
}

json NumberJson(double number) {
    if (std::isnan(number))
        return json{{"number", "NaN"}};
    if (std::isinf(number))
        return json{{"number", number > 0 ? "Infinity" : "-Infinity"}};
    return number;
}

} // namespace

HRESULT JsonToVariant(const json& value, const BridgeObjectLookup& lookup, VARIANT* out) {
    switch (value.type()) {
    case json::value_t::null:
        out->vt = VT_NULL;
        return S_OK;
    case json::value_t::boolean:
        out->vt = VT_BOOL;
        out->boolVal = value.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        host::DispatchBridge::NumberToVariant(value.get<double>(), out);
        return S_OK;
    case json::value_t::string:
        return PutString(value.get<std::string>(), out);
    case json::value_t::object: {
        if (value.size() != 1)
            return E_INVALIDARG;
        auto it = value.begin();
        if (it.key() == "undefined" && it.value() == true) {
            out->vt = VT_EMPTY;
            return S_OK;
        }
        if (it.key() == "number" && it.value().is_string()) {
            const std::string& text = it.value().get_ref<const std::string&>();
            const double inf = std::numeric_limits<double>::infinity();
            if (text == "NaN")
                host::DispatchBridge::NumberToVariant(std::numeric_limits<double>::quiet_NaN(), out);
            else if (text == "Infinity")
                host::DispatchBridge::NumberToVariant(inf, out);
            else if (text == "-Infinity")
                host::DispatchBridge::NumberToVariant(-inf, out);
            else
                return E_INVALIDARG;
            return S_OK;
        }
        if (it.key() == "object" && it.value().is_number_integer() && lookup) {
            // An index past int's range names no object (it must not wrap onto one).
            if (it.value().is_number_unsigned()
                    ? it.value().get<unsigned long long>() > static_cast<unsigned long long>(INT_MAX)
                    : (it.value().get<long long>() < 0 || it.value().get<long long>() > INT_MAX))
                return E_INVALIDARG;
            IDispatch* dispatch = lookup(static_cast<int>(it.value().get<long long>()));
            if (!dispatch)
                return E_INVALIDARG;
            out->vt = VT_DISPATCH;
            out->pdispVal = dispatch;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    default:
        return E_INVALIDARG;
    }
}

json VariantToJson(const VARIANT& source) {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(platform::ReadVariantValue(&source, &value)))
        return json{{"undefined", true}};
    switch (value.vt) {
    case VT_EMPTY:
        return json{{"undefined", true}};
    case VT_NULL:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return nullptr;
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE;
    case VT_I1:
        return value.cVal;
    case VT_UI1:
        return value.bVal;
    case VT_I2:
        return value.iVal;
    case VT_UI2:
        return value.uiVal;
    case VT_I4:
    case VT_INT:
        return value.lVal;
    case VT_UI4:
    case VT_UINT:
        return value.ulVal;
    case VT_I8:
        return NumberJson(static_cast<double>(value.llVal));
    case VT_UI8:
        return NumberJson(static_cast<double>(value.ullVal));
    case VT_R4:
        return NumberJson(value.fltVal);
    case VT_R8:
        return NumberJson(value.dblVal);
    case VT_BSTR:
        return BstrToUtf8(value.bstrVal);
    default:
        break;
    }
    VARIANT converted;
    VariantInit(&converted);
    json result = json{{"undefined", true}};
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)))
        result = NumberJson(converted.dblVal);
    else if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
        result = BstrToUtf8(converted.bstrVal);
    VariantClear(&converted);
    return result;
}

std::vector<BridgeMember> ListMembers(IDispatch* dispatch) {
    std::vector<BridgeMember> members;
    UINT count = 0;
    if (!dispatch || FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0)
        return members;
    platform::ComPtr<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put())) || !info)
        return members;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
                continue;
            BridgeMember* member = nullptr;
            for (BridgeMember& known : members)
                if (known.dispid == desc->memid)
                    member = &known;
            if (!member) {
                BSTR name = nullptr;
                UINT names = 0;
                if (SUCCEEDED(info->GetNames(desc->memid, &name, 1, &names)) && names == 1) {
                    members.push_back(BridgeMember{BstrToUtf8(name), desc->memid});
                    member = &members.back();
                }
                SysFreeString(name);
            }
            if (member) {
                member->method |= desc->invkind == INVOKE_FUNC;
                member->get |= desc->invkind == INVOKE_PROPERTYGET;
                member->put |=
                    desc->invkind == INVOKE_PROPERTYPUT || desc->invkind == INVOKE_PROPERTYPUTREF;
            }
            info->ReleaseFuncDesc(desc);
        }
        info->ReleaseTypeAttr(attr);
    }
    return members;
}

json MembersToJson(const std::vector<BridgeMember>& members) {
    json list = json::array();
    for (const BridgeMember& member : members)
        list.push_back(json{{"name", member.name},
                            {"dispid", member.dispid},
                            {"method", member.method},
                            {"get", member.get},
                            {"put", member.put}});
    return list;
}

} // namespace bridge
