// sonavel-bridge --install: the native-messaging manifest that lets a browser start the
// program for the Sonavel extension (and that extension alone, named by its fixed ID).
#pragma once

#include <string>

namespace bridge {

class ManifestInstaller {
public:
    static constexpr const char* kHostName = "sonavel.bridge";
    // The Chromium ID that the public key in the extension's manifest gives it, and the
    // Firefox (gecko) ID its manifest names.
    static constexpr const char* kChromiumId = "amccfilfhlefldigokcoonboknbedakp";
    static constexpr const char* kGeckoId = "bridge@sonavel";

    // browser: "chromium" or "firefox"; program: the absolute path the manifest names.
    static std::string Manifest(const std::string& browser, const std::string& program);
    // The user's folder for the browser's manifests: ~/.config/chromium/NativeMessagingHosts
    // or ~/.mozilla/native-messaging-hosts; empty when HOME is not set.
    static std::string UserFolder(const std::string& browser);
    // Writes FOLDER/sonavel.bridge.json (the folder made when missing); false with *error.
    // *path is the file written.
    static bool Install(const std::string& browser, const std::string& folder,
                        const std::string& program, std::string* path, std::string* error);
};

} // namespace bridge
