// A silent output: what is written is dropped at the pace a sound card would play it.
#pragma once

#include "graph/audioout/AudioOutput.h"
#include "graph/audioout/OutputPacer.h"

namespace platform::graph::audioout {

class AudioOutputNull : public AudioOutput {
public:
    explicit AudioOutputNull(const AudioFormat& format);

    HRESULT Write(const BYTE* data, ULONG bytes) override;
    HRESULT Drain() override;
    void Pause() override;
    void Resume() override;
    ULONGLONG Position() override;
    void Abort() override;
    void Reset() override;

private:
    const WORD m_blockAlign;
    OutputPacer m_pacer;
};

} // namespace platform::graph::audioout
