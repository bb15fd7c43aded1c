// Wave formats of the media graph beyond plain PCM: IEEE float samples and the extensible
// format, with their published tags and identifiers.
#pragma once

#include "graph/MediaTypes.h"
#include "winmm/WaveIn.h"

#ifndef WAVE_FORMAT_IEEE_FLOAT
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#endif
#ifndef WAVE_FORMAT_EXTENSIBLE
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
#endif

#ifndef _WAVEFORMATEXTENSIBLE_
#define _WAVEFORMATEXTENSIBLE_
// WAVEFORMATEX with cbSize 22 and the fields below after it; SubFormat names the sample
// coding (KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT), wBitsPerSample the container width.
#pragma pack(push, 1)
typedef struct {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");
#endif

SONAVEL_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
                    0x00, 0x38, 0x9B, 0x71);
SONAVEL_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00,
                    0xAA, 0x00, 0x38, 0x9B, 0x71);
// The MEDIATYPE_Audio subtype of IEEE float samples.
SONAVEL_DEFINE_GUID(MEDIASUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
                    0x00, 0x38, 0x9B, 0x71);
