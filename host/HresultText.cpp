#include "HresultText.h"

#include "win32/Errors.h"

#include <cstdio>

namespace host {

namespace {

struct NamedCode {
    HRESULT code;
    const char* name;
};

#define HOST_NAMED(code)                                                                           \
    { code, #code }
const NamedCode kNames[] = {
    HOST_NAMED(S_OK),
    HOST_NAMED(S_FALSE),
    HOST_NAMED(E_UNEXPECTED),
    HOST_NAMED(E_NOTIMPL),
    HOST_NAMED(E_OUTOFMEMORY),
    HOST_NAMED(E_INVALIDARG),
    HOST_NAMED(E_NOINTERFACE),
    HOST_NAMED(E_POINTER),
    HOST_NAMED(E_HANDLE),
    HOST_NAMED(E_ABORT),
    HOST_NAMED(E_FAIL),
    HOST_NAMED(E_ACCESSDENIED),
    HOST_NAMED(CO_E_NOTINITIALIZED),
    HOST_NAMED(CO_E_CLASSSTRING),
    HOST_NAMED(CO_E_DLLNOTFOUND),
    HOST_NAMED(CO_E_ERRORINDLL),
    HOST_NAMED(CLASS_E_NOAGGREGATION),
    HOST_NAMED(CLASS_E_CLASSNOTAVAILABLE),
    HOST_NAMED(REGDB_E_CLASSNOTREG),
    HOST_NAMED(REGDB_E_READREGDB),
    HOST_NAMED(REGDB_E_WRITEREGDB),
    HOST_NAMED(DISP_E_UNKNOWNINTERFACE),
    HOST_NAMED(DISP_E_MEMBERNOTFOUND),
    HOST_NAMED(DISP_E_PARAMNOTFOUND),
    HOST_NAMED(DISP_E_TYPEMISMATCH),
    HOST_NAMED(DISP_E_UNKNOWNNAME),
    HOST_NAMED(DISP_E_NONAMEDARGS),
    HOST_NAMED(DISP_E_BADVARTYPE),
    HOST_NAMED(DISP_E_EXCEPTION),
    HOST_NAMED(DISP_E_OVERFLOW),
    HOST_NAMED(DISP_E_BADINDEX),
    HOST_NAMED(DISP_E_UNKNOWNLCID),
    HOST_NAMED(DISP_E_BADPARAMCOUNT),
    HOST_NAMED(DISP_E_PARAMNOTOPTIONAL),
};
#undef HOST_NAMED

} // namespace

std::string HresultText(HRESULT hr) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(hr));
    for (const NamedCode& named : kNames) {
        if (named.code == hr)
            return std::string(named.name) + " (" + hex + ")";
    }
    return hex;
}

} // namespace host
