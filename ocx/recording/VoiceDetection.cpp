// Voice detection: the loud-sample test and the per-buffer decisions that open, fill and end a
// recording.
#include "control/SonavelCtrl.h"

namespace {

// Quiet buffers before any speech, and in a row after it, that end the capture.
const int kSilentBuffersBeforeVoice = 6;
const int kSilentBuffersAfterVoice = 4;

// Bytes tested together before looking for a loud one: a block without a branch per byte,
// which the compiler turns into vector compares.
const int kScanBlock = 64;

} // namespace

bool CSonavelCtrl::ContainsVoice(const BYTE* data, int length) {
    if (length <= 0)
        return false;
    // A sample s is quiet when T <= s <= 256 - T. With the band clamped to the byte range as
    // [low, low + span], s is loud exactly when (BYTE)(s - low) > span.
    const int low = m_nThreshold < 0 ? 0 : m_nThreshold;
    const int high = 256 - m_nThreshold > 255 ? 255 : 256 - m_nThreshold;
    if (low > high)
        return true;
    const BYTE base = static_cast<BYTE>(low);
    const BYTE span = static_cast<BYTE>(high - low);

    int i = 0;
    for (; i + kScanBlock <= length; i += kScanBlock) {
        BYTE loud = 0;
        for (int j = 0; j < kScanBlock; ++j)
            loud |= static_cast<BYTE>(data[i + j] - base) > span;
        if (loud)
            return true;
    }
    for (; i < length; ++i) {
        if (static_cast<BYTE>(data[i] - base) > span)
            return true;
    }
    return false;
}

bool CSonavelCtrl::ProcessCaptureBuffer(const BYTE* data, int length) {
    if (!m_bVoiceDetected) {
        if (ContainsVoice(data, length)) {
            m_bVoiceDetected = true;
            m_nSilentBuffers = 0;
            if (m_bSaveToFile)
                OpenWaveFile();
        } else if (++m_nSilentBuffers >= kSilentBuffersBeforeVoice) {
            StopCapture(false);
            return true;
        }
    }
    if (m_bVoiceDetected) {
        if (ContainsVoice(data, length)) {
            m_nSilentBuffers = 0;
        } else if (++m_nSilentBuffers >= kSilentBuffersAfterVoice) {
            StopCapture(true);
            return true;
        }
        if (m_bSaveToFile)
            WriteWaveData(data, length);
    }
    return false;
}
