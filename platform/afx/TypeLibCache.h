// CTypeLibCache: a module's cached type library of one library identifier, per locale, and the
// type informations taken from it. Any thread; each member takes the cache's lock.
#pragma once

#include "com/ComPtr.h"
#include "com/TypeLib.h"
#include "win32/ThreadSafety.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class CTypeLibCache {
public:
    explicit CTypeLibCache(const GUID& typeLibId)
        : m_typeLibID(typeLibId), m_pTypeLibID(&m_typeLibID) {}
    ~CTypeLibCache();
    CTypeLibCache(const CTypeLibCache&) = delete;
    CTypeLibCache& operator=(const CTypeLibCache&) = delete;

    // Users of the cache (live controls) hold a lock; when the last one lets go, the cached
    // library and type informations are released.
    void Lock();
    void Unlock();

    // A cached library for the locale (AddRef'd into *ppTypeLib), or FALSE.
    BOOL Lookup(LCID lcid, LPTYPELIB* ppTypeLib);
    // Keeps a reference on the library for the locale (nothing, when no memory is left: the
    // cache is then only not filled).
    void Cache(LCID lcid, LPTYPELIB pTypeLib);
    BOOL LookupTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO* ppTypeInfo);
    // Keeps a reference on the type information, as Cache does.
    void CacheTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO pTypeInfo);

    GUID m_typeLibID;
    const GUID* m_pTypeLibID;

private:
    void ReleaseAllLocked() REQUIRES(m_lock);

    // Orders type informations by locale, then by the bytes of their GUID.
    struct InfoKeyLess {
        bool operator()(const std::pair<LCID, GUID>& a, const std::pair<LCID, GUID>& b) const {
            if (a.first != b.first)
                return a.first < b.first;
            return std::memcmp(&a.second, &b.second, sizeof(GUID)) < 0;
        }
    };

    platform::Mutex m_lock;
    long m_cRef GUARDED_BY(m_lock) = 0;
    std::map<LCID, platform::ComPtr<ITypeLib>> m_libs GUARDED_BY(m_lock);
    std::map<std::pair<LCID, GUID>, platform::ComPtr<ITypeInfo>, InfoKeyLess> m_infos GUARDED_BY(m_lock);
};

// The current module's cache for a library identifier, made on first use; it lives as long as
// the module's state.
CTypeLibCache* AfxGetTypeLibCache(const GUID* pTypeLibID);

namespace platform {
// The caches of one module state, by library identifier.
class TypeLibCacheMap {
public:
    CTypeLibCache* Get(const GUID& typeLibId);

private:
    platform::Mutex m_lock;
    std::map<std::string, std::unique_ptr<CTypeLibCache>> m_caches GUARDED_BY(m_lock);
};
} // namespace platform
