/*
 * Registers component categories and adds classes to them or removes them, through the system's
 * category manager. Each call creates its own manager and releases it before returning, so nothing
 * is shared between calls. COM must already be initialised on the calling thread.
 */
#include "Categories.h"

#include <cstddef>

namespace {

HRESULT CreateCategoryManager(ICatRegister** manager) {
    *manager = nullptr;
    return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ICatRegister, reinterpret_cast<void**>(manager));
}

} // namespace

HRESULT RegisterCategory(REFCATID catid, LPCOLESTR description) {
    ICatRegister* manager = nullptr;
    HRESULT hr = CreateCategoryManager(&manager);
    if (FAILED(hr))
        return hr;
    CATEGORYINFO info{};
    info.catid = catid;
    info.lcid = 0x0409;
    // One unit is kept back for the terminator: the 128-unit field takes at most 127, and a longer
    // description is cut.
    const size_t limit = sizeof info.szDescription / sizeof info.szDescription[0] - 1;
    size_t length = 0;
    // A null description skips the loop and registers an empty text.
    for (; description && description[length] && length < limit; ++length)
        info.szDescription[length] = description[length];
    info.szDescription[length] = 0;
    hr = manager->RegisterCategories(1, &info);
    manager->Release();
    return hr;
}

HRESULT AddClassToCategory(REFCLSID clsid, REFCATID catid) {
    ICatRegister* manager = nullptr;
    HRESULT hr = CreateCategoryManager(&manager);
    if (SUCCEEDED(hr)) {
        CATID categories[] = {catid};
        hr = manager->RegisterClassImplCategories(clsid, 1, categories);
    }
    // CreateCategoryManager nulls the pointer first, so this test is sound after a failed creation
    // too.
    if (manager)
        manager->Release();
    return hr;
}

HRESULT RemoveClassFromCategory(REFCLSID clsid, REFCATID catid) {
    ICatRegister* manager = nullptr;
    HRESULT hr = CreateCategoryManager(&manager);
    if (SUCCEEDED(hr)) {
        CATID categories[] = {catid};
        hr = manager->UnRegisterClassImplCategories(clsid, 1, categories);
    }
    if (manager)
        manager->Release();
    return hr;
}
