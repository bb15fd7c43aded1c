// Arbitrary bytes as a sound file the control plays: the first byte picks the extension (wav,
// mp3 or plr), the rest is the file. CMemoryPlayer reads it, the graph renders it to the fast
// file output and runs it to its end (or the failure that ends it); the same player then plays
// the next input, as the control's does.
#include "playback/MemoryPlayer.h"

#include "com/ComInit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/sonavel-fuzz-play.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        std::string root(made);
        setenv("SONAVEL_ROOT", (root + "/machine").c_str(), 1);
        setenv("SONAVEL_WAVEOUT", ("file:" + root + "/played.wav,fast").c_str(), 1);
        return root;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {".wav", ".mp3", ".plr"};
    if (size == 0)
        return 0;
    const std::string path = Folder() + "/sound" + kExtensions[data[0] % 3];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data + 1, 1, size - 1, file) != size - 1 || std::fclose(file) != 0)
        std::abort();
    static CMemoryPlayer* player = new CMemoryPlayer(nullptr);
    if (player->PlayFile(path.c_str())) {
        IMediaEventEx* events = player->GetMediaEvent();
        LONG code = 0;
        events->WaitForCompletion(static_cast<LONG>(INFINITE), &code);
        LONG event = 0;
        LONG_PTR first = 0, second = 0;
        while (events->GetEvent(&event, &first, &second, 0) == S_OK)
            events->FreeEventParams(event, first, second);
        player->Stop();
    }
    unlink(path.c_str());
    return 0;
}
