// regsvr [/u] [/s] [/machine] MODULE
//
// Loads MODULE (a Linux path, a drive-letter path or a bare file name looked for next to this
// program and in the current folder), calls its DllRegisterServer, or DllUnregisterServer with
// /u, and reports the outcome in one line: success on standard output, failure on standard
// error. /s silences the tool's own lines (not the module's message boxes). /machine registers
// for every user of the computer: the changes go to the registry's machine part alone, and the
// user's own registry is neither read nor made. Options may be written with '/' or '-', in any
// case. Exit codes, as the Windows tool has them: 0 success,
// 1 bad arguments, 2 COM could not be initialised, 3 the module did not load, 4 it has no such
// entry point, 5 the entry point failed.
#include "com/ComInit.h"
#include "com/Registry.h"
#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Module.h"

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

enum ExitCode {
    kSucceeded = 0,
    kBadArguments = 1,
    kComFailed = 2,
    kLoadFailed = 3,
    kNoEntryPoint = 4,
    kEntryPointFailed = 5
};

struct Options {
    bool unregister = false;
    bool silent = false;
    bool machine = false;
    std::string module;
};

// The usage text, under the name the program was started by.
std::string Usage(const char* argv0) {
    std::string name = argv0 && *argv0 ? argv0 : "regsvr";
    name = name.substr(name.rfind('/') + 1);
    return "Usage: " + name + " [/u] [/s] [/machine] MODULE\n"
           "/u - Unregister server\n"
           "/s - Silent; display no messages\n"
           "/machine - Register for every user of this computer";
}

class Reporter {
public:
    explicit Reporter(bool silent) : m_silent(silent) {}
    void Success(const std::string& line) const { Print(stdout, line); }
    void Failure(const std::string& line) const { Print(stderr, line); }

private:
    void Print(FILE* stream, const std::string& line) const {
        if (!m_silent)
            std::fprintf(stream, "%s\n", line.c_str());
    }
    bool m_silent;
};

// False with a message for anything but one module and the known flags.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    bool haveModule = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-')) {
            if (strcasecmp(arg.c_str() + 1, "u") == 0) {
                options->unregister = true;
                continue;
            }
            if (strcasecmp(arg.c_str() + 1, "s") == 0) {
                options->silent = true;
                continue;
            }
            if (strcasecmp(arg.c_str() + 1, "machine") == 0) {
                options->machine = true;
                continue;
            }
            // A Linux absolute path is a module, not a flag.
            if (arg[0] == '-' || arg.find('/', 1) == std::string::npos) {
                *error = "Unrecognized flag: " + arg;
                return false;
            }
        }
        if (haveModule) {
            *error = "Only one module may be given: " + arg;
            return false;
        }
        options->module = arg;
        haveModule = true;
    }
    if (!haveModule) {
        *error = "No module name given.";
        return false;
    }
    return true;
}

std::string SystemErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_MOD_NOT_FOUND:
        return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
        return "The specified procedure could not be found.";
    case ERROR_BAD_EXE_FORMAT:
        return "The module is not a valid application.";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "Error %lu.", static_cast<unsigned long>(error));
        return text;
    }
    }
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
    return text;
}

// Calls a registration entry point with its registry changes written as one (RegistryBatch);
// a batch that cannot be written fails the call with the registry's error.
HRESULT CallBatched(HRESULT (*entry)()) {
    platform::RegistryBatch batch;
    HRESULT hr = entry();
    LONG written = batch.Commit();
    if (SUCCEEDED(hr) && written != ERROR_SUCCESS)
        hr = HRESULT_FROM_WIN32(written);
    return hr;
}

int Run(const Options& options, const Reporter& report) {
    const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (options.machine)
        platform::UseMachineRegistry();
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
        report.Failure("CoInitialize failed with error code " + Hex(hr) + ".");
        return kComFailed;
    }
    int code = kSucceeded;
    HMODULE module = LoadLibraryA(options.module.c_str());
    if (!module) {
        report.Failure("LoadLibrary(\"" + options.module + "\") failed - " +
                       SystemErrorText(GetLastError()));
        code = kLoadFailed;
    } else {
        auto entry = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void*>(GetProcAddress(module, entryName)));
        if (!entry) {
            report.Failure(options.module + " was loaded, but the " + entryName +
                           " entry point was not found. This file can not be " +
                           (options.unregister ? "unregistered." : "registered."));
            code = kNoEntryPoint;
        } else if (FAILED(hr = CallBatched(entry))) {
            report.Failure(std::string(entryName) + " in " + options.module +
                           " failed. Return code was: " + Hex(hr));
            code = kEntryPointFailed;
        } else {
            report.Success(std::string(entryName) + " in " + options.module + " succeeded.");
        }
        FreeLibrary(module);
    }
    CoUninitialize();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    bool parsed = ParseArguments(argc, argv, &options, &error);
    Reporter report(options.silent);
    if (!parsed) {
        report.Failure(error + "\n" + Usage(argv[0]));
        return kBadArguments;
    }
    return Run(options, report);
}
