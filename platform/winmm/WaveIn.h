// Wave input: the device that captures PCM sound into buffers the caller queues.
//
// A device is opened with a format and, with CALLBACK_WINDOW, a window that is told of each
// buffer handed back: MM_WIM_DATA is posted with the device handle as wParam and the WAVEHDR as
// lParam, after the header's flags and dwBytesRecorded have been set. MM_WIM_OPEN and
// MM_WIM_CLOSE (lParam 0) are posted when the device is opened and closed. Buffers are filled
// and handed back in the order they were queued, from a device thread of the platform; the
// calls themselves may be made from any thread. A header belongs to the device from
// waveInAddBuffer until it is handed back: the caller must not touch it in between.
//
// A device that fails while capturing hands every queued buffer back (the current one with the
// bytes captured so far) and posts nothing more; waveInAddBuffer and waveInStart then fail
// with MMSYSERR_NODRIVER, while waveInReset and waveInClose still work.
//
// The device behind WAVE_MAPPER and device 0 is chosen by SONAVEL_WAVEIN: "alsa" (the default)
// or "alsa:DEVICE", "file:PATH.wav" (the file played as the microphone in real time, then
// silence), "file:PATH.wav,fast" (each queued buffer filled at once), "none" (no device).
#pragma once

#include "winmm/MmResult.h"

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
#endif

#ifndef WAVE_FORMAT_PCM
#define WAVE_FORMAT_PCM 1
#endif

SONAVEL_DECLARE_HANDLE(HWAVEIN);
typedef HWAVEIN* LPHWAVEIN;

typedef struct wavehdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    struct wavehdr_tag* lpNext;
    DWORD_PTR reserved;
} WAVEHDR, *PWAVEHDR, *LPWAVEHDR;

#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010

#define WAVE_MAPPER ((UINT)-1)

// Open flags besides the callback kind.
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_ALLOWSYNC 0x0002
#define WAVE_MAPPED 0x0004
#define WAVE_FORMAT_DIRECT 0x0008

#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0

extern "C" {
// 1 when the device SONAVEL_WAVEIN names is there, else 0.
UINT waveInGetNumDevs(void);

// Opens device 0 or WAVE_MAPPER for PCM input (8 or 16 bits, 1 or 2 channels). Without a
// device: MMSYSERR_BADDEVICEID. Supported callbacks: CALLBACK_NULL and CALLBACK_WINDOW.
// WAVE_FORMAT_QUERY only asks whether the device takes the format (waveIn may be null).
// A closed device's handle value is not handed out again for a long while.
MMRESULT waveInOpen(LPHWAVEIN waveIn, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
// Fails with WAVERR_STILLPLAYING while buffers are queued; posts MM_WIM_CLOSE.
MMRESULT waveInClose(HWAVEIN waveIn);
// Preparing a prepared header does nothing; a queued header gives WAVERR_STILLPLAYING.
MMRESULT waveInPrepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size);
// Queues a prepared header (WAVERR_UNPREPARED otherwise): WHDR_DONE cleared, WHDR_INQUEUE set,
// dwBytesRecorded 0.
MMRESULT waveInAddBuffer(HWAVEIN waveIn, LPWAVEHDR header, UINT size);
// Starts filling the queued buffers; starting a started device does nothing.
MMRESULT waveInStart(HWAVEIN waveIn);
// Stops input and hands every queued buffer back, done, with what it holds, in queue order.
// When the device's own reset fails its code is returned, and the buffers are handed back all
// the same: the device touches no header after this call.
MMRESULT waveInReset(HWAVEIN waveIn);

// The system's English text for a result code, truncated to fit `size` characters with its
// terminating zero. MMSYSERR_BADERRNUM (and an empty text) for a code without a text.
MMRESULT waveInGetErrorTextA(MMRESULT error, LPSTR text, UINT size);
}

#define waveInGetErrorText waveInGetErrorTextA
