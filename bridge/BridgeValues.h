// Values between a page in a browser and automation objects, as the bridge's JSON carries them.
//
// An argument is a JSON string (VT_BSTR), a number (VT_I4 when whole and in range, else VT_R8),
// a boolean (VT_BOOL), null (VT_NULL), or an object: {"undefined":true} (VT_EMPTY),
// {"number":"NaN"|"Infinity"|"-Infinity"} (VT_R8), {"object":N} (VT_DISPATCH of the page's
// object N). A result is the same, and a type without a JSON form becomes a number or else a
// string, and undefined when neither works.
#pragma once

#include "com/Dispatch.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace bridge {

// One member of an object's dispatch interface, as its type information lists it.
struct BridgeMember {
    std::string name; // UTF-8, as the type library spells it
    DISPID dispid = DISPID_UNKNOWN;
    bool method = false; // INVOKE_FUNC
    bool get = false;    // INVOKE_PROPERTYGET
    bool put = false;    // INVOKE_PROPERTYPUT or INVOKE_PROPERTYPUTREF
};

// The page's object N (counted for the caller), or null when there is none.
using BridgeObjectLookup = std::function<IDispatch*(int)>;

// *out was VariantInit'ed; the caller clears it. E_INVALIDARG for a value of no known form.
HRESULT JsonToVariant(const nlohmann::json& value, const BridgeObjectLookup& lookup, VARIANT* out);
// The JSON of a result (read through VT_BYREF). A VT_DISPATCH result is null: the bridge hands
// out only the objects a page embeds.
nlohmann::json VariantToJson(const VARIANT& value);

// The members of the object's first type information, merged by DISPID; empty when the object
// has none.
std::vector<BridgeMember> ListMembers(IDispatch* dispatch);
nlohmann::json MembersToJson(const std::vector<BridgeMember>& members);

} // namespace bridge
