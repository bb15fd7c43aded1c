#include "winmm/AlsaLog.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void QuietAlsaLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("SONAVEL_ALSA_DEBUG"))
            snd_lib_error_set_handler(DropAlsaMessage);
    });
}
} // namespace platform
