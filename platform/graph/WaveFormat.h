// The audio format block of the media graph, and the one agreement between the filters that
// produce sound (parsers, decoders) and the audio renderer:
//
//   majortype  MEDIATYPE_Audio
//   subtype    MEDIASUBTYPE_PCM (integer samples) or MEDIASUBTYPE_IEEE_FLOAT
//   formattype FORMAT_WaveFormatEx, pbFormat a WAVEFORMATEX (cbSize 0) or a
//              WAVEFORMATEXTENSIBLE (wFormatTag WAVE_FORMAT_EXTENSIBLE, cbSize 22, SubFormat
//              KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT), cbFormat covering the whole block
//   samples    whole blocks (nBlockAlign bytes, channels interleaved, little-endian; 8-bit
//              samples unsigned, wider ones signed), times in 100 ns from the stream's start
//
// Producers send the plain WAVEFORMATEX for 1 or 2 channels whose valid bits fill the
// container, the extensible block otherwise. A renderer takes both forms.
#pragma once

#include "graph/MediaTypes.h"
#include "winmm/WaveIn.h"

#ifndef WAVE_FORMAT_IEEE_FLOAT
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#endif
// Coded formats a WAVE file may hold.
#define WAVE_FORMAT_ADPCM 0x0002
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
#define WAVE_FORMAT_IMA_ADPCM 0x0011
#define WAVE_FORMAT_GSM610 0x0031
#ifndef WAVE_FORMAT_EXTENSIBLE
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
#endif

SONAVEL_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
                    0x00, 0x38, 0x9B, 0x71);
SONAVEL_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00,
                    0xAA, 0x00, 0x38, 0x9B, 0x71);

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

// Speaker positions of dwChannelMask.
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
