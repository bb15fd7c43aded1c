// Writes the C++ source that carries a module's compiled resources: one byte array per
// resource, the platform::ResourceEntry table, and the exported lookup function
// SonavelModuleResources. Also writes the make-style dependency file of the inputs.
#pragma once

#include "ResourceSet.h"

#include <string>

namespace rc {

class Generator {
public:
    static std::string Source(const ResourceSet& set, const std::string& descriptionName);
    static std::string DependencyFile(const ResourceSet& set, const std::string& output);
};

} // namespace rc
