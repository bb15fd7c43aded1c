#include "graph/FilterMapper.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/ComPtr.h"
#include "com/Registry.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

const char kFilterRoot[] = "Filter";
const char kClassRoot[] = "CLSID";

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

std::string Ansi(LPCWSTR text) {
    return text ? platform::WideToAnsi(std::u16string(text)) : "";
}

std::string FilterKey(REFCLSID clsid) {
    return std::string(kFilterRoot) + "\\" + platform::GuidToString(clsid);
}

std::string ClassKey(REFCLSID clsid) {
    return std::string(kClassRoot) + "\\" + platform::GuidToString(clsid);
}

std::string PinKey(REFCLSID clsid, LPCWSTR pin) {
    return ClassKey(clsid) + "\\Pins\\" + Ansi(pin);
}

// An open registry key, closed when it goes.
class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LONG Create(const std::string& path) {
        return RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    LONG Open(const std::string& path) {
        return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &m_key);
    }
    LONG SetString(const char* name, const std::string& value) {
        return RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1));
    }
    LONG SetDword(const char* name, DWORD value) {
        return RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value);
    }
    bool GetString(const char* name, std::string* value) const {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        std::string data(size, '\0');
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                             &size) != ERROR_SUCCESS)
            return false;
        data.resize(std::strlen(data.c_str()));
        *value = data;
        return true;
    }
    bool GetDword(const char* name, DWORD* value) const {
        DWORD type = 0, size = sizeof(DWORD);
        return RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD;
    }
    std::vector<std::string> SubKeys() const {
        std::vector<std::string> names;
        for (DWORD i = 0;; ++i) {
            char name[MAX_PATH];
            DWORD size = sizeof name;
            LONG status = RegEnumKeyExA(m_key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA)
                continue;
            if (status != ERROR_SUCCESS)
                return names;
            names.push_back(name);
        }
    }
    // Names of the values other than the default one.
    std::vector<std::string> NamedValues() const {
        std::vector<std::string> names;
        for (DWORD i = 0;; ++i) {
            char name[MAX_PATH];
            DWORD size = sizeof name;
            LONG status = RegEnumValueA(m_key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA)
                continue;
            if (status != ERROR_SUCCESS)
                return names;
            if (name[0] != '\0')
                names.push_back(name);
        }
    }
    HKEY Handle() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

bool Matches(REFGUID wanted, REFGUID registered) {
    return wanted == GUID_NULL || registered == GUID_NULL || wanted == registered;
}

struct PinEntry {
    DWORD direction = 0;
    DWORD rendered = 0;
    std::vector<std::pair<GUID, GUID>> types;
};

struct FilterEntry {
    CLSID clsid;
    std::u16string name;
    DWORD merit;
    std::vector<PinEntry> pins;
};

// Whether some pin of the direction takes the type (a pin without types only takes a request
// that names no type at all).
bool HasPin(const FilterEntry& filter, DWORD direction, bool mustRender, REFGUID major,
            REFGUID sub) {
    for (const PinEntry& pin : filter.pins) {
        if (pin.direction != direction || (mustRender && !pin.rendered))
            continue;
        if (pin.types.empty() && major == GUID_NULL && sub == GUID_NULL)
            return true;
        for (const auto& type : pin.types) {
            if (Matches(major, type.first) && Matches(sub, type.second))
                return true;
        }
    }
    return false;
}

