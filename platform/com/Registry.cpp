// The registry calls: handles, paths and buffers by their published rules, each call one Read or
// Change of the store (com/RegistryStore.h).
#include "com/Registry.h"

#include "com/RegistryStore.h"
#include "win32/CodePage.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace platform::registry;

namespace {

// Splits an ANSI subkey path into UTF-8 names. A trailing '\' is allowed; a leading one or an
// empty name inside is not.
LONG SplitSubKey(LPCSTR subKey, std::vector<std::string>* names) {
    names->clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string path = platform::AnsiToUtf8(subKey);
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string name = path.substr(start, end == std::string::npos ? end : end - start);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        names->push_back(name);
        if (end == std::string::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

std::string Join(std::string folded, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        folded += "\\" + Fold(name);
    return folded;
}

std::string ExternalData(const Value& value) {
    if (!IsStringType(value.type))
        return value.data;
    std::string ansi = platform::Utf8ToAnsi(value.data);
    ansi.push_back('\0');
    return ansi;
}

// Copies `bytes` out by the published buffer rules of the query calls.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (!size)
        return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *size characters; *size becomes its length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
    if (!buffer || !size)
        return ERROR_INVALID_PARAMETER;
    if (*size < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The key at `folded` in the part this process changes, made there with the keys above it (by
// the names the view gives them) when only the view holds it.
Key& OwnKey(Tree& own, const Tree& view, const std::string& folded) {
    auto it = own.find(folded);
    if (it != own.end())
        return it->second;
    Key* key = nullptr;
    CreatePath(&own, view.at(folded).path, &key);
    return *key;
}

// Opens or creates `names` below the key `base`; sets *folded to the key's path. A key the view
// holds is opened as it is; a new one is made in the own part.
LONG CreateBelow(Tree& own, const Tree& view, const OpenKey& base,
                 const std::vector<std::string>& names, std::string* folded, bool* created) {
    *created = false;
    std::string current = base.folded;
    for (const std::string& name : names) {
        std::string next = current + "\\" + Fold(name);
        if (view.find(next) == view.end() && own.find(next) == own.end()) {
            if (!*created && !(base.access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            const std::string above = OwnKey(own, view, current).path;
            own[next].path = above + "\\" + name;
            *created = true;
        }
        current = next;
    }
    *folded = current;
    return ERROR_SUCCESS;
}

LONG SetValue(Tree& own, const Tree& view, const std::string& folded, const std::string& name,
              DWORD type, const std::string& data, bool* changed) {
    Key& key = OwnKey(own, view, folded);
    if (Value* existing = key.Find(name)) {
        *changed = existing->type != type || existing->data != data;
        existing->type = type;
        existing->data = data;
    } else {
        key.values.push_back(Value{name, type, data});
        *changed = true;
    }
    return ERROR_SUCCESS;
}

const Value* FindValue(const Tree& tree, const std::string& folded, const std::string& name) {
    auto it = tree.find(folded);
    return it == tree.end() ? nullptr : it->second.Find(name);
}

bool IsRootPath(const std::string& folded) {
    return folded.find('\\') == std::string::npos;
}

// Change and Read on the key a handle names, which must exist and have been opened with the
// `needed` access (0: any): the open-and-check that every registry call starts with.
using KeyChange =
    std::function<LONG(Store&, Tree& own, const Tree& view, const OpenKey& key, bool* changed)>;
LONG ChangeKey(HKEY hKey, REGSAM needed, const KeyChange& change) {
    return Change([&](Store& store, Tree& own, const Tree& view, bool* changed)
                      REQUIRES(store.lock) {
                          OpenKey key;
                          LONG result = ExistingKey(store, view, hKey, &key);
                          if (result != ERROR_SUCCESS)
                              return result;
                          if (needed != 0 && !(key.access & needed))
                              return static_cast<LONG>(ERROR_ACCESS_DENIED);
                          return change(store, own, view, key, changed);
                      });
}

using KeyRead = std::function<LONG(Store&, const Tree& tree, const OpenKey& key)>;
LONG ReadKey(HKEY hKey, REGSAM needed, const KeyRead& read) {
    return Read([&](Store& store, const Tree& tree) REQUIRES(store.lock) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (needed != 0 && !(key.access & needed))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        return read(store, tree, key);
    });
}

// Runs `remove` under a change for the existing key `subKey` below `hKey`, given its folded path
// (a key of the view); a malformed path, a missing base or a missing key fail first.
LONG ChangeExistingSubKey(
    HKEY hKey, LPCSTR subKey,
    const std::function<LONG(Tree& own, const Tree& view, const std::string& target,
                             bool* changed)>& remove) {
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    return ChangeKey(hKey, 0,
                     [&](Store&, Tree& own, const Tree& view, const OpenKey& base, bool* changed) {
                         std::string target = Join(base.folded, names);
                         if (view.find(target) == view.end())
                             return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                         return remove(own, view, target, changed);
                     });
}

} // namespace

namespace platform {

LONG RegDeleteTree(HKEY hKey, LPCSTR subKey) {
    // No subkey: the key itself stays and loses its values and subkeys.
    const bool keepTop = !subKey || !*subKey;
    return ChangeExistingSubKey(hKey, subKey, [&](Tree& own, const Tree& view,
                                                  const std::string& target, bool* changed) {
        if (!keepTop && IsRootPath(target))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        auto it = own.find(target);
        if (it == own.end()) {
            // Only the machine part holds the key, and all below it: none of it is the user's.
            const bool empty = view.at(target).values.empty() && !HasChildren(view, target);
            return static_cast<LONG>(keepTop && empty ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        }
        *changed = !keepTop || !it->second.values.empty() || HasChildren(own, target);
        if (keepTop)
            it->second.values.clear();
        EraseTree(&own, target, keepTop);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

RegistryBatch::RegistryBatch() : m_open(registry::BeginBatch()) {}

RegistryBatch::~RegistryBatch() {
    Commit();
}

LONG RegistryBatch::Commit() {
    if (m_open) {
        m_open = false;
        m_status = registry::EndBatch();
    }
    return m_status;
}

} // namespace platform

extern "C" LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD, LPSTR, DWORD options,
                                REGSAM desired, LPSECURITY_ATTRIBUTES, PHKEY result,
                                LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!subKey || (options & ~static_cast<DWORD>(REG_OPTION_VOLATILE)) != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    bool created = false;
    status = ChangeKey(hKey, 0,
                       [&](Store& store, Tree& own, const Tree& view, const OpenKey& base,
                           bool* changed) REQUIRES(store.lock) {
                           std::string folded;
                           LONG result_ = CreateBelow(own, view, base, names, &folded, &created);
                           if (result_ != ERROR_SUCCESS)
                               return result_;
                           *changed = created;
                           *result = InsertKeyLocked(store, folded, desired);
                           return static_cast<LONG>(ERROR_SUCCESS);
                       });
    if (status != ERROR_SUCCESS) {
        if (*result)
            RegCloseKey(*result);
        *result = nullptr;
        return status;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

extern "C" LONG RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey) {
        OpenKey key;
        Store& store = TheStore();
        platform::MutexLock guard(store.lock);
        LONG status = ResolveLocked(store, hKey, &key);
        *result = status == ERROR_SUCCESS ? hKey : nullptr;
        return status;
    }
    return RegCreateKeyExA(hKey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, result, nullptr);
}

extern "C" LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    return ReadKey(hKey, 0,
                   [&](Store& store, const Tree& tree, const OpenKey& base) REQUIRES(store.lock) {
                       std::string folded = Join(base.folded, names);
                       if (tree.find(folded) == tree.end())
                           return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                       *result = InsertKeyLocked(store, folded, desired);
                       return static_cast<LONG>(ERROR_SUCCESS);
                   });
}

extern "C" LONG RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey)
        return RegCreateKeyA(hKey, subKey, result);
    return RegOpenKeyExA(hKey, subKey, 0, KEY_ALL_ACCESS, result);
}

extern "C" LONG RegCloseKey(HKEY hKey) {
    for (HKEY root : kRootHandles) {
        if (hKey == root)
            return ERROR_SUCCESS;
    }
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    return store.keys.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                              : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                               DWORD size) {
    if (!data && size > 0)
        return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? platform::AnsiToUtf8(valueName) : std::string();
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    if (IsStringType(type))
        bytes = platform::AnsiToUtf8(bytes.substr(0, bytes.find('\0')));
    return ChangeKey(hKey, KEY_SET_VALUE,
                     [&](Store&, Tree& own, const Tree& view, const OpenKey& key, bool* changed) {
                         return SetValue(own, view, key.folded, name, type, bytes, changed);
                     });
}

extern "C" LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    std::string name = valueName ? platform::AnsiToUtf8(valueName) : std::string();
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Store&, const Tree& tree, const OpenKey& key) {
        const Value* value = FindValue(tree, key.folded, name);
        if (!value)
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        if (type)
            *type = value->type;
        return CopyData(ExternalData(*value), data, size);
    });
}

extern "C" LONG RegSetValueA(HKEY hKey, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
    if (type != REG_SZ || !data)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    std::string text = platform::AnsiToUtf8(data);
    return ChangeKey(hKey, names.empty() ? KEY_SET_VALUE : 0,
                     [&](Store&, Tree& own, const Tree& view, const OpenKey& base, bool* changed) {
                         std::string folded;
                         bool created = false;
                         LONG result = CreateBelow(own, view, base, names, &folded, &created);
                         if (result != ERROR_SUCCESS)
                             return result;
                         SetValue(own, view, folded, std::string(), REG_SZ, text, changed);
                         *changed = *changed || created;
                         return static_cast<LONG>(ERROR_SUCCESS);
                     });
}

extern "C" LONG RegQueryValueA(HKEY hKey, LPCSTR subKey, LPSTR value, LPLONG size) {
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    if (value && !size)
        return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, names.empty() ? KEY_QUERY_VALUE : 0,
                   [&](Store&, const Tree& tree, const OpenKey& base) {
                       std::string folded = Join(base.folded, names);
                       if (tree.find(folded) == tree.end())
                           return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                       const Value* found = FindValue(tree, folded, std::string());
                       if (found && !IsStringType(found->type))
                           return static_cast<LONG>(ERROR_INVALID_DATA);
                       std::string bytes = found ? ExternalData(*found) : std::string(1, '\0');
                       if (!size)
                           return static_cast<LONG>(ERROR_SUCCESS);
                       DWORD room = *size < 0 ? 0 : static_cast<DWORD>(*size);
                       LONG result = CopyData(bytes, reinterpret_cast<LPBYTE>(value), &room);
                       *size = static_cast<LONG>(room);
                       return result;
                   });
}

extern "C" LONG RegDeleteValueA(HKEY hKey, LPCSTR valueName) {
    std::string name = valueName ? platform::AnsiToUtf8(valueName) : std::string();
    return ChangeKey(hKey, KEY_SET_VALUE,
                     [&](Store&, Tree& own, const Tree& view, const OpenKey& key, bool* changed) {
                         std::string folded = Fold(name);
                         auto mine = own.find(key.folded);
                         if (mine != own.end()) {
                             std::vector<Value>& values = mine->second.values;
                             for (auto it = values.begin(); it != values.end(); ++it) {
                                 if (Fold(it->name) == folded) {
                                     values.erase(it);
                                     *changed = true;
                                     return static_cast<LONG>(ERROR_SUCCESS);
                                 }
                             }
                         }
                         // A value only the machine part holds is not the user's to delete.
                         return static_cast<LONG>(FindValue(view, key.folded, name)
                                                      ? ERROR_ACCESS_DENIED
                                                      : ERROR_FILE_NOT_FOUND);
                     });
}

extern "C" LONG RegDeleteKeyA(HKEY hKey, LPCSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return ChangeExistingSubKey(hKey, subKey, [&](Tree& own, const Tree& view,
                                                  const std::string& target, bool* changed) {
        // A key with subkeys in the view, or one only the machine part holds, stays.
        if (IsRootPath(target) || HasChildren(view, target) || own.find(target) == own.end())
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        own.erase(target);
        *changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

extern "C" LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD,
                              LPSTR keyClass, LPDWORD classSize, struct _FILETIME* lastWriteTime) {
    return ReadKey(
        hKey, KEY_ENUMERATE_SUB_KEYS,
        [&](Store& store, const Tree& tree, const OpenKey& key) REQUIRES(store.lock) {
            std::vector<const Key*> children = Children(tree, key.folded);
            if (index >= children.size())
                return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
            LONG result =
                CopyName(platform::Utf8ToAnsi(LastName(children[index]->path)), name, nameSize);
            if (result != ERROR_SUCCESS)
                return result;
            if (keyClass && classSize && *classSize > 0)
                keyClass[0] = '\0';
            if (classSize)
                *classSize = 0;
            if (lastWriteTime) {
                // The file's time, as 100-nanosecond intervals since 1601 (FILETIME's two DWORDs).
                uint64_t ticks = 0;
                if (store.own.exists)
                    ticks =
                        (static_cast<uint64_t>(store.own.stamp.modified.tv_sec) + 11644473600ull) *
                            10000000ull +
                        static_cast<uint64_t>(store.own.stamp.modified.tv_nsec) / 100;
                DWORD parts[2] = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
                std::memcpy(lastWriteTime, parts, sizeof parts);
            }
            return static_cast<LONG>(ERROR_SUCCESS);
        });
}

extern "C" LONG RegEnumKeyA(HKEY hKey, DWORD index, LPSTR name, DWORD nameSize) {
    return RegEnumKeyExA(hKey, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

extern "C" LONG RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                              LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Store&, const Tree& tree, const OpenKey& key) {
        const std::vector<Value>& values = tree.find(key.folded)->second.values;
        if (index >= values.size())
            return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        const Value& value = values[index];
        LONG result = CopyName(platform::Utf8ToAnsi(value.name), valueName, valueNameSize);
        if (result != ERROR_SUCCESS)
            return result;
        if (type)
            *type = value.type;
        return CopyData(ExternalData(value), data, dataSize);
    });
}
