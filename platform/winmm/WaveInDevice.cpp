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
    if (std::shared_ptr<testing::WaveInScript> script = testing::InstalledWaveInScript())
        return CreateScriptedWaveInDevice(std::move(script));
    const char* setting = std::getenv("SONAVEL_WAVEIN");
    std::string value = setting ? setting : "alsa";
    if (value == "alsa")
        return std::make_unique<WaveInAlsa>("default");
    if (value.rfind("alsa:", 0) == 0 && value.size() > 5)
        return std::make_unique<WaveInAlsa>(value.substr(5));
    if (value.rfind("file:", 0) == 0 && value.size() > 5) {
        std::string path = value.substr(5);
        const std::string fast = ",fast";
        bool isFast = path.size() > fast.size() &&
                      path.compare(path.size() - fast.size(), fast.size(), fast) == 0;
        if (isFast)
            path.resize(path.size() - fast.size());
        return std::make_unique<WaveInFile>(MapPathUtf8(path), isFast);
    }
    if (value != "none")
        std::fprintf(stderr, "sonavel: SONAVEL_WAVEIN=%s names no device\n", value.c_str());
    return nullptr;
}

} // namespace platform
