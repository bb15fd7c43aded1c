// The one place where SONAVEL_WAVEOUT picks the audio output.
#include "graph/audioout/AudioOutput.h"

#include "com/Alloc.h"
#include "graph/audioout/AudioOutputAlsa.h"
#include "graph/audioout/AudioOutputFile.h"
#include "graph/audioout/AudioOutputNull.h"
#include "win32/Path.h"
#include "win32/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::graph::audioout {

namespace {

HRESULT OpenAlsa(const std::string& device, const AudioFormat& format,
                 std::unique_ptr<AudioOutput>* output) {
    std::unique_ptr<AudioOutputAlsa> alsa(new (platform::nothrow) AudioOutputAlsa(device));
    if (!alsa)
        return E_OUTOFMEMORY;
    HRESULT result = alsa->Open(format);
    if (SUCCEEDED(result))
        *output = std::move(alsa);
    return result;
}

// "file:PATH.wav[,OPTION]": an option is a lower-case word after the last comma (a comma
// followed by anything else belongs to the path).
HRESULT OpenFile(const std::string& setting, const AudioFormat& format,
                 std::unique_ptr<AudioOutput>* output) {
    std::string path = setting.substr(5);
    std::string option;
    size_t comma = path.rfind(',');
    if (comma != std::string::npos && comma + 1 < path.size() &&
        path.find_first_not_of("abcdefghijklmnopqrstuvwxyz", comma + 1) == std::string::npos) {
        option = path.substr(comma + 1);
        path.resize(comma);
    }
    if (path.empty()) {
        std::fprintf(stderr, "sonavel: SONAVEL_WAVEOUT=%s names no file\n", setting.c_str());
        return E_INVALIDARG;
    }
    if (!option.empty() && option != "fast") {
        std::fprintf(stderr, "sonavel: SONAVEL_WAVEOUT=%s: unknown option \"%s\"\n",
                     setting.c_str(), option.c_str());
        return E_INVALIDARG;
    }
    std::unique_ptr<AudioOutputFile> file(
        new (platform::nothrow) AudioOutputFile(MapPathUtf8(path), option == "fast", format));
    if (!file)
        return E_OUTOFMEMORY;
    HRESULT result = file->Open();
    if (SUCCEEDED(result))
        *output = std::move(file);
    return result;
}

} // namespace

HRESULT OpenAudioOutput(const AudioFormat& format, std::unique_ptr<AudioOutput>* output) {
    if (!output)
        return E_POINTER;
    output->reset();
    if (format.blockAlign == 0 || format.rate == 0)
        return E_INVALIDARG;
    const char* setting = std::getenv("SONAVEL_WAVEOUT");
    std::string value = setting && *setting ? setting : "alsa";
    if (value == "null") {
        output->reset(new (platform::nothrow) AudioOutputNull(format));
        return *output ? S_OK : E_OUTOFMEMORY;
    }
    if (value == "alsa") {
        HRESULT result = OpenAlsa("default", format, output);
        if (SUCCEEDED(result))
            return result;
        // No sound card: the playback goes on, silently, at its own pace.
        SONAVEL_TRACE("audioout", "no ALSA output opens (0x%08x); playing to null",
                      (unsigned)result);
        output->reset(new (platform::nothrow) AudioOutputNull(format));
        return *output ? S_OK : E_OUTOFMEMORY;
    }
    if (value.rfind("alsa:", 0) == 0 && value.size() > 5)
        return OpenAlsa(value.substr(5), format, output);
    if (value.rfind("file:", 0) == 0)
        return OpenFile(value, format, output);
    std::fprintf(stderr, "sonavel: SONAVEL_WAVEOUT=%s names no output\n", value.c_str());
    return E_INVALIDARG;
}

} // namespace platform::graph::audioout
