#include "com/ComCat.h"

#include "com/Alloc.h"
#include "com/ComPtr.h"
#include "com/Registry.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"
#include "win32/ThreadSafety.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_failCreation{false};

constexpr ULONG kUnchecked = static_cast<ULONG>(-1);
const char kCategoriesKey[] = "Component Categories";

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

std::string CategoryKey(REFCATID catid) {
    return std::string(kCategoriesKey) + "\\" + platform::GuidToString(catid);
}

std::string ClassCategoriesKey(REFCLSID clsid, bool required) {
    return "CLSID\\" + platform::GuidToString(clsid) +
           (required ? "\\Required Categories" : "\\Implemented Categories");
}

// The names of the subkeys of an open key.
LONG SubKeyNames(HKEY key, std::vector<std::string>* names) {
    names->clear();
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        LONG status = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status == ERROR_MORE_DATA)
            continue; // longer than any GUID's name
        if (status != ERROR_SUCCESS)
            return status;
        names->push_back(name);
    }
}

// The subkeys of HKEY_CLASSES_ROOT\`path` whose names are GUIDs; ERROR_FILE_NOT_FOUND when the
// key does not exist.
LONG GuidSubKeys(const std::string& path, std::vector<GUID>* guids) {
    guids->clear();
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return status;
    std::vector<std::string> names;
    status = SubKeyNames(key, &names);
    RegCloseKey(key);
    for (const std::string& name : names) {
        GUID guid;
        if (name.size() == 38 && platform::GuidFromString(name.c_str(), &guid))
            guids->push_back(guid);
    }
    return status;
}

bool Contains(const std::vector<GUID>& guids, REFGUID guid) {
    return std::find(guids.begin(), guids.end(), guid) != guids.end();
}

struct Description {
    LCID lcid;
    std::u16string text;
};

// The descriptions of a category by locale; ERROR_FILE_NOT_FOUND for an unknown category.
LONG Descriptions(REFCATID catid, std::vector<Description>* descriptions) {
    descriptions->clear();
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, CategoryKey(catid).c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return status;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        DWORD dataSize = 0;
        status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            status = ERROR_SUCCESS;
            break;
        }
        if (status == ERROR_MORE_DATA)
            continue; // a name no locale has
        if (status != ERROR_SUCCESS)
            break;
        char* end = nullptr;
        unsigned long lcid = std::strtoul(name, &end, 16);
        if (!*name || *end || type != REG_SZ)
            continue;
        std::string text(dataSize, '\0');
        status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                                  &dataSize);
        if (status != ERROR_SUCCESS)
            break;
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        descriptions->push_back(Description{static_cast<LCID>(lcid), platform::AnsiToWide(text)});
    }
    RegCloseKey(key);
    return status;
}

// The description in the locale asked for, else in the same language, else the first.
const Description* Pick(const std::vector<Description>& descriptions, LCID lcid) {
    for (const Description& d : descriptions) {
        if (d.lcid == lcid)
            return &d;
    }
    for (const Description& d : descriptions) {
        if ((d.lcid & 0x3FF) == (lcid & 0x3FF))
            return &d;
    }
    return descriptions.empty() ? nullptr : &descriptions.front();
}

template <class Interface, class Item, const IID& Iid>
class Enumerator final : public platform::SimpleObject<Interface, Iid> {
public:
    Enumerator(std::shared_ptr<const std::vector<Item>> items, size_t position)
        : m_items(std::move(items)), m_position(position) {}

