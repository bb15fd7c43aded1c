// The registry's text file, $SONAVEL_ROOT/registry.
//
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
#pragma once

#include "com/RegistryTree.h"

#include <string>

namespace platform {
namespace registry {

// The whole file for `tree`, keys in the tree's order; roots without values are left out.
std::string Serialize(const Tree& tree);
// Parses the whole file into *tree (the roots always present); on failure sets *badLine to the
// first bad line (from 1) and *reason to why.
bool Parse(const std::string& text, Tree* tree, int* badLine, std::string* reason);

} // namespace registry
} // namespace platform
