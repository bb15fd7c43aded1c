// sonavel-rc: compiles a module's resource description into C++.
//
//     sonavel-rc [-I DIR]... [--depfile FILE] -o OUTPUT.cpp DESCRIPTION
//
// Exit status 0 on success; 1 with "file:line: error: ..." on standard error otherwise (and
// no output file written); 2 for wrong arguments.
#include "CompileError.h"
#include "Generator.h"
#include "Parser.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::cerr << "usage: sonavel-rc [-I DIR]... [--depfile FILE] -o OUTPUT.cpp DESCRIPTION\n";
    return 2;
}

// Writes next to the target and renames, so a failed run leaves no half-written file.
bool WriteFileAtomically(const std::string& path, const std::string& content) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> includeDirs;
    std::string output, depfile, input;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-I" && i + 1 < argc)
            includeDirs.push_back(argv[++i]);
        else if (arg.compare(0, 2, "-I") == 0 && arg.size() > 2)
            includeDirs.push_back(arg.substr(2));
        else if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--depfile" && i + 1 < argc)
            depfile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && input.empty())
            input = arg;
        else
            return Usage();
    }
    if (output.empty() || input.empty())
        return Usage();
    try {
        rc::Parser parser(includeDirs);
        rc::ResourceSet set = parser.Compile(input);
        if (!WriteFileAtomically(output, rc::Generator::Source(set, BaseName(input)))) {
            std::cerr << "error: cannot write " << output << "\n";
            return 1;
        }
        if (!depfile.empty() &&
            !WriteFileAtomically(depfile, rc::Generator::DependencyFile(set, output))) {
            std::cerr << "error: cannot write " << depfile << "\n";
            return 1;
        }
    } catch (const rc::CompileError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