    static HRESULT Create(std::vector<Item> items, Interface** result) {
        if (!result)
            return E_POINTER;
        auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
        *result = new (platform::nothrow) Enumerator(shared, 0);
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
        if (!items || (!fetched && count != 1))
            return E_POINTER;
        platform::MutexLock guard(m_lock);
        ULONG n = static_cast<ULONG>(std::min<size_t>(count, m_items->size() - m_position));
        std::copy_n(m_items->begin() + static_cast<std::ptrdiff_t>(m_position), n, items);
        m_position += n;
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        platform::MutexLock guard(m_lock);
        size_t left = m_items->size() - m_position;
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        platform::MutexLock guard(m_lock);
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** copy) override {
        if (!copy)
            return E_POINTER;
        platform::MutexLock guard(m_lock);
        *copy = new (platform::nothrow) Enumerator(m_items, m_position);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~Enumerator() = default;

    const std::shared_ptr<const std::vector<Item>> m_items;
    platform::Mutex m_lock;
    size_t m_position GUARDED_BY(m_lock);
};

typedef Enumerator<IEnumGUID, GUID, IID_IEnumGUID> GuidEnumerator;
typedef Enumerator<IEnumCATEGORYINFO, CATEGORYINFO, IID_IEnumCATEGORYINFO> CategoryEnumerator;

class CategoryManager final : public ICatRegister, public ICatInformation {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICatRegister)
            *ppv = static_cast<ICatRegister*>(this);
        else if (riid == IID_ICatInformation)
            *ppv = static_cast<ICatInformation*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // ICatRegister
    STDMETHODIMP RegisterCategories(ULONG count, CATEGORYINFO categories[]) override {
        if (count && !categories)
            return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            const CATEGORYINFO& info = categories[i];
            size_t length = 0;
            while (length < 128 && info.szDescription[length])
                ++length;
            std::string text = platform::WideToAnsi(
                std::u16string(info.szDescription, std::min<size_t>(length, 127)));
            char name[16];
            std::snprintf(name, sizeof name, "%x", info.lcid);
            HKEY key = nullptr;
            LONG status =
                RegCreateKeyExA(HKEY_CLASSES_ROOT, CategoryKey(info.catid).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
            if (status == ERROR_SUCCESS) {
                status = RegSetValueExA(key, name, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>(text.size() + 1));
                RegCloseKey(key);
            }
            if (status != ERROR_SUCCESS)
                return FromStatus(status);
        }
        return S_OK;
    }
    STDMETHODIMP UnRegisterCategories(ULONG count, CATID catids[]) override {
        if (count && !catids)
            return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            LONG status =
                platform::RegDeleteTree(HKEY_CLASSES_ROOT, CategoryKey(catids[i]).c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return FromStatus(status);
        }
        return S_OK;
    }
    STDMETHODIMP RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return RegisterClassCategories(clsid, count, catids, false);
    }
    STDMETHODIMP UnRegisterClassImplCategories(REFCLSID clsid, ULONG count,
                                               CATID catids[]) override {
        return UnRegisterClassCategories(clsid, count, catids, false);
    }
    STDMETHODIMP RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return RegisterClassCategories(clsid, count, catids, true);
    }
    STDMETHODIMP UnRegisterClassReqCategories(REFCLSID clsid, ULONG count,
                                              CATID catids[]) override {
        return UnRegisterClassCategories(clsid, count, catids, true);
    }

    // ICatInformation
    STDMETHODIMP EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) override {
        if (!categories)
            return E_POINTER;
        *categories = nullptr;
        std::vector<GUID> catids;
        LONG status = GuidSubKeys(kCategoriesKey, &catids);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return FromStatus(status);
        std::vector<CATEGORYINFO> infos;
        for (const GUID& catid : catids) {
            std::vector<Description> descriptions;
            status = Descriptions(catid, &descriptions);
            if (status != ERROR_SUCCESS)
                return FromStatus(status);
            CATEGORYINFO info{};
            info.catid = catid;
            info.lcid = lcid;
            if (const Description* d = Pick(descriptions, lcid)) {
                info.lcid = d->lcid;
                size_t n = std::min<size_t>(d->text.size(), 127);
                std::copy_n(d->text.begin(), n, info.szDescription);
            }
            infos.push_back(info);
        }
        return CategoryEnumerator::Create(std::move(infos), categories);
    }
    STDMETHODIMP GetCategoryDesc(REFCATID catid, LCID lcid, LPWSTR* description) override {
        if (!description)
            return E_POINTER;
        *description = nullptr;
        std::vector<Description> descriptions;
        LONG status = Descriptions(catid, &descriptions);
        if (status == ERROR_FILE_NOT_FOUND)
            return CAT_E_CATIDNOEXIST;
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        const Description* d = Pick(descriptions, lcid);
        if (!d)
            return CAT_E_NODESCRIPTION;
        size_t bytes = (d->text.size() + 1) * sizeof(WCHAR);
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, d->text.c_str(), bytes);
        *description = copy;
        return S_OK;
    }
    STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[],
                                         ULONG requiredCount, const CATID required[],
                                         IEnumGUID** classes) override {
        if (!classes)
            return E_POINTER;
        *classes = nullptr;
        std::vector<GUID> clsids;
        LONG status = GuidSubKeys("CLSID", &clsids);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return FromStatus(status);
        std::vector<GUID> matching;
        for (const GUID& clsid : clsids) {
            HRESULT hr = Matches(clsid, implementedCount, implemented, requiredCount, required);
            if (FAILED(hr))
                return hr;
            if (hr == S_OK)
                matching.push_back(clsid);
        }
        return GuidEnumerator::Create(std::move(matching), classes);
    }
    STDMETHODIMP IsClassOfCategories(REFCLSID clsid, ULONG implementedCount,
                                     const CATID implemented[], ULONG requiredCount,
                                     const CATID required[]) override {
        return Matches(clsid, implementedCount, implemented, requiredCount, required);
    }
    STDMETHODIMP EnumImplCategoriesOfClass(REFCLSID clsid, IEnumGUID** catids) override {
        return EnumClassCategories(clsid, false, catids);
    }
    STDMETHODIMP EnumReqCategoriesOfClass(REFCLSID clsid, IEnumGUID** catids) override {
        return EnumClassCategories(clsid, true, catids);
    }

