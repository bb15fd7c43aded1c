// The wave-in calls: the handle table over open streams, argument checks and error texts.
#include "winmm/WaveIn.h"

#include "win32/Trace.h"
#include "win32/Window.h"
#include "win32/CallBoundary.h"
#include "winmm/HandleTable.h"
#include "winmm/WaveInStream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

HandleTable<WaveInStream>& Table() {
    static auto* table = new HandleTable<WaveInStream>(0x1000); // outlives every static destructor
    return *table;
}

std::shared_ptr<WaveInStream> Find(HWAVEIN handle) {
    return Table().Find((uintptr_t)handle);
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
    return CallBoundary("waveInGetNumDevs", 0u, 0u, [] {
        std::unique_ptr<WaveInDevice> device = CreateWaveInDevice();
        return device && device->Present() ? 1u : 0u;
    });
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
    return CallBoundary("waveInOpen", (MMRESULT)MMSYSERR_NOMEM, (MMRESULT)MMSYSERR_ERROR, [&] {
        std::unique_ptr<WaveInDevice> device = CreateWaveInDevice();
        if (!device || (deviceId != WAVE_MAPPER && deviceId != 0))
            return (MMRESULT)MMSYSERR_BADDEVICEID;
        if (!IsPlainPcm(*format))
            return (MMRESULT)WAVERR_BADFORMAT;
        MMRESULT result = device->Open(*format);
        if (result != MMSYSERR_NOERROR) {
            SONAVEL_TRACE("wavein", "open failed (%u)", (unsigned)result);
            return result;
        }
        if (query) {
            device->Close();
            return (MMRESULT)MMSYSERR_NOERROR;
        }
        uintptr_t value = Table().Reserve();
        HWAVEIN handle = (HWAVEIN)value;
        HWND window = kind == CALLBACK_WINDOW ? (HWND)callback : nullptr;
        std::shared_ptr<WaveInStream> stream;
        try {
            stream = std::make_shared<WaveInStream>(std::move(device), handle, window);
        } catch (...) {
            Table().Publish(value, nullptr);
            throw;
        }
        Table().Publish(value, stream);
        *waveIn = handle;
        SONAVEL_TRACE("wavein", "%p opened: %u Hz, %u bits, %u channels", (void*)handle,
                      (unsigned)format->nSamplesPerSec, (unsigned)format->wBitsPerSample,
                      (unsigned)format->nChannels);
        if (window)
            PostMessageA(window, MM_WIM_OPEN, (WPARAM)handle, 0);
        return (MMRESULT)MMSYSERR_NOERROR;
    });
}

MMRESULT waveInClose(HWAVEIN waveIn) {
    std::shared_ptr<WaveInStream> stream = Find(waveIn);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = stream->Close();
    if (result == MMSYSERR_NOERROR)
        Table().Remove((uintptr_t)waveIn);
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
    return CallBoundary("waveInAddBuffer", (MMRESULT)MMSYSERR_NOMEM, (MMRESULT)MMSYSERR_ERROR,
                        [&] { return stream->AddBuffer(header); });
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
