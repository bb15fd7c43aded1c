// The one place where SONAVEL_WAVEIN picks the wave-in backend.
#include "winmm/WaveInDevice.h"

#include "win32/Path.h"
#include "winmm/WaveInAlsa.h"
#include "winmm/WaveInFile.h"
#include "winmm/WaveInScripted.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

std::unique_ptr<WaveInDevice> CreateWaveInDevice() {
    // A script installed by a test takes precedence over the environment variable.
    if (std::shared_ptr<testing::WaveInScript> script = testing::InstalledWaveInScript())
        return CreateScriptedWaveInDevice(std::move(script));
    const char* setting = std::getenv("SONAVEL_WAVEIN");
    std::string value = setting ? setting : "alsa";
    if (value == "alsa")
        return std::make_unique<WaveInAlsa>("default");
    // The prefix is 5 characters long and something must follow it: "alsa:plughw:1" opens
    // "plughw:1", while a bare "alsa:" falls through to the message at the end.
    if (value.rfind("alsa:", 0) == 0 && value.size() > 5)
        return std::make_unique<WaveInAlsa>(value.substr(5));
    if (value.rfind("file:", 0) == 0 && value.size() > 5) {
        // "file:PATH.wav[,OPTION]": an option is a lower-case word after the last comma (a
        // comma followed by anything else belongs to the path).
        std::string path = value.substr(5);
        std::string option;
        size_t comma = path.rfind(',');
        // "file:/a/b.wav,fast" splits into "/a/b.wav" and "fast". "file:/a/b,2.wav" stays whole,
        // since "2.wav" has characters other than lower-case letters, and so does a path that ends
        // in a comma.
        if (comma != std::string::npos && comma + 1 < path.size() &&
            path.find_first_not_of("abcdefghijklmnopqrstuvwxyz", comma + 1) ==
                std::string::npos) {
            option = path.substr(comma + 1);
            path.resize(comma);
        }
        // Reached by "file:,fast", where cutting off the option leaves nothing.
        if (path.empty()) {
            std::fprintf(stderr, "sonavel: SONAVEL_WAVEIN=%s names no file\n", value.c_str());
            return nullptr;
        }
        if (!option.empty() && option != "fast") {
            std::fprintf(stderr, "sonavel: SONAVEL_WAVEIN=%s: unknown option \"%s\"\n",
                         value.c_str(), option.c_str());
            return nullptr;
        }
        return std::make_unique<WaveInFile>(MapPathUtf8(path), option == "fast");
    }
    // "none" is the way to ask for no device without a message.
    if (value != "none")
        std::fprintf(stderr, "sonavel: SONAVEL_WAVEIN=%s names no device\n", value.c_str());
    return nullptr;
}

} // namespace platform
