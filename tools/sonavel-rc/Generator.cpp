#include "Generator.h"

#include <cstdio>
#include <sstream>

namespace rc {

namespace {

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string EscapeDependency(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

} // namespace

std::string Generator::Source(const ResourceSet& set, const std::string& descriptionName) {
    std::ostringstream out;
    out << "// Resources compiled by sonavel-rc from " << descriptionName << ". Do not edit.\n"
        << "#include \"win32/Resource.h\"\n\n"
        << "namespace {\n\n";
    for (size_t i = 0; i < set.resources.size(); ++i) {
        const CompiledResource& r = set.resources[i];
        out << "alignas(4) const BYTE kData" << i << "[] = {";
        if (r.data.empty())
            out << "0";
        for (size_t j = 0; j < r.data.size(); ++j) {
            if (j % 16 == 0)
                out << "\n    ";
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "0x%02x,", r.data[j]);
            out << buffer;
        }
        out << "\n};\n";
    }
    out << "\n";
    if (!set.resources.empty()) {
        out << "const platform::ResourceEntry kEntries[] = {\n";
        for (size_t i = 0; i < set.resources.size(); ++i) {
            const CompiledResource& r = set.resources[i];
            out << "    {" << r.typeId << ", "
                << (r.typeName.empty() ? std::string("nullptr") : Quoted(r.typeName)) << ", "
                << r.id << ", " << r.language << ", kData" << i << ", " << r.data.size() << "},\n";
        }
        out << "};\n";
    }
    out << "\n} // namespace\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) const platform::ResourceEntry*\n"
        << "SonavelModuleResources(size_t* count) {\n";
    if (set.resources.empty()) {
        out << "    *count = 0;\n    return nullptr;\n";
    } else {
        out << "    *count = sizeof kEntries / sizeof kEntries[0];\n    return kEntries;\n";
    }
    out << "}\n";
    return out.str();
}

std::string Generator::DependencyFile(const ResourceSet& set, const std::string& output) {
    std::string out = EscapeDependency(output) + ":";
    for (const std::string& input : set.inputs)
        out += " \\\n  " + EscapeDependency(input);
    return out + "\n";
}

} // namespace rc
