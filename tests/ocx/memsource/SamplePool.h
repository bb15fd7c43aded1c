// SamplePool: committed samples of a real page allocator, for tests that hand samples to the
// reader's pin or worker.
#pragma once

#include "memsource/PageAllocator.h"

#include <gtest/gtest.h>

namespace memsourcetest {

class SamplePool {
public:
    SamplePool(LONG count, LONG size, LONG align = 1) {
        HRESULT hr = S_OK;
        CPageAllocator* pAllocator = new CPageAllocator(nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(pAllocator->InnerQueryInterface(IID_IMemAllocator,
                                                  reinterpret_cast<void**>(&m_pAllocator)),
                  S_OK);
        ALLOCATOR_PROPERTIES request = {count, size, align, 0};
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(m_pAllocator->Commit(), S_OK);
    }
    ~SamplePool() {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
    }
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // A sample with one reference, which the caller releases.
    IMediaSample* Take() {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        return pSample;
    }
    static BYTE* Buffer(IMediaSample* pSample) {
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        return pBuffer;
    }

private:
    IMemAllocator* m_pAllocator = nullptr;
};

} // namespace memsourcetest
