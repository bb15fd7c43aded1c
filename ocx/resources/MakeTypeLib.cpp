// sonavel-typelib: writes the control's type library description from its template, each
// @NAME@ replaced by the identifier or version of that name in control/SonavelIds.h, so that the
// identifiers are written in one place only.
//
//     sonavel-typelib TEMPLATE OUTPUT
//
// Exit status 0 on success; 1 with "TEMPLATE: ..." on standard error for an unknown or unclosed
// @NAME@ or a file that cannot be read or written (no output file is left); 2 for wrong
// arguments.
#include "control/SonavelIds.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string GuidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

struct Name {
    const char* name;
    std::string value;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sonavel-typelib TEMPLATE OUTPUT\n";
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    const Name names[] = {
        {"LIBID_SONAVELLib", GuidText(LIBID_SONAVELLib)},
        {"DIID__DSonavel", GuidText(DIID__DSonavel)},
        {"DIID__DSonavelEvents", GuidText(DIID__DSonavelEvents)},
        {"CLSID_Sonavel", GuidText(CLSID_Sonavel)},
        {"CLSID_SonavelPropPage", GuidText(CLSID_SonavelPropPage)},
        {"SONAVEL_TYPELIB_MAJOR", std::to_string(SONAVEL_TYPELIB_MAJOR)},
        {"SONAVEL_TYPELIB_MINOR", std::to_string(SONAVEL_TYPELIB_MINOR)},
    };

    std::ifstream in(input, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in) {
        std::cerr << input << ": cannot be read\n";
        return 1;
    }
    const std::string text = buffer.str();
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        size_t open = text.find('@', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        size_t close = text.find('@', open + 1);
        if (close == std::string::npos) {
            std::cerr << input << ": an @ without its closing @\n";
            return 1;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        const Name* found = nullptr;
        for (const Name& candidate : names) {
            if (name == candidate.name)
                found = &candidate;
        }
        if (!found) {
            std::cerr << input << ": unknown name @" << name << "@\n";
            return 1;
        }
        out += found->value;
        pos = close + 1;
    }

    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) {
            std::remove(temporary.c_str());
            std::cerr << output << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}