bool ReadFilter(REFCLSID clsid, FilterEntry* entry) {
    Key filterKey;
    if (filterKey.Open(FilterKey(clsid)) != ERROR_SUCCESS)
        return false;
    std::string name;
    filterKey.GetString(nullptr, &name);
    entry->clsid = clsid;
    entry->name = platform::AnsiToWide(name);
    entry->merit = MERIT_NORMAL;
    Key classKey;
    if (classKey.Open(ClassKey(clsid)) != ERROR_SUCCESS)
        return true;
    classKey.GetDword("Merit", &entry->merit);
    Key pinsKey;
    if (pinsKey.Open(ClassKey(clsid) + "\\Pins") != ERROR_SUCCESS)
        return true;
    for (const std::string& pinName : pinsKey.SubKeys()) {
        std::string pinPath = ClassKey(clsid) + "\\Pins\\" + pinName;
        Key pinKey;
        if (pinKey.Open(pinPath) != ERROR_SUCCESS)
            continue;
        PinEntry pin;
        pinKey.GetDword("Direction", &pin.direction);
        pinKey.GetDword("IsRendered", &pin.rendered);
        Key typesKey;
        if (typesKey.Open(pinPath + "\\Types") == ERROR_SUCCESS) {
            for (const std::string& majorName : typesKey.SubKeys()) {
                GUID major;
                if (!platform::GuidFromString(majorName.c_str(), &major))
                    continue;
                Key majorKey;
                if (majorKey.Open(pinPath + "\\Types\\" + majorName) != ERROR_SUCCESS)
                    continue;
                for (const std::string& subName : majorKey.SubKeys()) {
                    GUID sub;
                    if (platform::GuidFromString(subName.c_str(), &sub))
                        pin.types.emplace_back(major, sub);
                }
            }
        }
        entry->pins.push_back(std::move(pin));
    }
    return true;
}

// The filters registered by RegisterBuiltinFilter, in registration order.
struct BuiltinTable {
    std::mutex lock;
    std::vector<const AMOVIESETUP_FILTER*> filters;
};

BuiltinTable& Builtins() {
    static BuiltinTable* table = new BuiltinTable; // lives for the process
    return *table;
}

FilterEntry EntryFromSetup(const AMOVIESETUP_FILTER& setup) {
    FilterEntry entry;
    entry.clsid = *setup.clsID;
    entry.name = setup.strName != nullptr ? std::u16string(setup.strName) : std::u16string();
    entry.merit = setup.dwMerit;
    for (UINT p = 0; p < setup.nPins; ++p) {
        const AMOVIESETUP_PIN& pinSetup = setup.lpPin[p];
        PinEntry pin;
        pin.direction = pinSetup.bOutput ? PINDIR_OUTPUT : PINDIR_INPUT;
        pin.rendered = pinSetup.bRendered ? 1 : 0;
        for (UINT t = 0; t < pinSetup.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pinSetup.lpMediaType[t];
            pin.types.emplace_back(type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                   type.clsMinorType ? *type.clsMinorType : GUID_NULL);
        }
        entry.pins.push_back(std::move(pin));
    }
    return entry;
}

GUID NewInstanceId() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    GUID id;
    uint32_t words[4] = {device(), device(), device(), device() ^ counter.fetch_add(1)};
    std::memcpy(&id, words, sizeof id);
    id.Data3 = static_cast<uint16_t>((id.Data3 & 0x0FFF) | 0x4000); // a random GUID
    id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

// A snapshot of the filters a query matched, handed out in order.
class RegFilterEnumerator final
    : public platform::SimpleObject<IEnumRegFilters, IID_IEnumRegFilters> {
public:
    RegFilterEnumerator(std::vector<FilterEntry> filters, size_t position)
        : m_filters(std::move(filters)), m_position(position) {}

    STDMETHODIMP Next(ULONG cFilters, REGFILTER** apRegFilter, ULONG* pcFetched) override {
        if (apRegFilter == nullptr)
            return E_POINTER;
        if (pcFetched != nullptr)
            *pcFetched = 0;
        else if (cFilters > 1)
            return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size()) {
            const FilterEntry& filter = m_filters[m_position];
            SIZE_T nameBytes = (filter.name.size() + 1) * sizeof(WCHAR);
            auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(REGFILTER) + nameBytes));
            if (block == nullptr)
                break;
            auto* entry = reinterpret_cast<REGFILTER*>(block);
            entry->Clsid = filter.clsid;
            entry->Name = reinterpret_cast<LPWSTR>(block + sizeof(REGFILTER));
            std::memcpy(entry->Name, filter.name.c_str(), nameBytes);
            apRegFilter[fetched++] = entry;
            ++m_position;
        }
        if (pcFetched != nullptr)
            *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        size_t left = m_filters.size() - m_position;
        m_position += std::min<size_t>(left, cFilters);
        return cFilters <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumRegFilters** ppEnum) override {
        if (ppEnum == nullptr)
            return E_POINTER;
        *ppEnum = new (platform::nothrow) RegFilterEnumerator(m_filters, m_position);
        return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<FilterEntry> m_filters;
    size_t m_position;
};

