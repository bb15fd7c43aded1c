// The registry's keys and values as plain data: the file format reads and writes it, the store
// caches it, the API calls walk it. Key and value names compare without regard to ASCII case
// (Fold); names and string data are UTF-8.
#pragma once

#include "com/Registry.h"

#include <map>
#include <string>
#include <vector>

namespace platform {
namespace registry {

extern const char* const kRootNames[3];
extern const HKEY kRootHandles[3];

std::string Fold(std::string text);
bool IsStringType(DWORD type);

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

// The three roots, empty.
void AddRoots(Tree* tree);
bool HasChildren(const Tree& tree, const std::string& folded);
// The keys one level below `folded`, in order.
std::vector<const Key*> Children(const Tree& tree, const std::string& folded);
// Erases every key below `folded`, and `folded` itself unless keepTop.
void EraseTree(Tree* tree, const std::string& folded, bool keepTop);
// The last name of a key's path.
std::string LastName(const std::string& path);
// Creates the key at `path` (a root name, then names separated by '\') with every key above
// it; returns its folded path (and the key in *key, if given), or empty when the path is not a
// key's.
std::string CreatePath(Tree* tree, const std::string& path, Key** key = nullptr);

} // namespace registry
} // namespace platform
