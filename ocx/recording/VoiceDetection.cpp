// Voice detection: the loud-sample test and the per-buffer decisions that open, fill and end a
// recording.
#include "control/SonavelCtrl.h"

#include <cstdint>
#include <cstring>

namespace {

// Quiet buffers before any speech, and in a row after it, that end the capture.
const int kSilentBuffersBeforeVoice = 6;
const int kSilentBuffersAfterVoice = 4;

typedef BYTE ByteVector __attribute__((vector_size(32)));
const int kVectorBytes = sizeof(ByteVector);
// Bytes judged together before the scan may stop.
const int kBlockBytes = 16 * kVectorBytes;

// The bytes at data, less base (wrapping), kept in `top` lane by lane where they are larger.
inline void KeepLarger(ByteVector& top, const BYTE* data, const ByteVector& bases) {
    ByteVector v;
    std::memcpy(&v, data, kVectorBytes);
    v -= bases;
    top = top > v ? top : v;
}

inline bool AnyAbove(const ByteVector& top, const ByteVector& spans) {
    ByteVector above = top > spans ? top : ByteVector{};
    uint64_t words[kVectorBytes / 8];
    std::memcpy(words, &above, sizeof(words));
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// Whether a byte b of data has (BYTE)(b - base) > span: the largest value of each lane over a
// block, then one compare per block (with AVX2 where the processor has it).
__attribute__((target_clones("avx2", "default"))) bool AnyAboveSpan(const BYTE* data, int length,
                                                                    BYTE base, BYTE span) {
    if (length < kVectorBytes) {
        for (int i = 0; i < length; ++i) {
            if (static_cast<BYTE>(data[i] - base) > span)
                return true;
        }
        return false;
    }
    const ByteVector bases = ByteVector{} + base;
    const ByteVector spans = ByteVector{} + span;
    int i = 0;
    for (; length - i >= kBlockBytes; i += kBlockBytes) {
        // Two lanes of maxima, so that each compare need not wait for the one before.
        ByteVector top{}, other{};
#pragma GCC unroll 8
        for (int k = 0; k < kBlockBytes; k += 2 * kVectorBytes) {
            KeepLarger(top, data + i + k, bases);
            KeepLarger(other, data + i + k + kVectorBytes, bases);
        }
        top = top > other ? top : other;
        if (AnyAbove(top, spans))
            return true;
    }
    ByteVector top{};
    for (; length - i >= kVectorBytes; i += kVectorBytes)
        KeepLarger(top, data + i, bases);
    // The last bytes within a whole vector ending at the end (looking again at some is harmless).
    if (i < length)
        KeepLarger(top, data + length - kVectorBytes, bases);
    return AnyAbove(top, spans);
}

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

    return AnyAboveSpan(data, length, base, span);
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
