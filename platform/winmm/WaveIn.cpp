// The wave-in calls: the handle table over open streams, argument checks and error texts.
#include "winmm/WaveIn.h"

#include "win32/Window.h"
#include "winmm/WaveInStream.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace platform {
namespace {

// Handle values count up and skip those in use, so a closed device's value comes back only
// after some four billion opens.
struct WaveInTable {
    std::mutex lock;
    // Guarded by lock.
    std::map<uintptr_t, std::shared_ptr<WaveInStream>> streams;
    uintptr_t next = 0x1000;
};

WaveInTable& Table() {
    static WaveInTable* table = new WaveInTable; // outlives every static destructor
    return *table;
}

std::shared_ptr<WaveInStream> Find(HWAVEIN handle) {
    WaveInTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.streams.find((uintptr_t)handle);
    return it == table.streams.end() ? nullptr : it->second;
}

HWAVEIN ReserveHandle() {
    WaveInTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    for (;;) {
        uintptr_t value = table.next;
        table.next = table.next >= 0xFFFFFFF0u ? 0x1000 : table.next + 1;
        if (!table.streams.count(value)) {
            table.streams[value] = nullptr;
            return (HWAVEIN)value;
        }
    }
}

void Publish(HWAVEIN handle, std::shared_ptr<WaveInStream> stream) {
    WaveInTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    if (stream)
        table.streams[(uintptr_t)handle] = std::move(stream);
    else
        table.streams.erase((uintptr_t)handle);
}

bool IsPlainPcm(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (format.nChannels < 1 || format.nChannels > 2)
        return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        return false;
    if (format.nSamplesPerSec < 1000 || format.nSamplesPerSec > 192000)
        return false;
    DWORD blockAlign = format.nChannels * format.wBitsPerSample / 8;
    return format.nBlockAlign == blockAlign &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

MMRESULT CheckHeader(LPWAVEHDR header, UINT size) {
    return header && size >= sizeof(WAVEHDR) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

struct ErrorText {
    MMRESULT code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {MMSYSERR_NOERROR, "The specified command was carried out."},
    {MMSYSERR_ERROR, "Undefined external error."},
    {MMSYSERR_BADDEVICEID, "The specified device ID is out of range."},
    {MMSYSERR_NOTENABLED, "The driver was not enabled."},
    {MMSYSERR_ALLOCATED,
     "The specified device is already in use. Wait until it is free, and then try again."},
    {MMSYSERR_INVALHANDLE, "The specified device handle is invalid."},
    {MMSYSERR_NODRIVER, "There is no driver installed on your system."},
    {MMSYSERR_NOMEM, "There is not enough memory available for this task. Quit one or more "
                     "applications to increase available memory, and then try again."},
    {MMSYSERR_NOTSUPPORTED, "This function is not supported. Use the Capabilities function to "
                            "determine which functions and messages the driver supports."},
    {MMSYSERR_BADERRNUM, "An error number was specified that is not defined in the system."},
    {MMSYSERR_INVALFLAG, "An invalid flag was passed to a system function."},
    {MMSYSERR_INVALPARAM, "An invalid parameter was passed to a system function."},
    {MMSYSERR_HANDLEBUSY,
     "The specified handle is being used by another thread at the same time. Try again later."},
    {WAVERR_BADFORMAT, "The specified format is not supported or cannot be translated. Use the "
                       "Capabilities function to determine the supported formats."},
    {WAVERR_STILLPLAYING, "Cannot perform this operation while media data is still playing. "
                          "Reset the device, or wait until the data is finished playing."},
    {WAVERR_UNPREPARED, "The wave header was not prepared. Use the Prepare function to prepare "
                        "the header, and then try again."},
    {WAVERR_SYNC, "Cannot open the device without using the WAVE_ALLOWSYNC flag. Use the flag, "
                  "and then try again."},
};

} // namespace
} // namespace platform

using namespace platform;

extern "C" {

UINT waveInGetNumDevs(void) {
    try {
        std::unique_ptr<WaveInDevice> device = CreateWaveInDevice();
        return device && device->Present() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

MMRESULT waveInOpen(LPHWAVEIN waveIn, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR /*instance*/, DWORD flags) {
    const DWORD known =
        CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED | WAVE_FORMAT_DIRECT;
    if (flags & ~known)
        return MMSYSERR_INVALFLAG;
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!format || (!waveIn && !query))
        return MMSYSERR_INVALPARAM;
    DWORD kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW)
        return MMSYSERR_NOTSUPPORTED;
    try {
        std::unique_ptr<WaveInDevice> device = CreateWaveInDevice();
        if (!device || (deviceId != WAVE_MAPPER && deviceId != 0))
            return MMSYSERR_BADDEVICEID;
        if (!IsPlainPcm(*format))
            return WAVERR_BADFORMAT;
        MMRESULT result = device->Open(*format);
        if (result != MMSYSERR_NOERROR)
            return result;
        if (query) {
            device->Close();
            return MMSYSERR_NOERROR;
        }
        HWAVEIN handle = ReserveHandle();
        HWND window = kind == CALLBACK_WINDOW ? (HWND)callback : nullptr;
        std::shared_ptr<WaveInStream> stream;
        try {
            stream = std::make_shared<WaveInStream>(std::move(device), handle, window);
        } catch (...) {
            Publish(handle, nullptr);
            return MMSYSERR_NOMEM;
        }
        Publish(handle, stream);
        *waveIn = handle;
        if (window)
            PostMessageA(window, MM_WIM_OPEN, (WPARAM)handle, 0);
        return MMSYSERR_NOERROR;
    } catch (...) {
        return MMSYSERR_NOMEM;
    }
}

MMRESULT waveInClose(HWAVEIN waveIn) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = stream->Close();
    if (result == MMSYSERR_NOERROR)
        Publish(waveIn, nullptr);
    return result;
}

MMRESULT waveInPrepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = CheckHeader(header, size);
    return result != MMSYSERR_NOERROR ? result : stream->PrepareHeader(header);
}

MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = CheckHeader(header, size);
    return result != MMSYSERR_NOERROR ? result : stream->UnprepareHeader(header);
}

MMRESULT waveInAddBuffer(HWAVEIN waveIn, LPWAVEHDR header, UINT size) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = CheckHeader(header, size);
    if (result != MMSYSERR_NOERROR)
        return result;
    try {
        return stream->AddBuffer(header);
    } catch (...) {
        return MMSYSERR_NOMEM;
    }
}

MMRESULT waveInStart(HWAVEIN waveIn) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    return stream ? stream->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN waveIn) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    return stream ? stream->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInGetErrorTextA(MMRESULT error, LPSTR text, UINT size) {
    if (size == 0)
        return MMSYSERR_NOERROR;
    if (!text)
        return MMSYSERR_INVALPARAM;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == error) {
            size_t length = std::min<size_t>(std::strlen(entry.text), size - 1);
            std::memcpy(text, entry.text, length);
            text[length] = '\0';
            return MMSYSERR_NOERROR;
        }
    }
    text[0] = '\0';
    return MMSYSERR_BADERRNUM;
}

} // extern "C"
