// CTypeLibCache and the per-module map of caches.
#include "afx/TypeLibCache.h"

#include "afx/ModuleState.h"
#include "win32/ThreadSafety.h"

#include <new>
#include <vector>

// Drops the cached references even if users never brought the lock count back to zero.
CTypeLibCache::~CTypeLibCache() {
    platform::MutexLock guard(m_lock);
    ReleaseAllLocked();
}

void CTypeLibCache::Lock() {
    platform::MutexLock guard(m_lock);
    ++m_cRef;
}

void CTypeLibCache::Unlock() {
    platform::MutexLock guard(m_lock);
    // The test for a positive count makes a surplus Unlock harmless: at 0 nothing is decremented
    // or released. With two users, the count goes 2, 1, 0 and only the second Unlock empties the
    // cache.
    if (m_cRef > 0 && --m_cRef == 0)
        ReleaseAllLocked();
}

void CTypeLibCache::ReleaseAllLocked() {
    // The releases run after the maps are emptied, as a release may come back to the cache.
    auto libs = std::move(m_libs);
    auto infos = std::move(m_infos);
    m_libs.clear();
    m_infos.clear();
}

BOOL CTypeLibCache::Lookup(LCID lcid, LPTYPELIB* ppTypeLib) {
    platform::MutexLock guard(m_lock);
    auto it = m_libs.find(lcid);
    if (it == m_libs.end())
        return FALSE;
    it->second.CopyTo(ppTypeLib);
    return TRUE;
}

void CTypeLibCache::Cache(LCID lcid, LPTYPELIB pTypeLib) {
    if (!pTypeLib)
        return;
    platform::ComPtr<ITypeLib> held(pTypeLib);
    platform::MutexLock guard(m_lock);
    try {
        m_libs[lcid].Swap(held);
    } catch (const std::bad_alloc&) {
    }
}

BOOL CTypeLibCache::LookupTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO* ppTypeInfo) {
    platform::MutexLock guard(m_lock);
    auto it = m_infos.find({lcid, guid});
    if (it == m_infos.end())
        return FALSE;
    it->second.CopyTo(ppTypeInfo);
    return TRUE;
}

void CTypeLibCache::CacheTypeInfo(LCID lcid, REFGUID guid, LPTYPEINFO pTypeInfo) {
    if (!pTypeInfo)
        return;
    platform::ComPtr<ITypeInfo> held(pTypeInfo);
    platform::MutexLock guard(m_lock);
    try {
        m_infos[{lcid, guid}].Swap(held);
    } catch (const std::bad_alloc&) {
    }
}

namespace platform {
CTypeLibCache* TypeLibCacheMap::Get(const GUID& typeLibId) {
    platform::MutexLock guard(m_lock);
    // The map holds owning pointers, so a returned cache keeps its address as others are added.
    auto& slot = m_caches[GuidToString(typeLibId)];
    if (!slot)
        slot = std::make_unique<CTypeLibCache>(typeLibId);
    return slot.get();
}
} // namespace platform

CTypeLibCache* AfxGetTypeLibCache(const GUID* pTypeLibID) {
    if (!pTypeLibID)
        return nullptr;
    // The maps are kept by the platform library rather than by the module states, so that
    // they outlive a module's unloading (its state goes with its code).
    static platform::Mutex allLock;
    static std::vector<std::unique_ptr<platform::TypeLibCacheMap>> all;
    AFX_MODULE_STATE* state = AfxGetModuleState();
    platform::TypeLibCacheMap* map;
    {
        // Checking and filling the pointer under the state's lock gives each state a single map.
        // The shared list's lock is taken inside it, so keep that order.
        platform::MutexLock guard(state->m_lock);
        if (!state->m_pTypeLibCacheMap) {
            platform::MutexLock allGuard(allLock);
            all.push_back(std::make_unique<platform::TypeLibCacheMap>());
            state->m_pTypeLibCacheMap = all.back().get();
        }
        map = state->m_pTypeLibCacheMap;
    }
    return map->Get(*pTypeLibID);
}
