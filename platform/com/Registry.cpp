#include "com/Registry.h"

#include "win32/CodePage.h"
#include "win32/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file holds one section per key, parents before children, each followed by its values:
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]
//   @="C:\\Sonavel\\SONAVEL.OCX"          the default value
//   "ThreadingModel"="Apartment"          REG_SZ
//   "Path"=expand:"%ROOT%\\bin"           REG_EXPAND_SZ
//   "Count"=dword:0000000a                REG_DWORD
//   "Blob"=hex:01,02,ff                   REG_BINARY
//   "Other"=hex(7):61,00,00               any other type, as its bytes
//
// Strings escape \\, \", \n, \r, \t and other control characters as \xHH. In section names a
// control character or '%' is written %HH. Blank lines and lines starting with ';' or '#' are
// ignored. Names and strings are UTF-8.

namespace {

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
const HKEY kRootHandles[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

std::string Fold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

struct Value {
    std::string name; // as first set
    DWORD type;
    std::string data; // UTF-8 text for string types, else the bytes as given
};

struct Key {
    std::string path; // full path from its root, each name as first created
    std::vector<Value> values;

    const Value* Find(const std::string& name) const {
        std::string folded = Fold(name);
        for (const Value& value : values) {
            if (Fold(value.name) == folded)
                return &value;
        }
        return nullptr;
    }
    Value* Find(const std::string& name) {
        return const_cast<Value*>(static_cast<const Key*>(this)->Find(name));
    }
};

// Every key by its folded full path; parents sort before their children.
typedef std::map<std::string, Key> Tree;

void AddRoots(Tree* tree) {
    for (const char* root : kRootNames)
        (*tree)[Fold(root)].path = root;
}

bool HasChildren(const Tree& tree, const std::string& folded) {
    auto it = tree.lower_bound(folded + "\\");
    return it != tree.end() && it->first.compare(0, folded.size() + 1, folded + "\\") == 0;
}

std::vector<const Key*> Children(const Tree& tree, const std::string& folded) {
    std::vector<const Key*> children;
    std::string prefix = folded + "\\";
    for (auto it = tree.lower_bound(prefix);
         it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            children.push_back(&it->second);
    }
    return children;
}

void EraseTree(Tree* tree, const std::string& folded, bool keepTop) {
    std::string prefix = folded + "\\";
    auto it = tree->lower_bound(prefix);
    while (it != tree->end() && it->first.compare(0, prefix.size(), prefix) == 0)
        it = tree->erase(it);
    if (!keepTop)
        tree->erase(folded);
}

std::string LastName(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}

// ---- the file format ----

const char kHexDigits[] = "0123456789abcdef";

std::string QuoteString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHexDigits[u >> 4];
                out += kHexDigits[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string EncodeSectionName(const std::string& path) {
    std::string out;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += ',';
        out += kHexDigits[u >> 4];
        out += kHexDigits[u & 15];
    }
    return out;
}

std::string FormatData(const Value& value) {
    switch (value.type) {
    case REG_SZ:
        return QuoteString(value.data);
    case REG_EXPAND_SZ:
        return "expand:" + QuoteString(value.data);
    case REG_DWORD:
        if (value.data.size() == 4) {
            DWORD number;
            std::memcpy(&number, value.data.data(), 4);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
            return buffer;
        }
        break;
    case REG_BINARY:
        return "hex:" + HexBytes(value.data);
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return prefix + HexBytes(value.data);
}

std::string Serialize(const Tree& tree) {
    std::string out = "; Sonavel registry. One [KEY] section per key, then its values; @ is the "
                      "default value.\n";
    for (const auto& entry : tree) {
        const Key& key = entry.second;
        bool isRoot = key.path.find('\\') == std::string::npos;
        if (isRoot && key.values.empty())
            continue;
        out += "\n[" + EncodeSectionName(key.path) + "]\n";
        for (const Value& value : key.values) {
            out += value.name.empty() ? std::string("@") : QuoteString(value.name);
            out += '=' + FormatData(value) + '\n';
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class LineParser {
public:
    LineParser(const std::string& line) : m_line(line) {}

    bool AtEnd() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
        return m_pos == m_line.size();
    }
    bool Take(const char* literal) {
        size_t length = std::strlen(literal);
        if (m_line.compare(m_pos, length, literal) != 0)
            return false;
        m_pos += length;
        return true;
    }
    bool QuotedString(std::string* out) {
        if (!Take("\""))
            return false;
        out->clear();
        while (m_pos < m_line.size()) {
            char c = m_line[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_pos == m_line.size())
                return false;
            char escape = m_line[m_pos++];
            switch (escape) {
            case '\\':
            case '"':
                out->push_back(escape);
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'x': {
                int high = m_pos < m_line.size() ? HexValue(m_line[m_pos]) : -1;
                int low = m_pos + 1 < m_line.size() ? HexValue(m_line[m_pos + 1]) : -1;
                if (high < 0 || low < 0)
                    return false;
                out->push_back(static_cast<char>(high * 16 + low));
                m_pos += 2;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool HexNumber(unsigned long* out, size_t exactDigits) {
        size_t start = m_pos;
        unsigned long number = 0;
        while (m_pos < m_line.size() && HexValue(m_line[m_pos]) >= 0 && m_pos - start < 8)
            number = number * 16 + static_cast<unsigned long>(HexValue(m_line[m_pos++]));
        size_t digits = m_pos - start;
        *out = number;
        return digits > 0 && (exactDigits == 0 || digits == exactDigits);
    }
    bool HexByteList(std::string* out) {
        out->clear();
        if (AtEnd())
            return true;
        do {
            int high = m_pos < m_line.size() ? HexValue(m_line[m_pos]) : -1;
            int low = m_pos + 1 < m_line.size() ? HexValue(m_line[m_pos + 1]) : -1;
            if (high < 0 || low < 0)
                return false;
            out->push_back(static_cast<char>(high * 16 + low));
            m_pos += 2;
        } while (Take(","));
        return true;
    }

private:
    const std::string& m_line;
    size_t m_pos = 0;
};

bool ParseData(LineParser& p, Value* value, std::string* reason) {
    if (p.QuotedString(&value->data)) {
        value->type = REG_SZ;
    } else if (p.Take("expand:")) {
        value->type = REG_EXPAND_SZ;
        if (!p.QuotedString(&value->data)) {
            *reason = "a quoted string must follow expand:";
            return false;
        }
    } else if (p.Take("dword:")) {
        unsigned long number = 0;
        if (!p.HexNumber(&number, 8)) {
            *reason = "dword: needs eight hexadecimal digits";
            return false;
        }
        value->type = REG_DWORD;
        DWORD dword = static_cast<DWORD>(number);
        value->data.assign(reinterpret_cast<const char*>(&dword), 4);
    } else if (p.Take("hex:")) {
        value->type = REG_BINARY;
        if (!p.HexByteList(&value->data)) {
            *reason = "hex: needs bytes as two hexadecimal digits separated by commas";
            return false;
        }
    } else if (p.Take("hex(")) {
        unsigned long type = 0;
        if (!p.HexNumber(&type, 0) || !p.Take("):") || !p.HexByteList(&value->data)) {
            *reason = "hex(TYPE): needs a hexadecimal type and comma-separated bytes";
            return false;
        }
        value->type = static_cast<DWORD>(type);
    } else {
        *reason = "the data is not a string, expand:, dword:, hex: or hex(TYPE):";
        return false;
    }
    if (!p.AtEnd()) {
        *reason = "unexpected text after the data";
        return false;
    }
    return true;
}

bool DecodeSectionName(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// Creates the key at `path` (a root name, then names separated by '\') with every key above
// it; returns its folded path, or empty when the path is not a key's.
std::string CreatePath(Tree* tree, const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        names.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string folded = Fold(names[0]);
    if (tree->find(folded) == tree->end())
        return std::string();
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i].empty())
            return std::string();
        std::string parent = folded;
        folded += "\\" + Fold(names[i]);
        Key& key = (*tree)[folded];
        if (key.path.empty())
            key.path = (*tree)[parent].path + "\\" + names[i];
    }
    return folded;
}

// Parses the whole file; on failure reports the first bad line and why.
bool Parse(const std::string& text, Tree* tree, int* badLine, std::string* reason) {
    tree->clear();
    AddRoots(tree);
    std::string current;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        *badLine = lineNumber;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            std::string name;
            if (close == std::string::npos ||
                line.find_first_not_of(" \t", close + 1) != std::string::npos ||
                !DecodeSectionName(line.substr(1, close - 1), &name)) {
                *reason = "a section must be [KEY PATH]";
                return false;
            }
            current = CreatePath(tree, name);
            if (current.empty()) {
                *reason = "the key path must start with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER "
                          "or HKEY_LOCAL_MACHINE and have no empty names";
                return false;
            }
            continue;
        }
        if (current.empty()) {
            *reason = "a value before the first [KEY] section";
            return false;
        }
        LineParser p(line);
        Value value;
        if (!p.Take("@") && !p.QuotedString(&value.name)) {
            *reason = "a value must start with @ or a quoted name";
            return false;
        }
        if (!p.Take("=")) {
            *reason = "'=' must follow the value's name";
            return false;
        }
        if (!ParseData(p, &value, reason))
            return false;
        Key& key = (*tree)[current];
        if (Value* existing = key.Find(value.name))
            *existing = value;
        else
            key.values.push_back(value);
    }
    *badLine = 0;
    return true;
}

// ---- the store: the cached file, the open keys ----

struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    static Stamp Of(const struct stat& info) {
        Stamp stamp;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        stamp.changed = info.st_ctim;
        return stamp;
    }
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct OpenKey {
    std::string folded;
    REGSAM access;
};

struct Store {
    std::mutex lock;
    // All below guarded by lock. The cache holds the parsed file and keeps it open, so its
    // inode cannot be reused by a later file while the stamp names it.
    std::string path;
    bool loaded = false;
    bool exists = false;
    int fd = -1;
    Stamp stamp;
    bool damaged = false;
    Tree tree;
    std::map<uintptr_t, OpenKey> keys;
    uintptr_t nextKey = 0x1000;
};

Store& TheStore() {
    static Store* store = new Store; // never destroyed: keys may be closed during exit
    return *store;
}

void CloseCache(Store& store) {
    if (store.fd >= 0)
        close(store.fd);
    store.fd = -1;
}

bool ReadAll(int fd, std::string* out) {
    out->clear();
    char buffer[65536];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out->append(buffer, static_cast<size_t>(got));
    }
}

// Brings the cache up to date with the file at `path`.
LONG LoadLocked(Store& store, const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return ERROR_REGISTRY_IO_FAILED;
        if (!(store.loaded && store.path == path && !store.exists)) {
            CloseCache(store);
            store.path = path;
            store.tree.clear();
            AddRoots(&store.tree);
            store.exists = false;
            store.damaged = false;
            store.loaded = true;
        }
        return ERROR_SUCCESS;
    }
    if (store.loaded && store.path == path && store.exists && store.stamp == Stamp::Of(info))
        return store.damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadLocked(store, path) : ERROR_REGISTRY_IO_FAILED;
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(fd, &text)) {
        close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    Tree tree;
    int badLine = 0;
    std::string reason;
    bool parsed = Parse(text, &tree, &badLine, &reason);
    CloseCache(store);
    store.path = path;
    store.fd = fd;
    store.stamp = Stamp::Of(info);
    store.exists = true;
    store.loaded = true;
    store.damaged = !parsed;
    if (parsed) {
        store.tree = std::move(tree);
        return ERROR_SUCCESS;
    }
    store.tree.clear();
    std::fprintf(stderr,
                 "registry: %s:%d: %s; the registry is not used or changed until this is "
                 "mended\n",
                 path.c_str(), badLine, reason.c_str());
    return ERROR_REGISTRY_CORRUPT;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Replaces the file with `tree` (a temporary file renamed over it) and caches what it wrote.
LONG WriteLocked(Store& store, const std::string& path, Tree tree) {
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return ERROR_REGISTRY_IO_FAILED;
    struct stat info;
    if (!WriteAll(fd, Serialize(tree)) || fdatasync(fd) != 0 || fstat(fd, &info) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::string folder = path.substr(0, path.rfind('/'));
    int dir = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    CloseCache(store);
    store.path = path;
    store.fd = fd;
    store.stamp = Stamp::Of(info);
    store.exists = true;
    store.loaded = true;
    store.damaged = false;
    store.tree = std::move(tree);
    return ERROR_SUCCESS;
}

// The open key behind a handle: its folded path and access (predefined roots have all).
LONG ResolveLocked(Store& store, HKEY hKey, OpenKey* key) {
    for (size_t i = 0; i < 3; ++i) {
        if (hKey == kRootHandles[i]) {
            *key = OpenKey{Fold(kRootNames[i]), KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        }
    }
    auto it = store.keys.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == store.keys.end())
        return ERROR_INVALID_HANDLE;
    *key = it->second;
    return ERROR_SUCCESS;
}

HKEY InsertKeyLocked(Store& store, const std::string& folded, REGSAM access) {
    uintptr_t value = store.nextKey;
    store.nextKey += 4;
    store.keys[value] = OpenKey{folded, access};
    return reinterpret_cast<HKEY>(value);
}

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

struct Locked {
    Store& store;
    std::lock_guard<std::mutex> guard;
    explicit Locked(Store& s) : store(s), guard(s.lock) {}
};

// Runs `read` on the current tree.
LONG Read(const std::function<LONG(Store&, const Tree&)>& read) {
    Locked locked(TheStore());
    LONG status = LoadLocked(locked.store, platform::RegistryFilePath());
    if (status != ERROR_SUCCESS)
        return status;
    return read(locked.store, locked.store.tree);
}

// Runs `change` on a copy of the tree, with the file locked against other processes, and
// writes the copy back when `change` succeeds and says it changed something.
LONG Change(const std::function<LONG(Store&, Tree&, bool* changed)>& change) {
    Locked locked(TheStore());
    std::string root = platform::MachineRoot();
    std::string path = root + "/registry";
    int lockFd = open((root + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0)
        return ERROR_REGISTRY_IO_FAILED;
    int flocked = 0;
    while ((flocked = flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    LONG status = flocked == 0 ? LoadLocked(locked.store, path) : ERROR_REGISTRY_IO_FAILED;
    if (status == ERROR_SUCCESS) {
        Tree tree = locked.store.tree;
        bool changed = false;
        status = change(locked.store, tree, &changed);
        if (status == ERROR_SUCCESS && changed)
            status = WriteLocked(locked.store, path, std::move(tree));
    }
    close(lockFd);
    return status;
}

// The key a handle names, which must still exist.
LONG ExistingKey(Store& store, const Tree& tree, HKEY hKey, OpenKey* key) {
    LONG status = ResolveLocked(store, hKey, key);
    if (status == ERROR_SUCCESS && tree.find(key->folded) == tree.end())
        status = ERROR_KEY_DELETED;
    return status;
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

// Opens or creates `names` below the key `base`; sets *folded to the key's path.
LONG CreateBelow(Tree& tree, const OpenKey& base, const std::vector<std::string>& names,
                 std::string* folded, bool* created) {
    *created = false;
    std::string current = base.folded;
    for (const std::string& name : names) {
        std::string next = current + "\\" + Fold(name);
        if (tree.find(next) == tree.end()) {
            if (!*created && !(base.access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            tree[next].path = tree[current].path + "\\" + name;
            *created = true;
        }
        current = next;
    }
    *folded = current;
    return ERROR_SUCCESS;
}

LONG SetValue(Tree& tree, const std::string& folded, const std::string& name, DWORD type,
              const std::string& data, bool* changed) {
    Key& key = tree[folded];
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

// Runs `remove` under a change for the existing key `subKey` below `hKey`, given its folded path
// and its entry in the tree; a malformed path, a missing base or a missing key fail first.
LONG ChangeExistingSubKey(
    HKEY hKey, LPCSTR subKey,
    const std::function<LONG(Tree&, const std::string& target, Tree::iterator, bool* changed)>&
        remove) {
    std::vector<std::string> names;
    LONG status = SplitSubKey(subKey, &names);
    if (status != ERROR_SUCCESS)
        return status;
    return Change([&](Store& store, Tree& tree, bool* changed) {
        OpenKey base;
        LONG result = ExistingKey(store, tree, hKey, &base);
        if (result != ERROR_SUCCESS)
            return result;
        std::string target = Join(base.folded, names);
        auto it = tree.find(target);
        if (it == tree.end())
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        return remove(tree, target, it, changed);
    });
}

} // namespace

namespace platform {

std::string RegistryFilePath() {
    return MachineRoot() + "/registry";
}

LONG RegDeleteTree(HKEY hKey, LPCSTR subKey) {
    // No subkey: the key itself stays and loses its values and subkeys.
    const bool keepTop = !subKey || !*subKey;
    return ChangeExistingSubKey(hKey, subKey, [&](Tree& tree, const std::string& target,
                                                  Tree::iterator it, bool* changed) {
        if (!keepTop && IsRootPath(target))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        *changed = !keepTop || !it->second.values.empty() || HasChildren(tree, target);
        if (keepTop)
            it->second.values.clear();
        EraseTree(&tree, target, keepTop);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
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
    status = Change([&](Store& store, Tree& tree, bool* changed) {
        OpenKey base;
        LONG result_ = ExistingKey(store, tree, hKey, &base);
        if (result_ != ERROR_SUCCESS)
            return result_;
        std::string folded;
        result_ = CreateBelow(tree, base, names, &folded, &created);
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
        Locked locked(TheStore());
        LONG status = ResolveLocked(locked.store, hKey, &key);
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
    return Read([&](Store& store, const Tree& tree) {
        OpenKey base;
        LONG result_ = ExistingKey(store, tree, hKey, &base);
        if (result_ != ERROR_SUCCESS)
            return result_;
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
    Locked locked(TheStore());
    return locked.store.keys.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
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
    return Change([&](Store& store, Tree& tree, bool* changed) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (!(key.access & KEY_SET_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        return SetValue(tree, key.folded, name, type, bytes, changed);
    });
}

extern "C" LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    std::string name = valueName ? platform::AnsiToUtf8(valueName) : std::string();
    return Read([&](Store& store, const Tree& tree) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (!(key.access & KEY_QUERY_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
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
    return Change([&](Store& store, Tree& tree, bool* changed) {
        OpenKey base;
        LONG result = ExistingKey(store, tree, hKey, &base);
        if (result != ERROR_SUCCESS)
            return result;
        if (names.empty() && !(base.access & KEY_SET_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        std::string folded;
        bool created = false;
        result = CreateBelow(tree, base, names, &folded, &created);
        if (result != ERROR_SUCCESS)
            return result;
        SetValue(tree, folded, std::string(), REG_SZ, text, changed);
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
    return Read([&](Store& store, const Tree& tree) {
        OpenKey base;
        LONG result = ExistingKey(store, tree, hKey, &base);
        if (result != ERROR_SUCCESS)
            return result;
        if (names.empty() && !(base.access & KEY_QUERY_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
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
        result = CopyData(bytes, reinterpret_cast<LPBYTE>(value), &room);
        *size = static_cast<LONG>(room);
        return result;
    });
}

extern "C" LONG RegDeleteValueA(HKEY hKey, LPCSTR valueName) {
    std::string name = valueName ? platform::AnsiToUtf8(valueName) : std::string();
    return Change([&](Store& store, Tree& tree, bool* changed) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (!(key.access & KEY_SET_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        std::vector<Value>& values = tree[key.folded].values;
        std::string folded = Fold(name);
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (Fold(it->name) == folded) {
                values.erase(it);
                *changed = true;
                return static_cast<LONG>(ERROR_SUCCESS);
            }
        }
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    });
}

extern "C" LONG RegDeleteKeyA(HKEY hKey, LPCSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return ChangeExistingSubKey(hKey, subKey, [&](Tree& tree, const std::string& target,
                                                  Tree::iterator, bool* changed) {
        if (IsRootPath(target) || HasChildren(tree, target))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        tree.erase(target);
        *changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

extern "C" LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD,
                              LPSTR keyClass, LPDWORD classSize, struct _FILETIME* lastWriteTime) {
    return Read([&](Store& store, const Tree& tree) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (!(key.access & KEY_ENUMERATE_SUB_KEYS))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        std::vector<const Key*> children = Children(tree, key.folded);
        if (index >= children.size())
            return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        result = CopyName(platform::Utf8ToAnsi(LastName(children[index]->path)), name, nameSize);
        if (result != ERROR_SUCCESS)
            return result;
        if (keyClass && classSize && *classSize > 0)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        if (lastWriteTime) {
            // The file's time, as 100-nanosecond intervals since 1601 (FILETIME's two DWORDs).
            uint64_t ticks = 0;
            if (store.exists)
                ticks = (static_cast<uint64_t>(store.stamp.modified.tv_sec) + 11644473600ull) *
                            10000000ull +
                        static_cast<uint64_t>(store.stamp.modified.tv_nsec) / 100;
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
    return Read([&](Store& store, const Tree& tree) {
        OpenKey key;
        LONG result = ExistingKey(store, tree, hKey, &key);
        if (result != ERROR_SUCCESS)
            return result;
        if (!(key.access & KEY_QUERY_VALUE))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        const std::vector<Value>& values = tree.find(key.folded)->second.values;
        if (index >= values.size())
            return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        const Value& value = values[index];
        result = CopyName(platform::Utf8ToAnsi(value.name), valueName, valueNameSize);
        if (result != ERROR_SUCCESS)
            return result;
        if (type)
            *type = value.type;
        return CopyData(ExternalData(value), data, dataSize);
    });
}
