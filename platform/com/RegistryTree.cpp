/*
 * Keeps the key hierarchy in a flat sorted map, where a key's place follows from its folded path
 * alone. Everything below a key shares its path plus a backslash as prefix and is contiguous, so
 * subtree work is a lower_bound followed by a walk while the prefix matches. Lookups use folded
 * paths, while Key::path keeps the spelling for output.
 */
#include "com/RegistryTree.h"

namespace platform {
namespace registry {

// The two arrays run in parallel: ResolveLocked uses one index for both.
const char* const kRootNames[3] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
const HKEY kRootHandles[3] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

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

void AddRoots(Tree* tree) {
    for (const char* root : kRootNames)
        (*tree)[Fold(root)].path = root;
}

bool HasChildren(const Tree& tree, const std::string& folded) {
    // The backslash belongs in the search: "a\b c" sorts between "a\b" and "a\b\x", as a space is
    // below a backslash, so the entry right after a key need not be its child.
    auto it = tree.lower_bound(folded + "\\");
    return it != tree.end() && it->first.compare(0, folded.size() + 1, folded + "\\") == 0;
}

std::vector<const Key*> Children(const Tree& tree, const std::string& folded) {
    std::vector<const Key*> children;
    std::string prefix = folded + "\\";
    for (auto it = tree.lower_bound(prefix);
         it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // A further backslash after the prefix marks a deeper descendant, which is passed over.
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
    // Without a backslash rfind gives npos, and adding 1 wraps to 0, so a root's whole name is
    // returned.
    return path.substr(path.rfind('\\') + 1);
}

std::string CreatePath(Tree* tree, const std::string& path, Key** key) {
    // A file lists parents before their children, in the tree's order: most keys are new,
    // below a known parent, and sort after every key so far.
    const size_t last = path.rfind('\\');
    // With the parent known, one new name is enough: for "HKEY_CLASSES_ROOT\CLSID" the split is at
    // 17. A trailing backslash or unknown parent goes to the full walk below.
    if (last != std::string::npos && last + 1 < path.size()) {
        std::string parent = Fold(path.substr(0, last));
        auto above = tree->find(parent);
        if (above != tree->end()) {
            std::string folded = parent + "\\" + Fold(path.substr(last + 1));
            auto it = tree->end();
            if (tree->empty() || tree->rbegin()->first < folded)
                it = tree->emplace_hint(tree->end(), folded, Key());
            else if ((it = tree->lower_bound(folded)) == tree->end() || it->first != folded)
                it = tree->emplace_hint(it, folded, Key());
            // Only a key just inserted has an empty path, so an existing key keeps its first
            // spelling.
            if (it->second.path.empty())
                it->second.path = above->second.path + path.substr(last);
            if (key)
                *key = &it->second;
            return folded;
        }
    }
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
    auto root = tree->find(folded);
    // Roots are not created here, so an unknown first name is refused.
    if (root == tree->end())
        return std::string();
    if (key)
        *key = &root->second;
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i].empty())
            return std::string();
        std::string parent = folded;
        folded += "\\" + Fold(names[i]);
        Key& below = (*tree)[folded];
        if (below.path.empty())
            below.path = (*tree)[parent].path + "\\" + names[i];
        if (key)
            *key = &below;
    }
    return folded;
}

} // namespace registry
} // namespace platform
