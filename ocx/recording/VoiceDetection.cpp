// Voice detection: the loud-sample test and the per-buffer decisions that open, fill and end a
// recording.
#include "control/SonavelCtrl.h"
#include "recording/VoiceScan.h"

#include "win32/Trace.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// Quiet buffers before any speech, and in a row after it, that end the capture.
const int kSilentBuffersBeforeVoice = 6;
const int kSilentBuffersAfterVoice = 4;

// Byte vectors: 32 bytes for AVX2, 16 for the baseline SSE2.
typedef BYTE Bytes32 __attribute__((vector_size(32)));
typedef BYTE Bytes16 __attribute__((vector_size(16)));
// Vectors judged together before the scan may stop.
const int kBlockVectors = 16;

// The bytes at data, less base (wrapping), kept in `top` lane by lane where they are larger.
// These helpers are always inlined, so that each scan below is compiled for its own processor.
template <class V>
__attribute__((always_inline)) inline void KeepLarger(V& top, const BYTE* data, const V& bases) {
    V v;
    std::memcpy(&v, data, sizeof(V));
    v -= bases;
    top = top > v ? top : v;
}

template <class V>
__attribute__((always_inline)) inline bool AnyAbove(const V& top, const V& spans) {
    V above = top > spans ? top : V{};
    uint64_t words[sizeof(V) / 8];
    std::memcpy(words, &above, sizeof(words));
    uint64_t any = 0;
    for (uint64_t word : words)
        any |= word;
    return any != 0;
}

// Whether a byte b of data has (BYTE)(b - base) > span: the largest value of each lane over a
// block, then one compare per block.
template <class V>
__attribute__((always_inline)) inline bool ScanAboveSpan(const BYTE* data, int length, BYTE base,
                                                         BYTE span) {
    const int vectorBytes = sizeof(V);
    const int blockBytes = kBlockVectors * vectorBytes;
    if (length < vectorBytes) {
        for (int i = 0; i < length; ++i) {
            if (static_cast<BYTE>(data[i] - base) > span)
                return true;
        }
        return false;
    }
    const V bases = V{} + base;
    const V spans = V{} + span;
    int i = 0;
    for (; length - i >= blockBytes; i += blockBytes) {
        // Two lanes of maxima, so that each compare need not wait for the one before.
        V top{}, other{};
#pragma GCC unroll 8
        for (int k = 0; k < blockBytes; k += 2 * vectorBytes) {
            KeepLarger(top, data + i + k, bases);
            KeepLarger(other, data + i + k + vectorBytes, bases);
        }
        top = top > other ? top : other;
        if (AnyAbove(top, spans))
            return true;
    }
    V top{};
    for (; length - i >= vectorBytes; i += vectorBytes)
        KeepLarger(top, data + i, bases);
    // The last bytes within a whole vector ending at the end (looking again at some is harmless).
    if (i < length)
        KeepLarger(top, data + length - vectorBytes, bases);
    return AnyAbove(top, spans);
}

__attribute__((target("avx2"))) bool ScanAboveSpanAvx2(const BYTE* data, int length, BYTE base,
                                                       BYTE span) {
    return ScanAboveSpan<Bytes32>(data, length, base, span);
}

bool ScanAboveSpanBaseline(const BYTE* data, int length, BYTE base, BYTE span) {
    return ScanAboveSpan<Bytes16>(data, length, base, span);
}

bool ProcessorHasAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

// The scan in use: a VoiceScan, or -1 until the first question picks the widest the processor
// runs (at the first call, not by a resolver at load, which would run before a sanitizer's
// runtime is ready).
std::atomic<int> selectedScan{-1};

VoiceScan ScanInUse() {
    int scan = selectedScan.load(std::memory_order_relaxed);
    if (scan < 0) {
        scan = static_cast<int>(ProcessorHasAvx2() ? VoiceScan::Avx2 : VoiceScan::Baseline);
        int unset = -1;
        if (!selectedScan.compare_exchange_strong(unset, scan))
            scan = unset;
    }
    return static_cast<VoiceScan>(scan);
}

bool AnyAboveSpan(const BYTE* data, int length, BYTE base, BYTE span) {
    return ScanInUse() == VoiceScan::Avx2 ? ScanAboveSpanAvx2(data, length, base, span)
                                          : ScanAboveSpanBaseline(data, length, base, span);
}

} // namespace

bool VoiceScanAvailable(VoiceScan scan) {
    return scan == VoiceScan::Baseline || (scan == VoiceScan::Avx2 && ProcessorHasAvx2());
}

bool SelectVoiceScan(VoiceScan scan) {
    if (!VoiceScanAvailable(scan))
        return false;
    selectedScan.store(static_cast<int>(scan), std::memory_order_relaxed);
    SONAVEL_TRACE("voice", "scan %s selected", scan == VoiceScan::Avx2 ? "avx2" : "baseline");
    return true;
}

VoiceScan SelectedVoiceScan() {
    return ScanInUse();
}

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
            SONAVEL_TRACE("voice", "speech (threshold %d, %d bytes)%s", m_nThreshold, length,
                          m_bSaveToFile ? ": saving" : "");
            m_bVoiceDetected = true;
            m_nSilentBuffers = 0;
            if (m_bSaveToFile) {
                // From the first speech on, the last take is no longer the recording.
                DiscardTempMp3();
                OpenWaveFile();
            }
        } else if (++m_nSilentBuffers >= kSilentBuffersBeforeVoice) {
            SONAVEL_TRACE("voice", "no speech in %d buffers: stop", m_nSilentBuffers);
            StopCapture(false);
            return true;
        }
    }
    if (m_bVoiceDetected) {
        if (ContainsVoice(data, length)) {
            m_nSilentBuffers = 0;
        } else if (++m_nSilentBuffers >= kSilentBuffersAfterVoice) {
            SONAVEL_TRACE("voice", "%d quiet buffers after speech: stop", m_nSilentBuffers);
            StopCapture(true);
            return true;
        }
        if (m_bSaveToFile)
            WriteWaveData(data, length);
    }
    return false;
}
