// Type libraries in the registry:
//   HKCR\TypeLib\{libid}\<major>.<minor>           default: the help string (or the name)
//                                 \<lcid>\win32    default: the library's file
//                                 \FLAGS           default: LIBFLAGS in decimal
//                                 \HELPDIR         default: the help directory
//   HKCR\Interface\{iid}                           default: the interface's name
//                       \ProxyStubClsid(32)        default: the dispatch marshaller
//                       \TypeLib                   default: {libid}, Version: <major>.<minor>
// Versions and locales are written in hexadecimal without leading zeros ("1.0", "409").
#include "com/TypeLib.h"

#include "com/ComPtr.h"
#include "com/Registry.h"
#include "com/ScopedBstr.h"
#include "win32/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(DWORD value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
    return buffer;
}

std::string VersionName(WORD major, WORD minor) {
    return Hex(major) + "." + Hex(minor);
}

const char* SysKindName(SYSKIND syskind) {
    switch (syskind) {
    case SYS_WIN16:
        return "win16";
    case SYS_MAC:
        return "mac";
    case SYS_WIN64:
        return "win64";
    default:
        return "win32";
    }
}

std::string LibraryKey(REFGUID libid) {
    return "TypeLib\\" + platform::GuidToString(libid);
}

// Closes a key when it goes out of scope.
struct Key {
    HKEY handle = nullptr;
    ~Key() {
        if (handle)
            RegCloseKey(handle);
    }
};

bool KeyExists(const std::string& path) {
    Key key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key.handle) ==
           ERROR_SUCCESS;
}

// A key's default value or one named value, as ANSI text; false when missing.
bool ReadString(const std::string& path, const char* name, std::string* value) {
    Key key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key.handle) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.handle, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    std::string data(size, '\0');
    if (RegQueryValueExA(key.handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                         &size) != ERROR_SUCCESS)
        return false;
    data.resize(std::min<size_t>(size, data.size()));
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    *value = data;
    return true;
}

std::vector<std::string> SubkeyNames(const std::string& path) {
    std::vector<std::string> names;
    Key key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key.handle) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        LONG result = RegEnumKeyExA(key.handle, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result == ERROR_SUCCESS)
            names.emplace_back(name, size);
        else if (result != ERROR_MORE_DATA)
            break;
    }
    return names;
}

