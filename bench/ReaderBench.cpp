// Pulling a 16 MB memory stream through the reader filter's output pin in 64 KiB samples,
// synchronously (SyncReadAligned) and asynchronously (Request/WaitForNext with 1, 4 or 16
// samples in flight), against memcpy of the same bytes into four 64 KiB buffers; and the round
// trip of one small asynchronous request. bench/README.md gives the goals and measured ratios.
#include "memsource/MemoryReaderFilter.h"
#include "memsource/PageAllocator.h"
#include "playback/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const LONGLONG kUnits = 10000000;
const LONG kStreamBytes = 16 << 20;
const LONG kSampleBytes = 64 << 10;
const LONG kSamples = kStreamBytes / kSampleBytes;
const LONG kInFlight = 4;

std::vector<BYTE>& Source() {
    static std::vector<BYTE> bytes = [] {
        std::vector<BYTE> data(kStreamBytes);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<BYTE>(i * 31 + (i >> 12));
        return data;
    }();
    return bytes;
}

// A reader filter over the source with a committed allocator negotiated through the pin.
class Rig {
public:
    explicit Rig(LONG sampleBytes, LONG buffers)
        : m_stream(Source().data(), kStreamBytes, CMemoryStream::kNoPacing) {
        CMediaTypeRecord type;
        type.majortype = MEDIATYPE_Stream;
        type.subtype = MEDIASUBTYPE_MPEG1Audio;
        HRESULT hr = S_OK;
        m_pFilter = new CMemoryReaderFilter(&m_stream, &type, &hr);
        m_pFilter->BaseFilter()->AddRef();
        m_pReader = m_pFilter->OutputPin()->AsAsyncReader();

        CPageAllocator* pPreferred = new CPageAllocator(nullptr, &hr);
        IMemAllocator* pOffered = nullptr;
        pPreferred->InnerUnknown()->QueryInterface(IID_IMemAllocator,
                                                   reinterpret_cast<void**>(&pOffered));
        ALLOCATOR_PROPERTIES props = {buffers, sampleBytes, 0, 0};
        m_pReader->RequestAllocator(pOffered, &props, &m_pAllocator);
        pOffered->Release();
        m_pAllocator->Commit();
        for (LONG i = 0; i < buffers; ++i) {
            IMediaSample* pSample = nullptr;
            m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
            m_samples.push_back(pSample);
        }
    }
    ~Rig() {
        for (IMediaSample* pSample : m_samples)
            pSample->Release();
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pFilter->BaseFilter()->Release();
    }

    static void Aim(IMediaSample* pSample, LONGLONG first, LONG bytes) {
        REFERENCE_TIME start = first * kUnits;
        REFERENCE_TIME stop = (first + bytes) * kUnits;
        pSample->SetTime(&start, &stop);
    }

    IAsyncReader* Reader() { return m_pReader; }
    IMediaSample* SampleAt(size_t i) { return m_samples[i]; }

private:
    CMemoryStream m_stream;
    CMemoryReaderFilter* m_pFilter = nullptr;
    IAsyncReader* m_pReader = nullptr;
    IMemAllocator* m_pAllocator = nullptr;
    std::vector<IMediaSample*> m_samples;
};

void BM_MemcpyBaseline(benchmark::State& state) {
    std::vector<std::vector<BYTE>> buffers(kInFlight, std::vector<BYTE>(kSampleBytes));
    const BYTE* pSource = Source().data();
    for (auto _ : state) {
        for (LONG i = 0; i < kSamples; ++i) {
            BYTE* pTarget = buffers[i % kInFlight].data();
            std::memcpy(pTarget, pSource + static_cast<size_t>(i) * kSampleBytes, kSampleBytes);
            benchmark::DoNotOptimize(pTarget);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

void BM_PullSyncReadAligned(benchmark::State& state) {
    Rig rig(kSampleBytes, 1);
    IMediaSample* pSample = rig.SampleAt(0);
    for (auto _ : state) {
        for (LONG i = 0; i < kSamples; ++i) {
            Rig::Aim(pSample, static_cast<LONGLONG>(i) * kSampleBytes, kSampleBytes);
            if (rig.Reader()->SyncReadAligned(pSample) != S_OK) {
                state.SkipWithError("SyncReadAligned failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_PullSyncReadAligned)->Unit(benchmark::kMillisecond);

void BM_PullRequestWaitForNext(benchmark::State& state) {
    const LONG inFlight = static_cast<LONG>(state.range(0));
    Rig rig(kSampleBytes, inFlight);
    for (auto _ : state) {
        LONG next = 0;
        for (; next < inFlight; ++next) {
            Rig::Aim(rig.SampleAt(next), static_cast<LONGLONG>(next) * kSampleBytes, kSampleBytes);
            rig.Reader()->Request(rig.SampleAt(next), 0);
        }
        for (LONG done = 0; done < kSamples; ++done) {
            IMediaSample* pSample = nullptr;
            DWORD_PTR user = 0;
            if (rig.Reader()->WaitForNext(INFINITE, &pSample, &user) != S_OK) {
                state.SkipWithError("WaitForNext failed");
                return;
            }
            if (next < kSamples) {
                Rig::Aim(pSample, static_cast<LONGLONG>(next) * kSampleBytes, kSampleBytes);
                rig.Reader()->Request(pSample, 0);
                ++next;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_PullRequestWaitForNext)
    ->ArgName("inFlight")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SmallRequestRoundTrip(benchmark::State& state) {
    Rig rig(64, 1);
    IMediaSample* pSample = rig.SampleAt(0);
    LONGLONG position = 0;
    for (auto _ : state) {
        Rig::Aim(pSample, position, 64);
        rig.Reader()->Request(pSample, 0);
        IMediaSample* pBack = nullptr;
        DWORD_PTR user = 0;
        if (rig.Reader()->WaitForNext(INFINITE, &pBack, &user) != S_OK) {
            state.SkipWithError("WaitForNext failed");
            return;
        }
        position = (position + 4096) % (kStreamBytes - 64);
    }
}
BENCHMARK(BM_SmallRequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