private:
    ~CategoryManager() = default;

    static HRESULT RegisterClassCategories(REFCLSID clsid, ULONG count, CATID catids[],
                                           bool required) {
        if (count && !catids)
            return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            std::string path =
                ClassCategoriesKey(clsid, required) + "\\" + platform::GuidToString(catids[i]);
            HKEY key = nullptr;
            LONG status =
                RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr);
            if (status != ERROR_SUCCESS)
                return FromStatus(status);
            RegCloseKey(key);
        }
        return S_OK;
    }

    // Removes the categories from the class, and the category list once it is empty.
    static HRESULT UnRegisterClassCategories(REFCLSID clsid, ULONG count, CATID catids[],
                                             bool required) {
        if (count && !catids)
            return E_INVALIDARG;
        std::string list = ClassCategoriesKey(clsid, required);
        for (ULONG i = 0; i < count; ++i) {
            std::string path = list + "\\" + platform::GuidToString(catids[i]);
            LONG status = platform::RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return FromStatus(status);
        }
        LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, list.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND &&
            status != ERROR_ACCESS_DENIED) // still has categories
            return FromStatus(status);
        return S_OK;
    }

    static HRESULT EnumClassCategories(REFCLSID clsid, bool required, IEnumGUID** catids) {
        if (!catids)
            return E_POINTER;
        *catids = nullptr;
        std::vector<GUID> found;
        LONG status = GuidSubKeys(ClassCategoriesKey(clsid, required), &found);
        if (status == ERROR_FILE_NOT_FOUND) {
            HKEY key = nullptr;
            status = RegOpenKeyExA(HKEY_CLASSES_ROOT,
                                   ("CLSID\\" + platform::GuidToString(clsid)).c_str(), 0, KEY_READ,
                                   &key);
            if (status == ERROR_FILE_NOT_FOUND)
                return REGDB_E_CLASSNOTREG;
            RegCloseKey(key);
        }
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        return GuidEnumerator::Create(std::move(found), catids);
    }

    static HRESULT Matches(REFCLSID clsid, ULONG implementedCount, const CATID implemented[],
                           ULONG requiredCount, const CATID required[]) {
        if ((implementedCount != kUnchecked && implementedCount && !implemented) ||
            (requiredCount != kUnchecked && requiredCount && !required))
            return E_INVALIDARG;
        if (implementedCount != kUnchecked) {
            std::vector<GUID> has;
            LONG status = GuidSubKeys(ClassCategoriesKey(clsid, false), &has);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return FromStatus(status);
            for (ULONG i = 0; i < implementedCount; ++i) {
                if (!Contains(has, implemented[i]))
                    return S_FALSE;
            }
        }
        if (requiredCount != kUnchecked) {
            std::vector<GUID> needs;
            LONG status = GuidSubKeys(ClassCategoriesKey(clsid, true), &needs);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return FromStatus(status);
            std::vector<GUID> offered(required, required + requiredCount);
            for (const GUID& need : needs) {
                if (!Contains(offered, need))
                    return S_FALSE;
            }
        }
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
};

HRESULT CreateCategoryManager(IUnknown* outer, REFIID riid, void** ppv) {
    if (g_failCreation.load())
        return E_OUTOFMEMORY;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto manager = platform::ComPtr<ICatRegister>::Adopt(new (platform::nothrow) CategoryManager);
    if (!manager)
        return E_OUTOFMEMORY;
    return manager->QueryInterface(riid, ppv);
}

struct Registrar {
    Registrar() {
        platform::RegisterBuiltinClass(CLSID_StdComponentCategoriesMgr, CreateCategoryManager);
    }
} g_registrar;

} // namespace

namespace platform::testing {
void FailCategoryManagerCreation(bool fail) {
    g_failCreation.store(fail);
}
} // namespace platform::testing