class FilterMapper final : public platform::SimpleObject<IFilterMapper, IID_IFilterMapper> {
public:
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override {
        if (Name == nullptr)
            return E_POINTER;
        std::string name = Ansi(Name);
        Key filterKey;
        LONG status = filterKey.Create(FilterKey(clsid));
        if (status == ERROR_SUCCESS)
            status = filterKey.SetString(nullptr, name);
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        Key classKey;
        status = classKey.Create(ClassKey(clsid));
        std::string existing;
        if (status == ERROR_SUCCESS &&
            (!classKey.GetString(nullptr, &existing) || existing.empty()))
            status = classKey.SetString(nullptr, name);
        if (status == ERROR_SUCCESS)
            status = classKey.SetDword("Merit", dwMerit);
        return FromStatus(status);
    }

    STDMETHODIMP RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) override {
        if (MRId == nullptr)
            return E_POINTER;
        GUID id = NewInstanceId();
        Key instanceKey;
        LONG status =
            instanceKey.Create(ClassKey(clsid) + "\\Instance\\" + platform::GuidToString(id));
        if (status == ERROR_SUCCESS)
            status = instanceKey.SetString(nullptr, Ansi(Name));
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        *MRId = id;
        return S_OK;
    }

    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero,
                             BOOL bMany, CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override {
        if (Name == nullptr)
            return E_POINTER;
        Key pinKey;
        LONG status = pinKey.Create(PinKey(Filter, Name));
        if (status == ERROR_SUCCESS)
            status = pinKey.SetDword("Direction", bOutput ? PINDIR_OUTPUT : PINDIR_INPUT);
        if (status == ERROR_SUCCESS)
            status = pinKey.SetDword("IsRendered", bRendered ? 1 : 0);
        if (status == ERROR_SUCCESS)
            status = pinKey.SetDword("AllowedZero", bZero ? 1 : 0);
        if (status == ERROR_SUCCESS)
            status = pinKey.SetDword("AllowedMany", bMany ? 1 : 0);
        if (status == ERROR_SUCCESS)
            status = pinKey.SetString("ConnectsToFilter", platform::GuidToString(ConnectsToFilter));
        if (status == ERROR_SUCCESS)
            status = pinKey.SetString("ConnectsToPin", Ansi(ConnectsToPin));
        return FromStatus(status);
    }

    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                 CLSID clsSubType) override {
        if (strName == nullptr)
            return E_POINTER;
        // The pin must have been registered first.
        Key pinKey;
        LONG status = pinKey.Open(PinKey(clsFilter, strName));
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        Key typeKey;
        return FromStatus(typeKey.Create(PinKey(clsFilter, strName) + "\\Types\\" +
                                         platform::GuidToString(clsMajorType) + "\\" +
                                         platform::GuidToString(clsSubType)));
    }

    STDMETHODIMP UnregisterFilter(CLSID Filter) override {
        bool found = false;
        LONG status = platform::RegDeleteTree(HKEY_CLASSES_ROOT, FilterKey(Filter).c_str());
        if (status == ERROR_SUCCESS)
            found = true;
        else if (status != ERROR_FILE_NOT_FOUND)
            return FromStatus(status);

        Key classKey;
        if (classKey.Open(ClassKey(Filter)) == ERROR_SUCCESS) {
            if (RegDeleteValueA(classKey.Handle(), "Merit") == ERROR_SUCCESS)
                found = true;
            for (const char* sub : {"Pins", "Instance"}) {
                status = platform::RegDeleteTree(classKey.Handle(), sub);
                if (status == ERROR_SUCCESS)
                    found = true;
                else if (status != ERROR_FILE_NOT_FOUND)
                    return FromStatus(status);
            }
            // A key that held nothing but what the mapper wrote goes too.
            bool empty = classKey.SubKeys().empty() && classKey.NamedValues().empty();
            if (found && empty)
                RegDeleteKeyA(HKEY_CLASSES_ROOT, ClassKey(Filter).c_str());
        }
        return found ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    STDMETHODIMP UnregisterFilterInstance(CLSID MRId) override {
        Key classes;
        LONG status = classes.Open(kClassRoot);
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        std::string instance = "\\Instance\\" + platform::GuidToString(MRId);
        for (const std::string& clsid : classes.SubKeys()) {
            status = platform::RegDeleteTree(
                HKEY_CLASSES_ROOT, (std::string(kClassRoot) + "\\" + clsid + instance).c_str());
            if (status != ERROR_FILE_NOT_FOUND)
                return FromStatus(status);
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override {
        if (Name == nullptr)
            return E_POINTER;
        return FromStatus(platform::RegDeleteTree(HKEY_CLASSES_ROOT, PinKey(Filter, Name).c_str()));
    }

    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                     CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
                                     BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) override {
        if (ppEnum == nullptr)
            return E_POINTER;
        *ppEnum = nullptr;
        std::vector<FilterEntry> matching;
        std::vector<FilterEntry> candidates;
        Key filters;
        if (filters.Open(kFilterRoot) == ERROR_SUCCESS) {
            for (const std::string& name : filters.SubKeys()) {
                GUID clsid;
                FilterEntry entry;
                if (platform::GuidFromString(name.c_str(), &clsid) && ReadFilter(clsid, &entry))
                    candidates.push_back(std::move(entry));
            }
        }
        {
            BuiltinTable& builtins = Builtins();
            std::lock_guard<std::mutex> guard(builtins.lock);
            for (const AMOVIESETUP_FILTER* setup : builtins.filters) {
                bool inRegistry = std::any_of(
                    candidates.begin(), candidates.end(),
                    [setup](const FilterEntry& entry) { return entry.clsid == *setup->clsID; });
                if (!inRegistry)
                    candidates.push_back(EntryFromSetup(*setup));
            }
        }
        for (FilterEntry& entry : candidates) {
            if (entry.merit < dwMerit)
                continue;
            if (bInputNeeded && !HasPin(entry, PINDIR_INPUT, bRender != FALSE, clsInMaj, clsInSub))
                continue;
            if (bOututNeeded && !HasPin(entry, PINDIR_OUTPUT, false, clsOutMaj, clsOutSub))
                continue;
            matching.push_back(std::move(entry));
        }
        std::stable_sort(
            matching.begin(), matching.end(),
            [](const FilterEntry& a, const FilterEntry& b) { return a.merit > b.merit; });
        *ppEnum = new (platform::nothrow) RegFilterEnumerator(std::move(matching), 0);
        return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
};

HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto mapper = platform::ComPtr<IFilterMapper>::Adopt(new (platform::nothrow) FilterMapper);
    if (!mapper)
        return E_OUTOFMEMORY;
    return mapper->QueryInterface(riid, ppv);
}

struct Registrar {
    Registrar() { platform::RegisterBuiltinClass(CLSID_FilterMapper, CreateFilterMapper); }
} g_registrar;

} // namespace

namespace platform::graph {

void RegisterBuiltinFilter(const AMOVIESETUP_FILTER* setup, BuiltinCreateFn create) {
    RegisterBuiltinClass(*setup->clsID, create);
    BuiltinTable& builtins = Builtins();
    std::lock_guard<std::mutex> guard(builtins.lock);
    for (const AMOVIESETUP_FILTER*& known : builtins.filters) {
        if (*known->clsID == *setup->clsID) {
            known = setup;
            return;
        }
    }
    builtins.filters.push_back(setup);
}

void UnregisterBuiltinFilter(REFCLSID clsid) {
    BuiltinTable& builtins = Builtins();
    std::lock_guard<std::mutex> guard(builtins.lock);
    builtins.filters.erase(std::remove_if(builtins.filters.begin(), builtins.filters.end(),
                                          [&clsid](const AMOVIESETUP_FILTER* setup) {
                                              return *setup->clsID == clsid;
                                          }),
                           builtins.filters.end());
}

} // namespace platform::graph
