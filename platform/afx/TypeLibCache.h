// CTypeLibCache: a module's cached type library of one library identifier, per locale, and the
// type informations taken from it. Any thread; each member takes the cache's lock.
#pragma once

#include "com/TypeLib.h"
#include "win32/ThreadSafety.h"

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
    // Keeps a reference on the library for the locale.
    void Cache(LCID lcid, LPTYPELIB pTypeLib);
    BOOL LookupTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO* ppTypeInfo);
    void CacheTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO pTypeInfo);

    GUID m_typeLibID;
    const GUID* m_pTypeLibID;

private:
    void ReleaseAllLocked() REQUIRES(m_lock);

    platform::Mutex m_lock;
    long m_cRef GUARDED_BY(m_lock) = 0;
    std::map<LCID, LPTYPELIB> m_libs GUARDED_BY(m_lock);
    std::map<std::pair<LCID, std::string>, LPTYPEINFO> m_infos GUARDED_BY(m_lock);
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
