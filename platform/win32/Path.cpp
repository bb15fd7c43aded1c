#include "win32/Path.h"

#include "win32/CodePage.h"
#include "win32/ThreadSafety.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p; true when the directory exists afterwards.
bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path))
        return !path.empty();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return ".";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Roots whose drive_c and drive_d this process has made.
platform::Mutex madeLock;
std::set<std::string>& MadeRoots() REQUIRES(madeLock) {
    static std::set<std::string>* roots = new std::set<std::string>;
    return *roots;
}

// Splits the part of a drive path after "X:" into its names, resolving "." and "..".
std::vector<std::string> DriveComponents(const std::string& rest) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i]))
            ++i;
        size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i]))
            ++i;
        std::string name = rest.substr(start, i - start);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(name);
    }
    return parts;
}

bool EqualIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x |= 0x20;
        if (y >= 'A' && y <= 'Z')
            y |= 0x20;
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// The name in `folder` that stands for `name`: `name` itself when it is there, else the first
// in byte order of the names that differ from it only in ASCII case; empty when none does.
std::string ExistingSpelling(const std::string& folder, const std::string& name) {
    struct stat info;
    if (lstat((folder + "/" + name).c_str(), &info) == 0)
        return name;
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (EqualIgnoringAsciiCase(name, entry->d_name) &&
                (found.empty() || std::string(entry->d_name) < found))
                found = entry->d_name;
        }
        closedir(dir);
    }
    return found;
}

// The file-name rule of Windows: none of ? * < > | " and no control character anywhere, and a
// ':' only right after a drive letter at the start.
bool IsValidName(const std::string& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"')
            return false;
        if (c == ':') {
            const unsigned char first = static_cast<unsigned char>(path[0]);
            if (i != 1 || !((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
                return false;
        }
    }
    return true;
}

} // namespace

std::string MachineRoot() {
    const char* configured = std::getenv("SONAVEL_ROOT");
    std::string root = configured && *configured ? std::string(configured)
                                                 : HomeDirectory() + "/.local/share/sonavel";
    if (root[0] != '/')
        root = CurrentDirectory() + "/" + root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    platform::MutexLock guard(madeLock);
    if (MadeRoots().count(root))
        return root;
    if (MakeDirectories(root + "/drive_c") && MakeDirectories(root + "/drive_d"))
        MadeRoots().insert(root);
    return root;
}

MappedPath MapPathDetailed(const std::string& path) {
    MappedPath mapped;
    if (path.empty()) {
        mapped.error = ERROR_PATH_NOT_FOUND;
        return mapped;
    }
    if (!IsValidName(path)) {
        mapped.error = ERROR_INVALID_NAME;
        return mapped;
    }
    if (path[0] == '/') {
        mapped.linuxPath = path;
        return mapped;
    }

    std::string rest;
    char letter = 0;
    const unsigned char first = static_cast<unsigned char>(path[0]);
    if (path.size() >= 2 && path[1] == ':' &&
        ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
        letter = static_cast<char>(first | 0x20);
        rest = path.substr(2);
    } else if (path[0] == '\\') {
        if (path.size() >= 2 && IsSeparator(path[1])) {
            mapped.error = ERROR_PATH_NOT_FOUND; // a network path
            return mapped;
        }
        letter = 'c';
        rest = path;
    }

    if (!letter) {
        mapped.linuxPath = path;
        for (char& c : mapped.linuxPath) {
            if (c == '\\')
                c = '/';
        }
        return mapped;
    }

    const std::string driveFolder = MachineRoot() + "/drive_" + letter;
    const std::vector<std::string> parts = DriveComponents(rest);
    // Each name that exists is spelt as it is on disk; from the first missing one on, as given.
    std::string linuxPath = driveFolder;
    bool existing = true;
    for (const std::string& part : parts) {
        std::string spelling = existing ? ExistingSpelling(linuxPath, part) : std::string();
        existing = !spelling.empty();
        linuxPath += "/" + (existing ? spelling : part);
    }
    // A trailing separator is kept: it insists on a directory.
    if (!parts.empty() && IsSeparator(rest.back()))
        linuxPath += "/";

    mapped.linuxPath = linuxPath;
    mapped.drive = letter;
    mapped.driveRoot = parts.empty();
    mapped.driveExists = IsDirectory(driveFolder);
    return mapped;
}

std::string MapPathUtf8(const std::string& windowsPath) {
    return MapPathDetailed(windowsPath).linuxPath;
}

std::string MapPathA(const char* ansiPath) {
    if (!ansiPath)
        return std::string();
    return MapPathUtf8(AnsiToUtf8(ansiPath));
}

std::string MapPathW(const WCHAR* widePath) {
    if (!widePath)
        return std::string();
    return MapPathUtf8(WideToUtf8(std::u16string(widePath, WideLength(widePath))));
}

} // namespace platform
