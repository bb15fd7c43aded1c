#include "graph/audioout/AudioOutputNull.h"

#include <algorithm>

namespace platform::graph::audioout {

AudioOutputNull::AudioOutputNull(const AudioFormat& format)
    : m_blockAlign(format.blockAlign), m_pacer(format.rate, true) {}

HRESULT AudioOutputNull::Write(const BYTE* data, ULONG bytes) {
    if ((!data && bytes) || bytes % m_blockAlign)
        return E_INVALIDARG;
    ULONGLONG frames = bytes / m_blockAlign;
    while (frames) {
        ULONGLONG piece = std::min(frames, m_pacer.BufferFrames());
        if (!m_pacer.AwaitRoom(piece))
            return S_FALSE;
        m_pacer.Written(piece);
        frames -= piece;
    }
    return S_OK;
}

HRESULT AudioOutputNull::Drain() {
    return m_pacer.AwaitPlayed() ? S_OK : S_FALSE;
}

void AudioOutputNull::Pause() {
    m_pacer.Pause();
}

void AudioOutputNull::Resume() {
    m_pacer.Resume();
}

ULONGLONG AudioOutputNull::Position() {
    return m_pacer.Position();
}

void AudioOutputNull::Abort() {
    m_pacer.Abort();
}

void AudioOutputNull::Reset() {
    m_pacer.Reset();
}

} // namespace platform::graph::audioout
