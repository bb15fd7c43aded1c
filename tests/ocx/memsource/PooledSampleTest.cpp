/*
 * Checks how a pooled media sample keeps its length, times, flags and media type, both through the
 * single setters and through the AM_SAMPLE2_PROPERTIES block. The fixture builds an allocator for
 * each test, commits it and takes one sample; the tests set values one way and often read them
 * back the other. The outstanding task memory is counted before the allocator exists and again
 * after sample and allocator are released, so a media type copy that is never freed fails the test
 * that made it.
 */
#include "TestTypes.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"
#include "memsource/PageAllocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Number of bytes a block needs to cover the field to its last byte: FIELD_END(dwSampleFlags) is 8
// + 4 = 12, FIELD_END(lActual) is 12 + 4 = 16, FIELD_END(tStart) is 16 + 8 = 24. The null pointer
// is never followed, since sizeof does not evaluate its operand.
#define FIELD_END(field)                                                                           \
    static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, field) +                                    \
                       sizeof(static_cast<AM_SAMPLE2_PROPERTIES*>(nullptr)->field))

// One committed allocator of two 100-byte buffers and a sample taken from it.
class PooledSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_before = platform::testing::TaskMemOutstanding();
        HRESULT hr = S_OK;
        auto* pAllocator = new CPageAllocator(nullptr, &hr);
        ASSERT_EQ(pAllocator->InnerQueryInterface(IID_IMemAllocator,
                                                  reinterpret_cast<void**>(&m_pAllocator)),
                  S_OK);
        ALLOCATOR_PROPERTIES request = {2, 100, 1, 0}, actual;
        ASSERT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(m_pAllocator->Commit(), S_OK);
        IMediaSample* pSample = nullptr;
        ASSERT_EQ(m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&m_pSample)),
                  S_OK);
        // The query added a reference of its own, so dropping the one from GetBuffer leaves the
        // fixture with exactly one; the test of the last release counts on that.
        pSample->Release();
    }
    // An armed allocation failure is switched off first, so that it cannot strike during the
    // clean-up. The sample is null here when a test has already given up its reference. The count
    // is compared last, once sample and allocator have let go of their memory.
    void TearDown() override {
        platform::testing::FailTaskMemAllocation(0);
        if (m_pSample != nullptr)
            m_pSample->Release();
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        EXPECT_EQ(platform::testing::TaskMemOutstanding(), m_before);
    }

    // Reads the block at full size. The pMediaType in it still belongs to the sample, so callers
    // do not free it, unlike the copy that GetMediaType returns.
    AM_SAMPLE2_PROPERTIES Properties() {
        AM_SAMPLE2_PROPERTIES properties;
        EXPECT_EQ(m_pSample->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)),
                  S_OK);
        return properties;
    }

    long m_before = 0;
    IMemAllocator* m_pAllocator = nullptr;
    IMediaSample2* m_pSample = nullptr;
};

TEST_F(PooledSampleTest, ActualLengthIsBoundedByTheCapacity) {
    EXPECT_EQ(m_pSample->GetSize(), 100);
    EXPECT_EQ(m_pSample->GetActualDataLength(), 100);
    EXPECT_EQ(m_pSample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_pSample->SetActualDataLength(100), S_OK);
    EXPECT_EQ(m_pSample->SetActualDataLength(7), S_OK);
    EXPECT_EQ(m_pSample->GetActualDataLength(), 7);
}

