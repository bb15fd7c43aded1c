// LoadTypeLib(Ex): a library from a description file or from a module's TYPELIB resource. A
// module is loaded (and so initialised) to read its resource table, then freed again.
#include "com/TypeLib.h"

#include "com/ComPtr.h"
#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/Path.h"
#include "win32/Resource.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class FileKind { Missing, Module, Text };

FileKind KindOf(const std::string& linuxPath) {
    struct stat info;
    if (stat(linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileKind::Missing;
    std::ifstream file(linuxPath, std::ios::binary);
    if (!file)
        return FileKind::Missing;
    char magic[4] = {};
    file.read(magic, sizeof magic);
    bool elf = file.gcount() == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
               magic[3] == 'F';
    return elf ? FileKind::Module : FileKind::Text;
}

HRESULT LoadFromModule(const std::u16string& path, WORD resourceId, ITypeLib** lib) {
    HMODULE module = LoadLibraryA(platform::WideToAnsi(path).c_str());
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "TYPELIB");
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) {
        // The library copies what it needs: it outlives the module's mapping.
        hr = platform::LoadTypeLibFromText(static_cast<const char*>(data),
                                           SizeofResource(module, resource), lib);
    }
    FreeLibrary(module);
    return hr;
}

HRESULT LoadFromText(const std::string& linuxPath, ITypeLib** lib) {
    std::ifstream file(linuxPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return TYPE_E_CANTLOADLIBRARY;
    return platform::LoadTypeLibFromText(text.data(), text.size(), lib);
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The path as a full path: drive and Linux paths stand; a relative one joins the current
// directory.
std::u16string FullPath(const std::u16string& path) {
    bool drive = path.size() >= 2 && path[1] == u':';
    if (drive || (!path.empty() && IsSeparator(path[0])))
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return platform::Utf8ToWide(cwd) + u"/" + path;
}

} // namespace

extern "C" {

HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND regkind, ITypeLib** pptlib) {
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    if (!file || !*file)
        return E_INVALIDARG;
    try {
        std::u16string path(file);
        WORD resourceId = 1;
        FileKind kind = KindOf(platform::MapPathW(path.c_str()));
        if (kind == FileKind::Missing) {
            // "module\N" names the module's TYPELIB resource N.
            size_t cut = path.size();
            while (cut > 0 && path[cut - 1] >= u'0' && path[cut - 1] <= u'9')
                --cut;
            if (cut == path.size() || cut < 2 || !IsSeparator(path[cut - 1]) ||
                path.size() - cut > 5)
                return TYPE_E_CANTLOADLIBRARY;
            unsigned long id = std::stoul(platform::WideToUtf8(path.substr(cut)));
            if (id == 0 || id > 0xFFFF)
                return TYPE_E_CANTLOADLIBRARY;
            resourceId = static_cast<WORD>(id);
            path.resize(cut - 1);
            if (KindOf(platform::MapPathW(path.c_str())) != FileKind::Module)
                return TYPE_E_CANTLOADLIBRARY;
            kind = FileKind::Module;
        }
        // The library reaches the caller only once everything asked of it succeeded.
        platform::ComPtr<ITypeLib> library;
        HRESULT hr = kind == FileKind::Module
                         ? LoadFromModule(path, resourceId, library.Put())
                         : LoadFromText(platform::MapPathW(path.c_str()), library.Put());
        if (FAILED(hr))
            return hr;
        if (regkind == REGKIND_REGISTER) {
            hr = RegisterTypeLib(library.Get(), FullPath(file).c_str(), nullptr);
            if (FAILED(hr))
                return hr;
        }
        *pptlib = library.Detach();
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib) {
    return LoadTypeLibEx(file, REGKIND_DEFAULT, pptlib);
}

} // extern "C"
