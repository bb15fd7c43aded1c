#include "com/RegistryTree.h"

namespace platform {
namespace registry {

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

} // namespace registry
} // namespace platform
