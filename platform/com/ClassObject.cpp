#include "com/ClassObject.h"

#include "com/ComPtr.h"
#include "com/Registry.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/ThreadSafety.h"
#include "win32/Trace.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

// The class factory of a built-in class: one per class, never freed.
class BuiltinFactory final : public IClassFactory {
public:
    explicit BuiltinFactory(platform::BuiltinCreateFn create) : m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return m_create.load()(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    std::atomic<platform::BuiltinCreateFn> m_create;
};

platform::Mutex g_builtinsLock;
std::map<GUID, BuiltinFactory*, GuidLess>& Builtins() REQUIRES(g_builtinsLock) {
    static auto* builtins = new std::map<GUID, BuiltinFactory*, GuidLess>;
    return *builtins;
}

BuiltinFactory* FindBuiltin(REFCLSID clsid) {
    platform::MutexLock guard(g_builtinsLock);
    auto it = Builtins().find(clsid);
    return it == Builtins().end() ? nullptr : it->second;
}

// An in-process server loaded for its classes; stays loaded (one reference of ours) until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK.
struct Server {
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow; // may be null: such a server stays loaded
    int busy;                      // calls into the module in progress
    unsigned long uses;            // calls into the module ever begun
};

platform::Mutex g_serversLock;
std::map<HMODULE, Server>& Servers() REQUIRES(g_serversLock) {
    static auto* servers = new std::map<HMODULE, Server>;
    return *servers;
}

HRESULT RegistryFailure(LONG status, HRESULT notFound) {
    return status == ERROR_FILE_NOT_FOUND ? notFound : REGDB_E_READREGDB;
}

// The default value of HKEY_CLASSES_ROOT\`path` as ANSI text.
LONG ReadDefault(const std::string& path, std::string* text) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return status;
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        status = ERROR_FILE_NOT_FOUND;
    std::string bytes(size, '\0');
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExA(key, nullptr, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(bytes.data()), &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS)
        *text = bytes.substr(0, bytes.find('\0'));
    return status;
}

// Finds or loads the server at `path` and marks a call into it as begun.
HRESULT BeginServerCall(const std::string& path, HMODULE* module, Server* server) {
    platform::MutexLock guard(g_serversLock);
    *module = LoadLibraryA(path.c_str());
    if (!*module)
        return CO_E_DLLNOTFOUND;
    auto it = Servers().find(*module);
    if (it != Servers().end()) {
        FreeLibrary(*module); // already held once
    } else {
        auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(
            reinterpret_cast<void*>(GetProcAddress(*module, "DllGetClassObject")));
        if (!get) {
            FreeLibrary(*module);
            return CO_E_ERRORINDLL;
        }
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
            reinterpret_cast<void*>(GetProcAddress(*module, "DllCanUnloadNow")));
        it = Servers().emplace(*module, Server{get, canUnload, 0, 0}).first;
    }
    ++it->second.busy;
    ++it->second.uses;
    *server = it->second;
    return S_OK;
}

void EndServerCall(HMODULE module) {
    platform::MutexLock guard(g_serversLock);
    --Servers().at(module).busy;
}

bool ContextIsInProcess(DWORD context) {
    return (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0;
}

} // namespace

namespace platform {

void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create) {
    platform::MutexLock guard(g_builtinsLock);
    auto it = Builtins().find(clsid);
    if (it != Builtins().end())
        it->second->m_create = create;
    else
        Builtins().emplace(clsid, new BuiltinFactory(create));
}

} // namespace platform

extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid,
                                    LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!ContextIsInProcess(context))
        return REGDB_E_CLASSNOTREG; // there are no local or remote servers on this machine
    if (BuiltinFactory* factory = FindBuiltin(clsid)) {
        SONAVEL_TRACE("com", "class %s: built in", platform::GuidToString(clsid).c_str());
        return factory->QueryInterface(riid, ppv);
    }

    std::string path;
    LONG status =
        ReadDefault("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", &path);
    if (status != ERROR_SUCCESS)
        return RegistryFailure(status, REGDB_E_CLASSNOTREG);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = nullptr;
    Server server{};
    HRESULT hr = BeginServerCall(path, &module, &server);
    if (FAILED(hr))
        return hr;
    hr = server.getClassObject(clsid, riid, ppv);
    EndServerCall(module);
    SONAVEL_TRACE("com", "class %s: %s, 0x%08x", platform::GuidToString(clsid).c_str(), path.c_str(),
                  static_cast<unsigned>(hr));
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                    LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    platform::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    SONAVEL_TRACE("com", "created %s: 0x%08x", platform::GuidToString(clsid).c_str(),
                  static_cast<unsigned>(hr));
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

extern "C" void CoFreeUnusedLibraries(void) {
    std::vector<std::pair<HMODULE, unsigned long>> candidates;
    {
        platform::MutexLock guard(g_serversLock);
        for (auto& entry : Servers()) {
            if (entry.second.busy == 0 && entry.second.canUnloadNow) {
                ++entry.second.busy;
                candidates.emplace_back(entry.first, entry.second.uses);
            }
        }
    }
    for (auto& candidate : candidates) {
        LPFNCANUNLOADNOW canUnloadNow;
        {
            platform::MutexLock guard(g_serversLock);
            canUnloadNow = Servers().at(candidate.first).canUnloadNow;
        }
        // Asked outside the lock: the module's code may call back into COM.
        bool unload = canUnloadNow() == S_OK;
        platform::MutexLock guard(g_serversLock);
        auto it = Servers().find(candidate.first);
        --it->second.busy;
        // Unloaded only if nobody reached into the module while it was asked.
        if (unload && it->second.busy == 0 && it->second.uses == candidate.second) {
            Servers().erase(it);
            FreeLibrary(candidate.first);
        }
    }
}

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    if (progId[0] == u'{')
        return CLSIDFromString(progId, clsid);
    std::string name = platform::WideToAnsi(std::u16string(progId));
    std::string text;
    LONG status = name.empty() ? ERROR_FILE_NOT_FOUND : ReadDefault(name + "\\CLSID", &text);
    if (status != ERROR_SUCCESS)
        return RegistryFailure(status, CO_E_CLASSSTRING);
    GUID parsed;
    if (!platform::GuidFromString(text.c_str(), &parsed) || text[0] != '{')
        return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}

extern "C" HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    LONG status = ReadDefault("CLSID\\" + platform::GuidToString(clsid) + "\\ProgID", &text);
    if (status != ERROR_SUCCESS)
        return RegistryFailure(status, REGDB_E_CLASSNOTREG);
    if (text.empty())
        return REGDB_E_CLASSNOTREG;
    std::u16string wide = platform::AnsiToWide(text);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = copy;
    return S_OK;
}
