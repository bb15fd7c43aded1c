#include "afx/Registration.h"

#include "afx/String.h"
#include "com/ComPtr.h"
#include "com/Registry.h"
#include "com/TypeLib.h"
#include "win32/CodePage.h"
#include "win32/Module.h"

#include <string>

namespace {

// Sets the default value (name null) or a named value of HKCR\key, creating the key.
bool SetClassesValue(const std::string& key, LPCSTR name, const std::string& value) {
    HKEY hkey = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result =
        RegSetValueExA(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(hkey);
    return result == ERROR_SUCCESS;
}

// Creates HKCR\key without giving it a value.
bool CreateClassesKey(const std::string& key) {
    HKEY hkey = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hkey);
    return true;
}

// Removes HKCR\key and everything below it; a key that is not there counts as removed.
bool DeleteClassesTree(const std::string& key) {
    LONG result = platform::RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool ModulePath(HINSTANCE instance, std::string* path) {
    char buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(instance, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)
        return false;
    path->assign(buffer, n);
    return true;
}

bool TypeName(HINSTANCE instance, UINT id, std::string* name) {
    return platform::LoadStringResource(instance, id, name);
}

bool RegisterInproc(const std::string& clsidKey, const std::string& path, int flags) {
    std::string inproc = clsidKey + "\\InprocServer32";
    if (!SetClassesValue(inproc, nullptr, path))
        return false;
    if (flags & afxRegApartmentThreading)
        return SetClassesValue(inproc, "ThreadingModel", "Apartment");
    return true;
}

} // namespace

BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR progId,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor) {
    std::string typeName, path;
    if (!TypeName(hInstance, idTypeName, &typeName) || !ModulePath(hInstance, &path))
        return FALSE;
    std::string clsidText = platform::GuidToString(clsid);
    std::string key = "CLSID\\" + clsidText;
    bool insertable = (nRegFlags & afxRegInsertable) != 0;
    bool ok = SetClassesValue(key, nullptr, typeName) && RegisterInproc(key, path, nRegFlags) &&
              CreateClassesKey(key + "\\Control") &&
              SetClassesValue(key + "\\ToolboxBitmap32", nullptr,
                              path + ", " + std::to_string(idBitmap)) &&
              SetClassesValue(key + "\\MiscStatus", nullptr, "0") &&
              SetClassesValue(key + "\\MiscStatus\\1", nullptr, std::to_string(dwMiscStatus)) &&
              SetClassesValue(key + "\\TypeLib", nullptr, platform::GuidToString(tlid)) &&
              SetClassesValue(key + "\\Version", nullptr,
                              std::to_string(wVerMajor) + "." + std::to_string(wVerMinor)) &&
              (!insertable || CreateClassesKey(key + "\\Insertable"));
    if (ok && progId && *progId) {
        ok = SetClassesValue(key + "\\ProgID", nullptr, progId) &&
             SetClassesValue(progId, nullptr, typeName) &&
             SetClassesValue(std::string(progId) + "\\CLSID", nullptr, clsidText) &&
             (!insertable || CreateClassesKey(std::string(progId) + "\\Insertable"));
    }
    return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterPropertyPageClass(HINSTANCE hInstance, REFCLSID clsid, UINT idTypeName,
                                     int nRegFlags) {
    std::string typeName, path;
    if (!TypeName(hInstance, idTypeName, &typeName) || !ModulePath(hInstance, &path))
        return FALSE;
    std::string key = "CLSID\\" + platform::GuidToString(clsid);
    return SetClassesValue(key, nullptr, typeName) && RegisterInproc(key, path, nRegFlags);
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCTSTR progId) {
    bool ok = DeleteClassesTree("CLSID\\" + platform::GuidToString(clsid));
    if (progId && *progId)
        ok = DeleteClassesTree(progId) && ok;
    return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, LPCTSTR fileName, LPCTSTR helpDir) {
    std::string path;
    if (!ModulePath(hInstance, &path))
        return FALSE;
    if (fileName && *fileName) {
        CString module(path.c_str());
        int slash = module.ReverseFind('/');
        path = std::string(module.Left(slash + 1)) + fileName;
    }
    std::u16string widePath = platform::AnsiToWide(path);
    platform::ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLib(widePath.c_str(), library.Put())) || !library)
        return FALSE;
    bool ok = false;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes) {
        ok = IsEqualGUID(attributes->guid, tlid);
        library->ReleaseTLibAttr(attributes);
    }
    if (ok) {
        std::u16string wideHelp = helpDir ? platform::AnsiToWide(helpDir) : std::u16string();
        ok = SUCCEEDED(
            RegisterTypeLib(library.Get(), widePath.c_str(), helpDir ? wideHelp.c_str() : nullptr));
    }
    return ok ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid) {
    if (wVerMajor == 0)
        return DeleteClassesTree("TypeLib\\" + platform::GuidToString(tlid)) ? TRUE : FALSE;
    return SUCCEEDED(UnRegisterTypeLib(tlid, wVerMajor, wVerMinor, lcid, SYS_WIN32)) ? TRUE : FALSE;
}

namespace platform {

BOOL RegisterServerClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR progId) {
    std::string path;
    if (!ModulePath(hInstance, &path))
        return FALSE;
    std::string clsidText = GuidToString(clsid);
    std::string key = "CLSID\\" + clsidText;
    bool ok = SetClassesValue(key, nullptr, progId ? progId : "") &&
              RegisterInproc(key, path, afxRegApartmentThreading);
    if (ok && progId && *progId) {
        ok = SetClassesValue(key + "\\ProgID", nullptr, progId) &&
             SetClassesValue(progId, nullptr, progId) &&
             SetClassesValue(std::string(progId) + "\\CLSID", nullptr, clsidText);
    }
    return ok ? TRUE : FALSE;
}

} // namespace platform
