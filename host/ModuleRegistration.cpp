#include "ModuleRegistration.h"

#include "HresultText.h"

#include "com/Registry.h"

#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Module.h"

namespace host {

HRESULT RegisterModule(const std::string& path, bool unregister, std::string* error) {
    const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE module = LoadLibraryA(platform::Utf8ToAnsi(path).c_str());
    if (!module) {
        DWORD code = GetLastError();
        if (error)
            *error = "the module cannot be loaded (error " + std::to_string(code) + ")";
        return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
    }
    typedef HRESULT(STDAPICALLTYPE * RegisterFn)();
    RegisterFn entry =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    HRESULT hr;
    if (!entry) {
        hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        if (error)
            *error = std::string("the module has no ") + exportName + " export";
    } else {
        // The module's keys are written to the registry file at once, not key by key.
        platform::RegistryBatch batch;
        hr = entry();
        LONG written = batch.Commit();
        if (SUCCEEDED(hr) && written != ERROR_SUCCESS)
            hr = HRESULT_FROM_WIN32(written);
        if (FAILED(hr) && error)
            *error = std::string(exportName) + " failed: " + HresultText(hr);
    }
    FreeLibrary(module);
    return hr;
}

} // namespace host
