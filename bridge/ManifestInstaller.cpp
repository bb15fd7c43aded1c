#include "ManifestInstaller.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bridge {

namespace {

// Makes the folder and its missing parents.
bool MakeFolders(const std::string& folder, std::string* error) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace

std::string ManifestInstaller::Manifest(const std::string& browser, const std::string& program) {
    nlohmann::json manifest = {
        {"name", kHostName},
        {"description", "Sonavel: the site bridge between allowed pages and the control"},
        {"path", program},
        {"type", "stdio"},
    };
    if (browser == "firefox")
        manifest["allowed_extensions"] = {kGeckoId};
    else
        manifest["allowed_origins"] = {std::string("chrome-extension://") + kChromiumId + "/"};
    return manifest.dump(2) + "\n";
}

std::string ManifestInstaller::UserFolder(const std::string& browser) {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::string();
    if (browser == "firefox")
        return std::string(home) + "/.mozilla/native-messaging-hosts";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config == '/' ? std::string(config) : std::string(home) + "/.config";
    return base + "/chromium/NativeMessagingHosts";
}

bool ManifestInstaller::Install(const std::string& browser, const std::string& folder,
                                const std::string& program, std::string* path,
                                std::string* error) {
    if (browser != "chromium" && browser != "firefox") {
        *error = "the browser is chromium or firefox, not " + browser;
        return false;
    }
    if (program.empty() || program[0] != '/') {
        *error = "the program's path must be absolute: " + program;
        return false;
    }
    if (folder.empty()) {
        *error = "no folder for the manifest (HOME is not set)";
        return false;
    }
    if (!MakeFolders(folder, error))
        return false;
    *path = folder + "/" + kHostName + ".json";
    const std::string text = Manifest(browser, program);
    const std::string temporary = *path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0)
        ok = false;
    if (ok && rename(temporary.c_str(), path->c_str()) != 0)
        ok = false;
    if (!ok) {
        *error = "cannot write " + *path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace bridge