bool WriteString(const std::string& path, const char* name, const std::string& value) {
    Key key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key.handle, nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExA(key.handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool ParseHex(const std::string& text, DWORD* value) {
    if (text.empty() || text.size() > 8)
        return false;
    DWORD v = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return false;
        v = v * 16 + static_cast<DWORD>(digit);
    }
    *value = v;
    return true;
}

bool ParseVersion(const std::string& text, WORD* major, WORD* minor) {
    size_t dot = text.find('.');
    DWORD a, b;
    if (dot == std::string::npos || !ParseHex(text.substr(0, dot), &a) ||
        !ParseHex(text.substr(dot + 1), &b) || a > 0xFFFF || b > 0xFFFF)
        return false;
    *major = static_cast<WORD>(a);
    *minor = static_cast<WORD>(b);
    return true;
}

// The locale subkey of a registered version that serves lcid: the locale itself, then its
// primary language, then the neutral locale; a request without a specific language (0,
// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT) then takes any locale registered.
bool FindLocale(const std::string& versionKey, LCID lcid, SYSKIND syskind, std::string* locale,
                std::string* file) {
    const char* sys = SysKindName(syskind);
    std::vector<std::string> candidates{Hex(lcid)};
    WORD primary = PRIMARYLANGID(LANGIDFROMLCID(lcid));
    candidates.push_back(Hex(primary));
    candidates.push_back("0");
    if (primary == LANG_NEUTRAL) {
        for (const std::string& name : SubkeyNames(versionKey)) {
            DWORD ignored;
            if (ParseHex(name, &ignored))
                candidates.push_back(name);
        }
    }
    for (const std::string& candidate : candidates) {
        if (ReadString(versionKey + "\\" + candidate + "\\" + sys, nullptr, file)) {
            *locale = candidate;
            return true;
        }
    }
    return false;
}

// The registered versions with this major version and at least this minor one, best first.
std::vector<std::string> MatchingVersions(REFGUID libid, WORD major, WORD minor) {
    std::vector<std::pair<WORD, std::string>> found;
    for (const std::string& name : SubkeyNames(LibraryKey(libid))) {
        WORD a, b;
        if (ParseVersion(name, &a, &b) && a == major && b >= minor)
            found.emplace_back(b, name);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(f.second);
    return names;
}

bool FindRegistration(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind,
                      std::string* versionKey, std::string* locale, std::string* file) {
    for (const std::string& version : MatchingVersions(libid, major, minor)) {
        std::string key = LibraryKey(libid) + "\\" + version;
        if (FindLocale(key, lcid, syskind, locale, file)) {
            *versionKey = key;
            return true;
        }
    }
    return false;
}

bool HasSubkeys(const std::string& path) {
    return !SubkeyNames(path).empty();
}

bool DeleteKey(const std::string& path) {
    LONG result = RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool DeleteTree(const std::string& path) {
    LONG result = platform::RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// Removes the interface keys that name this library version as theirs.
bool DeleteInterfaces(REFGUID libid, const std::string& version) {
    for (const std::string& iid : SubkeyNames("Interface")) {
        std::string typeLibKey = "Interface\\" + iid + "\\TypeLib";
        std::string owner, ownerVersion;
        if (!ReadString(typeLibKey, nullptr, &owner) ||
            !ReadString(typeLibKey, "Version", &ownerVersion))
            continue;
        GUID ownerId;
        if (platform::GuidFromString(owner.c_str(), &ownerId) && ownerId == libid &&
            ownerVersion == version) {
            if (!DeleteTree("Interface\\" + iid))
                return false;
        }
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return std::string();
    return path.substr(0, cut == 0 || (cut == 2 && path[1] == ':') ? cut + 1 : cut);
}

} // namespace

extern "C" {

HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                              BSTR* lpbstrPathName) {
    if (!lpbstrPathName)
        return E_INVALIDARG;
    *lpbstrPathName = nullptr;
    try {
        std::string versionKey, locale, file;
        if (!FindRegistration(guid, wMaj, wMin, lcid, SYS_WIN32, &versionKey, &locale, &file))
            return TYPE_E_LIBNOTREGISTERED;
        std::u16string wide = platform::AnsiToWide(file);
        *lpbstrPathName = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                       ITypeLib** pptlib) {
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    platform::ScopedBstr path;
    HRESULT hr = QueryPathOfRegTypeLib(rguid, wVerMajor, wVerMinor, lcid, path.Put());
    if (FAILED(hr))
        return hr;
    return LoadTypeLib(path.Get(), pptlib);
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath)
        return E_INVALIDARG;
    try {
        TLIBATTR* attr = nullptr;
        HRESULT hr = ptlib->GetLibAttr(&attr);
        if (FAILED(hr))
            return hr;
        TLIBATTR lib = *attr;
        ptlib->ReleaseTLibAttr(attr);
        platform::ScopedBstr name, doc;
        hr = ptlib->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        std::string title = platform::WideToAnsi(
            doc.Length() ? std::u16string(doc.Get(), doc.Length())
                         : std::u16string(name.Get(), name.Length()));

        std::string path = platform::WideToAnsi(szFullPath);
        std::string helpDir = szHelpDir ? platform::WideToAnsi(szHelpDir) : DirectoryOf(path);
        std::string version = VersionName(lib.wMajorVerNum, lib.wMinorVerNum);
        std::string versionKey = LibraryKey(lib.guid) + "\\" + version;
        std::string libid = platform::GuidToString(lib.guid);
        bool ok = WriteString(versionKey, nullptr, title) &&
                  WriteString(versionKey + "\\" + Hex(lib.lcid) + "\\" + SysKindName(lib.syskind),
                              nullptr, path) &&
                  WriteString(versionKey + "\\FLAGS", nullptr,
                              std::to_string(lib.wLibFlags & ~LIBFLAG_FHASDISKIMAGE)) &&
                  WriteString(versionKey + "\\HELPDIR", nullptr, helpDir);

        std::string marshaller = platform::GuidToString(CLSID_PSDispatch);
        UINT count = ptlib->GetTypeInfoCount();
        for (UINT i = 0; ok && i < count; ++i) {
            TYPEKIND kind;
            if (FAILED(ptlib->GetTypeInfoType(i, &kind)) || kind != TKIND_DISPATCH)
                continue;
            platform::ComPtr<ITypeInfo> info;
            if (FAILED(ptlib->GetTypeInfo(i, info.Put())))
                return TYPE_E_REGISTRYACCESS;
            TYPEATTR* typeAttr = nullptr;
            platform::ScopedBstr typeName;
            hr = info->GetTypeAttr(&typeAttr);
            GUID iid = SUCCEEDED(hr) ? typeAttr->guid : GUID_NULL;
            if (SUCCEEDED(hr))
                info->ReleaseTypeAttr(typeAttr);
            if (SUCCEEDED(hr))
                hr = info->GetDocumentation(MEMBERID_NIL, typeName.Put(), nullptr, nullptr,
                                            nullptr);
            if (FAILED(hr))
                return hr;
            std::string iidKey = "Interface\\" + platform::GuidToString(iid);
            std::string interfaceName =
                platform::WideToAnsi(std::u16string(typeName.Get(), typeName.Length()));
            ok = WriteString(iidKey, nullptr, interfaceName) &&
                 WriteString(iidKey + "\\ProxyStubClsid", nullptr, marshaller) &&
                 WriteString(iidKey + "\\ProxyStubClsid32", nullptr, marshaller) &&
                 WriteString(iidKey + "\\TypeLib", nullptr, libid) &&
                 WriteString(iidKey + "\\TypeLib", "Version", version);
        }
        return ok ? S_OK : TYPE_E_REGISTRYACCESS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind) {
    try {
        std::string version = VersionName(wVerMajor, wVerMinor);
        std::string versionKey = LibraryKey(libID) + "\\" + version;
        std::string locale, file;
        if (!KeyExists(versionKey) || !FindLocale(versionKey, lcid, syskind, &locale, &file))
            return TYPE_E_REGISTRYACCESS;
        std::string localeKey = versionKey + "\\" + locale;
        if (!DeleteKey(localeKey + "\\" + SysKindName(syskind)))
            return TYPE_E_REGISTRYACCESS;
        if (!HasSubkeys(localeKey) && !DeleteKey(localeKey))
            return TYPE_E_REGISTRYACCESS;
        // The version stays while another locale is registered under it.
        for (const std::string& name : SubkeyNames(versionKey)) {
            DWORD ignored;
            if (ParseHex(name, &ignored))
                return S_OK;
        }
        if (!DeleteInterfaces(libID, version) || !DeleteTree(versionKey))
            return TYPE_E_REGISTRYACCESS;
        if (!HasSubkeys(LibraryKey(libID)) && !DeleteKey(LibraryKey(libID)))
            return TYPE_E_REGISTRYACCESS;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // extern "C"
