// WaveHeader: what a RIFF/WAVE stream holds, read through IAsyncReader::SyncRead: the PCM
// or IEEE float format (any channel count and rate; 8, 16, 24 or 32-bit integers, 32 or
// 64-bit floats; WAVE_FORMAT_EXTENSIBLE with either subformat) and where the data chunk lies.
// Chunks other than "fmt " and "data" (LIST, fact, …) are skipped with their pad bytes; the
// RIFF size is not trusted, the stream's total is; a data chunk that claims more than the
// stream holds is cut to what is there. ReadCoded reads the compressed formats a decoder takes
// instead: µ-law, A-law, IMA ADPCM, Microsoft ADPCM and GSM 6.10.
#pragma once

#include "graph/SampleInterfaces.h"
#include "graph/WaveFormat.h"
#include "graph/filters/MediaType.h"

namespace platform::graph::filters {

struct WaveHeader {
    // The format as the audio agreement states it (WaveFormat.h): plain for 1 or 2 channels
    // whose valid bits fill the container, extensible otherwise.
    WAVEFORMATEXTENSIBLE format = {};
    bool isFloat = false;
    LONGLONG dataStart = 0;
    LONGLONG dataLength = 0; // whole blocks only
    // ReadCoded only: the coded format's tag (WAVE_FORMAT_MULAW, …; also for an extensible
    // file), format.Format then holding its fields as the file states them (cbSize 0), and the
    // sample frames each block decodes to.
    WORD codedTag = 0;
    DWORD samplesPerBlock = 0;

    // VFW_E_INVALID_FILE_FORMAT for a stream that is no WAVE, is cut before its format or
    // data, or states no channels, no rate or no data; VFW_E_UNSUPPORTED_AUDIO for a
    // compressed or unknown format (ADPCM, µ-law, A-law, MPEG, …); a read's failure.
    HRESULT Read(IAsyncReader* reader, LONGLONG total);
    // The same for a coded format: VFW_E_UNSUPPORTED_AUDIO for PCM, float, another format, or
    // blocks of a size the format cannot have.
    HRESULT ReadCoded(IAsyncReader* reader, LONGLONG total);

    // MEDIATYPE_Audio, MEDIASUBTYPE_PCM or _IEEE_FLOAT, FORMAT_WaveFormatEx with the block.
    HRESULT ToMediaType(MediaType* type) const;
};

} // namespace platform::graph::filters