TEST_F(PooledSampleTest, StreamTimes) {
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(m_pSample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 40, t1 = 90;
    m_pSample->SetTime(&t0, nullptr);
    // Given only a start, GetTime makes up a stop of start + 1, here 40 + 1 = 41, and says so with
    // a success code; SUCCEEDED alone would not tell it from S_OK.
    EXPECT_EQ(m_pSample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 40);
    EXPECT_EQ(stop, 41);
    m_pSample->SetTime(&t0, &t1);
    EXPECT_EQ(m_pSample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 90);
    m_pSample->SetTime(nullptr, nullptr);
    EXPECT_EQ(m_pSample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
}

TEST_F(PooledSampleTest, MediaTimesKeepTheirSpanInThirtyTwoBits) {
    LONGLONG start = 0, stop = 0;
    EXPECT_EQ(m_pSample->GetMediaTime(&start, &stop), VFW_E_MEDIA_TIME_NOT_SET);
    // Both values need more than 32 bits and the stop lies before the start. It has to come back
    // as 0x10000000A - 5 = 0x100000005; a 32-bit span widened without its sign would give
    // 0x200000005.
    LONGLONG m0 = 0x100000000LL + 10, m1 = 0x100000000LL + 5; // span -5
    EXPECT_EQ(m_pSample->SetMediaTime(&m0, &m1), S_OK);
    EXPECT_EQ(m_pSample->GetMediaTime(&start, &stop), S_OK);
    EXPECT_EQ(start, m0);
    EXPECT_EQ(stop, m1);
    // The validity bit of media times is the sample's own: never shown in the flags.
    EXPECT_EQ(Properties().dwSampleFlags & 0x20, 0u);
    m_pSample->SetMediaTime(nullptr, nullptr);
    EXPECT_EQ(m_pSample->GetMediaTime(&start, &stop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(PooledSampleTest, GetPropertiesFillsOnlyTheBytesAskedFor) {
    m_pSample->SetDiscontinuity(TRUE);
    m_pSample->SetActualDataLength(12);
    AM_SAMPLE2_PROPERTIES properties;
    std::memset(&properties, 0xAB, sizeof properties);
    // Sixteen bytes end right after lActual, so cbData reports 16 and everything from tStart, at
    // offset 16, must still hold the 0xAB pattern.
    ASSERT_EQ(m_pSample->GetProperties(16, reinterpret_cast<BYTE*>(&properties)), S_OK);
    EXPECT_EQ(properties.cbData, 16u);
    EXPECT_EQ(properties.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_DATADISCONTINUITY));
    EXPECT_EQ(properties.lActual, 12);
    AM_SAMPLE2_PROPERTIES untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(std::memcmp(&properties.tStart, &untouched.tStart, sizeof properties - 16), 0);
    EXPECT_EQ(m_pSample->GetProperties(0, nullptr), S_OK);
    EXPECT_EQ(m_pSample->GetProperties(4, nullptr), E_POINTER);

    properties = Properties();
    EXPECT_EQ(properties.cbData, static_cast<DWORD>(sizeof properties));
    EXPECT_EQ(properties.cbBuffer, 100);
    BYTE* pBuffer = nullptr;
    m_pSample->GetPointer(&pBuffer);
    EXPECT_EQ(properties.pbBuffer, pBuffer);
    EXPECT_EQ(properties.pMediaType, nullptr);
}

// Each case starts from the sample's own valid block, plants stream id 7 and length 3, and then
// breaks a rule. Had SetProperties stored fields while still checking, the 7 or the 3 would show
// in the read that follows; so the checks have to be finished before the first write.
TEST_F(PooledSampleTest, SetPropertiesRefusesBadBlocksBeforeChangingAnything) {
    const DWORD full = sizeof(AM_SAMPLE2_PROPERTIES);
    BYTE* pBuffer = nullptr;
    m_pSample->GetPointer(&pBuffer);
    struct Case {
        const char* what;
        DWORD cb;
        void (*fill)(AM_SAMPLE2_PROPERTIES&);
        HRESULT expected;
    };
    // A block may not move the sample to another buffer or change its capacity of 100. The block
    // of the time case is 24 bytes long and so ends before tStop. A type flag with a null type is
    // the one case answered with E_POINTER.
    const Case cases[] = {
        {"own media-time bit", full, [](AM_SAMPLE2_PROPERTIES& p) { p.dwSampleFlags = 0x20; },
         E_INVALIDARG},
        {"end-of-stream bit", full, [](AM_SAMPLE2_PROPERTIES& p) { p.dwSampleFlags = 0x200; },
         E_INVALIDARG},
        {"cbData too large", full, [](AM_SAMPLE2_PROPERTIES& p) { p.cbData += 1; }, E_INVALIDARG},
        {"time valid without stop", FIELD_END(tStart),
         [](AM_SAMPLE2_PROPERTIES& p) { p.dwSampleFlags = AM_SAMPLE_TIMEVALID; }, E_INVALIDARG},
        {"foreign buffer", full,
         [](AM_SAMPLE2_PROPERTIES& p) { p.pbBuffer = reinterpret_cast<BYTE*>(&p); }, E_INVALIDARG},
        {"other capacity", full, [](AM_SAMPLE2_PROPERTIES& p) { p.cbBuffer = 99; }, E_INVALIDARG},
        {"length beyond capacity", full, [](AM_SAMPLE2_PROPERTIES& p) { p.lActual = 101; },
         E_INVALIDARG},
        {"zero capacity and a length", full,
         [](AM_SAMPLE2_PROPERTIES& p) {
             p.cbBuffer = 0;
             p.lActual = 1;
         },
         E_INVALIDARG},
        {"type flag without type", full,
         [](AM_SAMPLE2_PROPERTIES& p) {
             p.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
             p.pMediaType = nullptr;
         },
         E_POINTER},
    };
    for (const Case& c : cases) {
        AM_SAMPLE2_PROPERTIES block = Properties();
        block.cbData = c.cb;
        block.dwStreamId = 7;
        block.lActual = 3;
        // Runs after the planted values so that a case can replace them, as the one setting
        // lActual to 101 does.
        c.fill(block);
        EXPECT_EQ(m_pSample->SetProperties(c.cb, reinterpret_cast<BYTE*>(&block)), c.expected)
            << c.what;
        AM_SAMPLE2_PROPERTIES after = Properties();
        EXPECT_EQ(after.dwStreamId, 0u) << c.what;
        EXPECT_EQ(after.lActual, 100) << c.what;
        EXPECT_EQ(after.dwSampleFlags, 0u) << c.what;
    }
    EXPECT_EQ(m_pSample->SetProperties(3, nullptr), S_OK);
    EXPECT_EQ(m_pSample->SetProperties(4, nullptr), E_POINTER);
}

TEST_F(PooledSampleTest, SetPropertiesChangesOnlyTheCoveredFields) {
    AM_SAMPLE2_PROPERTIES block = Properties();
    block.dwTypeSpecificFlags = 5;
    block.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
    block.lActual = 9;
    block.tStart = 111;
    // cbData, not the larger size argument, decides what is covered. It ends at 16, so flags and
    // length are taken while the 111 in tStart must not arrive.
    block.cbData = FIELD_END(lActual);
    ASSERT_EQ(m_pSample->SetProperties(sizeof block, reinterpret_cast<BYTE*>(&block)), S_OK);
    AM_SAMPLE2_PROPERTIES after = Properties();
    EXPECT_EQ(after.dwTypeSpecificFlags, 5u);
    EXPECT_EQ(m_pSample->IsSyncPoint(), S_OK);
    EXPECT_EQ(after.lActual, 9);
    EXPECT_EQ(after.tStart, 0); // not covered

    // Times with validity flags, in a block that covers them.
    block = Properties();
    block.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    block.tStart = 10;
    block.tStop = 20;
    ASSERT_EQ(m_pSample->SetProperties(sizeof block, reinterpret_cast<BYTE*>(&block)), S_OK);
    REFERENCE_TIME start, stop;
    EXPECT_EQ(m_pSample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
}

TEST_F(PooledSampleTest, AttachedMediaTypeIsCopiedInAndOut) {
    CMediaTypeRecord type;
    memsourcetest::MakeType(&type, 4);
    AM_MEDIA_TYPE* pType = nullptr;
    EXPECT_EQ(m_pSample->GetMediaType(&pType), S_FALSE);
    EXPECT_EQ(pType, nullptr);
    ASSERT_EQ(m_pSample->SetMediaType(&type), S_OK);
    ASSERT_EQ(m_pSample->GetMediaType(&pType), S_OK);
    EXPECT_EQ(pType->subtype, memsourcetest::Subtype(4));
    DeleteTaskMediaType(pType);
    AM_SAMPLE2_PROPERTIES properties = Properties();
    EXPECT_TRUE(properties.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    ASSERT_NE(properties.pMediaType, nullptr);

    // The sample's own type, as GetProperties shows it, can be set again.
    EXPECT_EQ(m_pSample->SetMediaType(properties.pMediaType), S_OK);
    ASSERT_EQ(m_pSample->GetMediaType(&pType), S_OK);
    EXPECT_EQ(pType->subtype, memsourcetest::Subtype(4));
    DeleteTaskMediaType(pType);

    // Through SetProperties: a copy replaces the attached type.
    CMediaTypeRecord other;
    memsourcetest::MakeType(&other, 5);
    AM_SAMPLE2_PROPERTIES block = Properties();
    block.pMediaType = &other;
    ASSERT_EQ(m_pSample->SetProperties(sizeof block, reinterpret_cast<BYTE*>(&block)), S_OK);
    ASSERT_EQ(m_pSample->GetMediaType(&pType), S_OK);
    EXPECT_EQ(pType->subtype, memsourcetest::Subtype(5));
    DeleteTaskMediaType(pType);

    // Flags without the type bit leave the attached type, and the bit follows the type.
    block = Properties();
    block.dwSampleFlags = 0;
    // The block ends at byte 12, before pMediaType, so clearing the flags does not detach the
    // type; SetMediaType(nullptr) below does.
    block.cbData = FIELD_END(dwSampleFlags);
    ASSERT_EQ(m_pSample->SetProperties(block.cbData, reinterpret_cast<BYTE*>(&block)), S_OK);
    ASSERT_EQ(m_pSample->GetMediaType(&pType), S_OK);
    DeleteTaskMediaType(pType);
    EXPECT_EQ(m_pSample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(m_pSample->GetMediaType(&pType), S_FALSE);
}

TEST_F(PooledSampleTest, TypeCopiesThatFindNoMemory) {
    CMediaTypeRecord type;
    memsourcetest::MakeType(&type, 4);
    ASSERT_EQ(m_pSample->SetMediaType(&type), S_OK);
    // Any non-null start value serves to show that a failed GetMediaType stores null, leaving the
    // caller nothing to free by mistake.
    AM_MEDIA_TYPE* pType = reinterpret_cast<AM_MEDIA_TYPE*>(&type);
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(m_pSample->GetMediaType(&pType), E_OUTOFMEMORY);
    EXPECT_EQ(pType, nullptr);

    AM_SAMPLE2_PROPERTIES block = Properties();
    CMediaTypeRecord other;
    memsourcetest::MakeType(&other, 5);
    block.pMediaType = &other;
    block.dwStreamId = 3;
    // Armed right before the call, so that the failure meets the sample's copy of the type and not
    // the preparations above. The stream id of 3 must not be stored then, so the copy has to
    // succeed first.
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(m_pSample->SetProperties(sizeof block, reinterpret_cast<BYTE*>(&block)),
              E_OUTOFMEMORY);
    EXPECT_EQ(Properties().dwStreamId, 0u);

    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(m_pSample->SetMediaType(&other), E_OUTOFMEMORY);
    // A failed SetMediaType is not without effect: type 4 was attached before and is gone now.
    EXPECT_EQ(m_pSample->GetMediaType(&pType), S_FALSE);
}

TEST_F(PooledSampleTest, LastReleaseClearsTheSampleAndReturnsItToThePool) {
    CMediaTypeRecord type;
    memsourcetest::MakeType(&type, 4);
    m_pSample->SetMediaType(&type);
    m_pSample->SetSyncPoint(TRUE);
    m_pSample->SetPreroll(TRUE);
    AM_SAMPLE2_PROPERTIES block = Properties();
    block.dwTypeSpecificFlags = 9;
    block.dwStreamId = AM_STREAM_CONTROL;
    m_pSample->SetProperties(sizeof block, reinterpret_cast<BYTE*>(&block));
    m_pSample->SetActualDataLength(33);
    BYTE* pBuffer = nullptr;
    m_pSample->GetPointer(&pBuffer);

    EXPECT_EQ(m_pSample->AddRef(), 2u);
    EXPECT_EQ(m_pSample->Release(), 1u);
    EXPECT_EQ(m_pSample->Release(), 0u);
    m_pSample = nullptr;

    // Last in, first out: the same sample comes back, cleared but for length and buffer.
    IMediaSample* pAgain = nullptr;
    ASSERT_EQ(m_pAllocator->GetBuffer(&pAgain, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(pAgain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&m_pSample)),
              S_OK);
    EXPECT_EQ(pAgain->Release(), 1u);
    AM_SAMPLE2_PROPERTIES after = Properties();
    // The same address proves that this is the sample used above and not the allocator's second
    // one, which would have been clear anyway.
    EXPECT_EQ(after.pbBuffer, pBuffer);
    EXPECT_EQ(after.dwSampleFlags, 0u);
    EXPECT_EQ(after.dwTypeSpecificFlags, 0u);
    EXPECT_EQ(after.dwStreamId, 0u);
    EXPECT_EQ(after.pMediaType, nullptr);
    EXPECT_EQ(after.lActual, 33);
}

} // namespace
