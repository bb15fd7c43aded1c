// GetBuffer plus Release on the page allocator, uncontended and from four threads, against a
// plain free list under a std::mutex. The pool holds more samples than there are threads, so
// no taker ever waits.
#include "memsource/PageAllocator.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

const LONG kBuffers = 16;

IMemAllocator* g_pAllocator = nullptr;

void BM_PageAllocator_GetBufferRelease(benchmark::State& state) {
    if (state.thread_index() == 0) {
        HRESULT hr = S_OK;
        auto* pObject = new CPageAllocator(nullptr, &hr);
        pObject->InnerQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&g_pAllocator));
        ALLOCATOR_PROPERTIES request = {kBuffers, 4096, 1, 0}, actual;
        g_pAllocator->SetProperties(&request, &actual);
        g_pAllocator->Commit();
    }
    for (auto _ : state) {
        IMediaSample* pSample = nullptr;
        if (g_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0) != S_OK) {
            state.SkipWithError("GetBuffer failed");
            break;
        }
        pSample->Release();
    }
    if (state.thread_index() == 0) {
        g_pAllocator->Decommit();
        g_pAllocator->Release();
        g_pAllocator = nullptr;
    }
}
BENCHMARK(BM_PageAllocator_GetBufferRelease)->Threads(1)->Threads(4)->UseRealTime();

// The baseline: the same pool as an intrusive free list under a std::mutex.
struct Buffer {
    Buffer* next;
    unsigned char* data;
};

struct MutexPool {
    std::mutex lock;
    Buffer* free = nullptr;
    Buffer buffers[kBuffers];
    unsigned char storage[kBuffers][64];

    MutexPool() {
        for (LONG i = 0; i < kBuffers; ++i) {
            buffers[i].data = storage[i];
            buffers[i].next = free;
            free = &buffers[i];
        }
    }
    Buffer* Get() {
        std::lock_guard<std::mutex> guard(lock);
        Buffer* buffer = free;
        if (buffer != nullptr)
            free = buffer->next;
        return buffer;
    }
    void Put(Buffer* buffer) {
        std::lock_guard<std::mutex> guard(lock);
        buffer->next = free;
        free = buffer;
    }
};

MutexPool* g_pPool = nullptr;

void BM_MutexFreeList_GetPut(benchmark::State& state) {
    if (state.thread_index() == 0)
        g_pPool = new MutexPool;
    for (auto _ : state) {
        Buffer* buffer = g_pPool->Get();
        benchmark::DoNotOptimize(buffer);
        g_pPool->Put(buffer);
    }
    if (state.thread_index() == 0) {
        delete g_pPool;
        g_pPool = nullptr;
    }
}
BENCHMARK(BM_MutexFreeList_GetPut)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
