/*
 * Exercises a memory-backed reader filter, its single output pin and the pin's IAsyncReader from
 * the downstream side, with no real graph. Test doubles play the peer: a pin that may or may not
 * ask for the reader, and an allocator that records offers and answers as told. The fixture owns a
 * pattern stream and one reference on the filter; rebuilding it gives a test another type, length
 * or alignment. Data travels in samples whose times name byte ranges, goes through the queued or
 * the synchronous read, and is compared with the pattern by position. Reference counts are checked
 * throughout, and the filter must reach zero when it is dropped.
 */
#include "RecordingPin.h"
#include "SamplePool.h"
#include "TestStream.h"
#include "TestTypes.h"
#include "com/Alloc.h"
#include "com/ComInit.h"
#include "com/Registry.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"
#include "memsource/MemoryReaderFilter.h"
#include "memsource/ReaderFilterClassId.h"
#include "playback/MemoryStream.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace memsourcetest;

namespace {

// Sample times carry byte positions multiplied by this factor, so byte 512 is written as the time
// 5,120,000,000.
const LONGLONG kUnits = 10000000;

// The type the memory player offers: a default record with major type and subtype set.
void MakeStreamType(CMediaTypeRecord* pType, REFGUID subtype) {
    pType->ResetToDefaults();
    pType->majortype = MEDIATYPE_Stream;
    pType->subtype = subtype;
}

// The count of an object, read through an AddRef/Release pair.
ULONG References(IUnknown* pObject) {
    // Release returns the count after its decrement, which is the count from before the AddRef.
    // The object must already be held by someone, or the Release would be its last.
    pObject->AddRef();
    return pObject->Release();
}

// A downstream input pin that, while it handles ReceiveConnection, asks the connecting pin for
// IAsyncReader when `asksForReader` is set.
class CPullingPin : public CRecordingPin {
public:
    explicit CPullingPin(std::vector<std::string>* pLog) : CRecordingPin(pLog) {}

    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
        // The query runs while the output pin's Connect is still in progress. The reference is
        // given back at once, so what can count for the connection is that the interface was asked
        // for, not that it is held.
        if (asksForReader) {
            IAsyncReader* pReader = nullptr;
            if (SUCCEEDED(pConnector->QueryInterface(IID_IAsyncReader,
                                                     reinterpret_cast<void**>(&pReader))))
                pReader->Release();
        }
        return CRecordingPin::ReceiveConnection(pConnector, pmt);
    }

    bool asksForReader = true;
};

// A downstream allocator that records the properties it is offered and answers as told.
class CTestAllocator : public IMemAllocator {
public:
    virtual ~CTestAllocator() = default;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Only counts and never deletes, because the tests keep this object on the stack. The count
    // starts at 1 for the test itself, so 2 means one reference was handed out and 1 means none
    // was kept.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override {
        // Recorded before the answer is chosen, so a refused offer is remembered too.
        offered.push_back(*pRequest);
        *pActual = *pRequest;
        // Lets a test accept the request and still report another alignment: with actualAlign 3, a
        // request for 8 succeeds but comes back as 3.
        if (actualAlign >= 0)
            pActual->cbAlign = actualAlign;
        return result;
    }
    // This method and the buffer methods below fail, so a negotiation that picks this allocator
    // cannot depend on their success.
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit() override { return E_NOTIMPL; }
    STDMETHODIMP Decommit() override { return E_NOTIMPL; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    LONG refs = 1;
    HRESULT result = S_OK;
    // The alignment reported back, or the requested one when negative.
    LONG actualAlign = -1;
    std::vector<ALLOCATOR_PROPERTIES> offered;
};

// A reader filter over a stream of the test pattern, held by one reference.
class ReaderFilterTest : public ::testing::Test {
protected:
    void SetUp() override { Make(MEDIASUBTYPE_WAVE, 1000, 1); }
    void TearDown() override {
        // Disarms an allocation failure that a test armed and left pending, so it cannot strike in
        // the next test. It comes before Drop so that the teardown itself runs without it.
        platform::testing::FailNoThrowAllocation(0);
        Drop();
    }

    void Make(REFGUID subtype, LONGLONG total, DWORD alignment) {
        // The old filter has to go first: it was given a bare pointer to the stream that the next
        // line destroys.
        Drop();
        m_pStream = std::make_unique<CTestStream>(total, alignment);
        CMediaTypeRecord type;
        MakeStreamType(&type, subtype);
        // Preset to a value the constructor would hardly write by chance, so that even a plain
        // S_OK stored there would be noticed.
        HRESULT hr = S_FALSE;
        m_pFilter = new CMemoryReaderFilter(m_pStream.get(), &type, &hr);
        EXPECT_EQ(hr, S_FALSE) << "the status is left as the caller put it";
        // A new filter starts without a reference. This one belongs to the fixture, and Drop gives
        // it back.
        m_pFilter->BaseFilter()->AddRef();
        // The pin and reader pointers are borrowed and take no count. Drop does not clear them, so
        // they are valid only until the filter is dropped or Make replaces it.
        m_pPin = m_pFilter->OutputPin();
        m_pReader = m_pPin->AsAsyncReader();
    }
    void Drop() {
        if (m_pFilter != nullptr) {
            // A count above zero means that the test, or the filter itself, kept a reference too
            // many.
            EXPECT_EQ(m_pFilter->BaseFilter()->Release(), 0u);
        }
        // Clearing the pointer makes a second Drop harmless, as happens when a test drops the
        // filter itself and TearDown follows.
        m_pFilter = nullptr;
    }

    // A sample from the pool with the byte range [first, last) as its times.
    IMediaSample* Sample(SamplePool& pool, LONGLONG first, LONGLONG last) {
        // The caller receives the reference and must release the sample before the pool goes out
        // of scope.
        IMediaSample* pSample = pool.Take();
        // Sample(pool, 4, 36) yields the times 40,000,000 and 360,000,000, which name the 32 bytes
        // from 4 up to but not including 36.
        REFERENCE_TIME start = first * kUnits;
        REFERENCE_TIME stop = last * kUnits;
        EXPECT_EQ(pSample->SetTime(&start, &stop), S_OK);
        return pSample;
    }

    std::unique_ptr<CTestStream> m_pStream;
    CMemoryReaderFilter* m_pFilter = nullptr;
    CReaderOutputPin* m_pPin = nullptr;
    IAsyncReader* m_pReader = nullptr;
    std::vector<std::string> m_log;
};

bool HoldsPattern(const BYTE* buffer, LONGLONG position, LONG count) {
    // The pattern depends on the stream position, so data read from the wrong offset is caught as
    // well as damaged data. A count of 0 passes without touching the buffer.
    for (LONG i = 0; i < count; ++i) {
        if (buffer[i] != PatternByte(position + i))
            return false;
    }
    return true;
}

TEST_F(ReaderFilterTest, OnePinCalledOutputAndTheFiltersIdentity) {
    EXPECT_EQ(m_pFilter->CountPins(), 1);
    EXPECT_EQ(m_pFilter->PinAt(0), static_cast<CPinBase*>(m_pPin));
    EXPECT_EQ(m_pFilter->PinAt(1), nullptr);
    EXPECT_EQ(m_pFilter->PinAt(-1), nullptr);

    IPin* pFound = nullptr;
    ASSERT_EQ(m_pFilter->FindPin(u"Output", &pFound), S_OK);
    EXPECT_EQ(pFound, m_pPin->AsPin());
    // FindPin returned a counted reference. Without this release the filter would not reach zero
    // in Drop.
    pFound->Release();
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(m_pPin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    CLSID clsid = GUID_NULL;
    EXPECT_EQ(m_pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MemoryReaderFilter);
    EXPECT_EQ(m_pFilter->SetupDescription(), nullptr);
}

TEST_F(ReaderFilterTest, ThePinAnswersItsInterfacesAndCountsOnTheFilter) {
    IBaseFilter* pFilter = m_pFilter->BaseFilter();
    // The baseline for the whole test. The pin has no separate lifetime, so each successful query
    // on it must show up in the filter's count.
    const ULONG before = References(pFilter);
    struct Case {
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {{&IID_IAsyncReader, S_OK},         {&IID_IPin, S_OK},
                          {&IID_IQualityControl, S_OK},      {&IID_IUnknown, S_OK},
                          {&IID_IBaseFilter, E_NOINTERFACE}, {&IID_IMemAllocator, E_NOINTERFACE}};
    for (const Case& c : cases) {
        // A non-null start value, so the null check below proves that a refused query clears the
        // output.
        void* pInterface = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(m_pPin->AsPin()->QueryInterface(*c.iid, &pInterface), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(pInterface, nullptr);
            continue;
        }
        EXPECT_EQ(References(pFilter), before + 1) << "the pin counts on its filter";
        static_cast<IUnknown*>(pInterface)->Release();
    }
    EXPECT_EQ(m_pPin->AsPin()->QueryInterface(IID_IAsyncReader, nullptr), E_POINTER);
    IAsyncReader* pReader = nullptr;
    ASSERT_EQ(m_pPin->AsPin()->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&pReader)),
              S_OK);
    EXPECT_EQ(pReader, m_pReader);
    IPin* pPin = nullptr;
    ASSERT_EQ(pReader->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pPin)), S_OK);
    EXPECT_EQ(pPin, m_pPin->AsPin()) << "one identity across the pin's interfaces";
    pPin->Release();
    pReader->Release();
    EXPECT_EQ(References(pFilter), before);

    void* pInterface = nullptr;
    // The reader is reached through the pin only; the filter does not answer for it.
    EXPECT_EQ(pFilter->QueryInterface(IID_IAsyncReader, &pInterface), E_NOINTERFACE);
}

TEST_F(ReaderFilterTest, ProposeTypeOffersExactlyTheGivenType) {
    // Offer a type with a format block: the proposal is a copy of its own.
    CMediaTypeRecord offered;
    MakeStreamType(&offered, MEDIASUBTYPE_MPEG1Audio);
    offered.formattype = FORMAT_WaveFormatEx;
    offered.cbFormat = 4;
    // The format block comes from the COM task allocator, because that is how a media type's
    // format memory is allocated and freed by convention.
    offered.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(4));
    std::memcpy(offered.pbFormat, "\x01\x02\x03\x04", 4);
    HRESULT hr = S_OK;
    // A second filter over the fixture's stream, needed because the type is fixed at construction.
    // The test holds its one reference and checks at the end that it was the last.
    CMemoryReaderFilter* pFilter = new CMemoryReaderFilter(m_pStream.get(), &offered, &hr);
    pFilter->BaseFilter()->AddRef();
    CReaderOutputPin* pPin = pFilter->OutputPin();

    struct Case {
        int position;
        HRESULT expected;
    };
    // Position 0 is the only one with a type. Negative positions are an error, while positions
    // past the end give a status that counts as success.
    for (const Case& c : {Case{-1, E_INVALIDARG}, Case{0, S_OK}, Case{1, VFW_S_NO_MORE_ITEMS},
                          Case{2, VFW_S_NO_MORE_ITEMS}}) {
        SCOPED_TRACE(c.position);
        CMediaTypeRecord proposed;
        EXPECT_EQ(pPin->ProposeType(c.position, &proposed), c.expected);
        // Compared with S_OK rather than tested with SUCCEEDED, since VFW_S_NO_MORE_ITEMS would
        // pass that test with no type filled in.
        if (c.expected != S_OK)
            continue;
        EXPECT_EQ(proposed.majortype, MEDIATYPE_Stream);
        EXPECT_EQ(proposed.subtype, MEDIASUBTYPE_MPEG1Audio);
        EXPECT_EQ(proposed.formattype, FORMAT_WaveFormatEx);
        ASSERT_EQ(proposed.cbFormat, 4u);
        // A different address with equal bytes shows a deep copy. With a shared block, the two
        // records would both free the same memory.
        EXPECT_NE(proposed.pbFormat, offered.pbFormat);
        EXPECT_EQ(std::memcmp(proposed.pbFormat, offered.pbFormat, 4), 0);
    }
    EXPECT_EQ(pPin->ProposeType(0, nullptr), E_POINTER);

    IEnumMediaTypes* pEnum = nullptr;
    ASSERT_EQ(pPin->EnumMediaTypes(&pEnum), S_OK);
    AM_MEDIA_TYPE* types[2] = {};
    ULONG fetched = 0;
    // Two types are asked for and one exists, so the enumerator fills one slot and reports
    // S_FALSE.
    EXPECT_EQ(pEnum->Next(2, types, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(types[0]->subtype, MEDIASUBTYPE_MPEG1Audio);
    // The caller owns each type the enumerator hands out, both the structure and its format block.
    DeleteTaskMediaType(types[0]);
    pEnum->Release();
    EXPECT_EQ(pFilter->BaseFilter()->Release(), 0u);
}

TEST_F(ReaderFilterTest, AcceptTypeComparesMajorTypeAndSubtypeOnly) {
    struct Case {
        const char* name;
        GUID offeredSubtype;
        GUID major;
        GUID subtype;
        GUID format;
        HRESULT expected;
    };
    // GUID_NULL works as a wildcard in one direction only: offered by the filter it matches any
    // subtype, but a candidate without a subtype does not match an offered WAVE. The major type
    // must match in either case.
    const Case cases[] = {
        {"the offered type", MEDIASUBTYPE_WAVE, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, GUID_NULL,
         S_OK},
        {"another format type", MEDIASUBTYPE_WAVE, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE,
         FORMAT_WaveFormatEx, S_OK},
        {"another subtype", MEDIASUBTYPE_WAVE, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, GUID_NULL,
         S_FALSE},
        {"no subtype", MEDIASUBTYPE_WAVE, MEDIATYPE_Stream, GUID_NULL, GUID_NULL, S_FALSE},
        {"another major type", MEDIASUBTYPE_WAVE, MEDIATYPE_Audio, MEDIASUBTYPE_WAVE, GUID_NULL,
         S_FALSE},
        {"any subtype offered", GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, GUID_NULL,
         S_OK},
        {"any subtype offered, another major type", GUID_NULL, MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
         GUID_NULL, S_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The offered type is given to the constructor, so each case needs a new filter.
        Make(c.offeredSubtype, 1000, 1);
        CMediaTypeRecord candidate;
        candidate.majortype = c.major;
        candidate.subtype = c.subtype;
        candidate.formattype = c.format;
        EXPECT_EQ(m_pPin->AcceptType(&candidate), c.expected);
        EXPECT_EQ(m_pPin->QueryAccept(&candidate), c.expected);
    }
}

TEST_F(ReaderFilterTest, OnlyAPeerThatAsksForTheReaderConnects) {
    CMediaTypeRecord full;
    MakeStreamType(&full, MEDIASUBTYPE_WAVE);
    // With a null format type DirectShow regards a type as only partly specified. Setting one
    // makes this a complete type, to be tried as it stands.
    full.formattype = FORMAT_None;
    struct Case {
        const char* name;
        bool asks;
        bool asksBeforeConnecting;
        const AM_MEDIA_TYPE* pmt;
        HRESULT expected;
    };
    const Case cases[] = {
        {"asks, full type", true, false, &full, S_OK},
        {"asks, negotiated type", true, false, nullptr, S_OK},
        {"never asks", false, false, &full, VFW_E_NO_TRANSPORT},
        {"never asks, negotiated type", false, false, nullptr, VFW_E_NO_TRANSPORT},
        {"asked only before it was vetted", false, true, &full, VFW_E_NO_TRANSPORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CPullingPin peer(&m_log);
        peer.offered = {7}; // a type of the peer's own, which the output pin refuses
        peer.asksForReader = c.asks;
        // A query made before Connect must not count towards it; otherwise any earlier caller
        // could make a silent peer look like a pulling one.
        if (c.asksBeforeConnecting) {
            IAsyncReader* pReader = nullptr;
            ASSERT_EQ(m_pPin->AsPin()->QueryInterface(IID_IAsyncReader,
                                                      reinterpret_cast<void**>(&pReader)),
                      S_OK);
            pReader->Release();
        }
        EXPECT_EQ(m_pPin->AsPin()->Connect(&peer, c.pmt), c.expected);
        if (c.expected == S_OK) {
            EXPECT_TRUE(m_pPin->IsConnected());
            AM_MEDIA_TYPE connected = {};
            EXPECT_EQ(m_pPin->ConnectionMediaType(&connected), S_OK);
            EXPECT_EQ(connected.subtype, MEDIASUBTYPE_WAVE);
            // Frees only the format block, as the structure itself is on the stack.
            FreeMediaTypeFormat(&connected);
            // Disconnecting one pin does not disconnect the other, so both ends are told. The
            // filter is reused for the next case and must start unconnected.
            EXPECT_EQ(m_pPin->AsPin()->Disconnect(), S_OK);
            peer.Disconnect();
        } else {
            EXPECT_FALSE(m_pPin->IsConnected());
            EXPECT_EQ(peer.Connector(), nullptr) << "the peer was told to disconnect";
        }
        EXPECT_EQ(peer.References(), 1) << "no reference on the peer is kept";
    }

    // A connection made once does not let a later peer through that never asks.
    CPullingPin asking(&m_log);
    ASSERT_EQ(m_pPin->AsPin()->Connect(&asking, &full), S_OK);
    ASSERT_EQ(m_pPin->AsPin()->Disconnect(), S_OK);
    asking.Disconnect();
    // The earlier peer asked and connected on this same pin, so a remembered request that was not
    // reset would wrongly let this one connect.
    CPullingPin silent(&m_log);
    silent.asksForReader = false;
    EXPECT_EQ(m_pFilter->ConnectOutputPin(&silent, &full), VFW_E_NO_TRANSPORT);
}

TEST_F(ReaderFilterTest, RequestAllocatorPrefersTheDownstreamAllocator) {
    CTestAllocator preferred;
    ALLOCATOR_PROPERTIES props = {4, 4096, 0, 0};
    IMemAllocator* pActual = reinterpret_cast<IMemAllocator*>(0x1);
    EXPECT_EQ(m_pReader->RequestAllocator(nullptr, &props, &pActual), E_POINTER);
    EXPECT_EQ(m_pReader->RequestAllocator(&preferred, nullptr, &pActual), E_POINTER);
    EXPECT_EQ(m_pReader->RequestAllocator(&preferred, &props, nullptr), E_POINTER);
    // The bad arguments were rejected before the allocator was offered anything.
    EXPECT_TRUE(preferred.offered.empty());

    struct Case {
        DWORD streamAlignment;
        LONG askedAlign;
        LONG offeredAlign;
    };
    // cbAlign 0 or one the stream's alignment does not divide is replaced by that alignment.
    for (const Case& c :
         {Case{1, 0, 1}, Case{1, 3, 3}, Case{8, 0, 8}, Case{8, 4, 8}, Case{8, 16, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.streamAlignment << ", " << c.askedAlign);
        Make(MEDIASUBTYPE_WAVE, 1000, c.streamAlignment);
        CTestAllocator allocator;
        props = {4, 4096, c.askedAlign, 0};
        ASSERT_EQ(m_pReader->RequestAllocator(&allocator, &props, &pActual), S_OK);
        EXPECT_EQ(pActual, &allocator);
        // One reference is the test's own and the other came with pActual.
        EXPECT_EQ(allocator.refs, 2) << "the caller gets a reference";
        EXPECT_EQ(props.cbAlign, c.offeredAlign) << "written into the caller's structure";
        ASSERT_EQ(allocator.offered.size(), 1u);
        EXPECT_EQ(allocator.offered[0].cbAlign, c.offeredAlign);
        pActual->Release();
    }
}

TEST_F(ReaderFilterTest, RequestAllocatorFallsBackToAPageAllocatorOfItsOwn) {
    struct Case {
        const char* name;
        HRESULT preferredResult;
        LONG preferredAlign;
    };
    // The second case shows that S_OK is not enough: the alignment reported back is 3, which is no
    // multiple of the stream's 8, so the allocator is turned down all the same.
    const Case cases[] = {
        {"refuses the layout", E_FAIL, -1},
        {"gives a misaligned layout", S_OK, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(MEDIASUBTYPE_WAVE, 1000, 8);
        CTestAllocator preferred;
        preferred.result = c.preferredResult;
        preferred.actualAlign = c.preferredAlign;
        ALLOCATOR_PROPERTIES props = {3, 1000, 0, 0};
        IMemAllocator* pActual = nullptr;
        ASSERT_EQ(m_pReader->RequestAllocator(&preferred, &props, &pActual), S_OK);
        ASSERT_NE(pActual, nullptr);
        EXPECT_NE(pActual, static_cast<IMemAllocator*>(&preferred));
        // The rejected allocator must not be held on to.
        EXPECT_EQ(preferred.refs, 1);
        ALLOCATOR_PROPERTIES own = {};
        EXPECT_EQ(pActual->GetProperties(&own), S_OK);
        // The count and size are passed on unchanged, while the requested alignment of 0 has
        // become the stream's 8.
        EXPECT_EQ(own.cBuffers, 3);
        EXPECT_EQ(own.cbBuffer, 1000);
        EXPECT_EQ(own.cbAlign, 8);
        // It serves samples whose buffers keep the stream's alignment.
        ASSERT_EQ(pActual->Commit(), S_OK);
        IMediaSample* pSample = nullptr;
        ASSERT_EQ(pActual->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(SamplePool::Buffer(pSample)) % 8, 0u);
        // The sample goes back first, then the allocator is decommitted, and only then can its
        // last reference be checked.
        pSample->Release();
        pActual->Decommit();
        EXPECT_EQ(pActual->Release(), 0u);
    }
}

TEST_F(ReaderFilterTest, RequestAllocatorFailsWhenNoAllocatorWillDo) {
    CTestAllocator preferred;
    // Refusing the preferred allocator forces the pin to try its own, whose failure is then what
    // the caller sees.
    preferred.result = E_FAIL;
    // An alignment the page allocator refuses (it must divide the allocation granularity).
    ALLOCATOR_PROPERTIES props = {3, 1000, 131072, 0};
    // Garbage on entry shows that a failure clears the caller's pointer.
    IMemAllocator* pActual = reinterpret_cast<IMemAllocator*>(0x1);
    EXPECT_EQ(m_pReader->RequestAllocator(&preferred, &props, &pActual), VFW_E_BADALIGN);
    EXPECT_EQ(pActual, nullptr);

    props = {3, 1000, 1, 0};
    // The layout is now acceptable, so the only thing that can go wrong is the first non-throwing
    // allocation, which is made to fail.
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(m_pReader->RequestAllocator(&preferred, &props, &pActual), E_OUTOFMEMORY);
    EXPECT_EQ(pActual, nullptr);
    EXPECT_EQ(preferred.refs, 1);
}

// Every non-throwing allocation of the pin's own allocator, from RequestAllocator to a sample
// in hand, failed in turn: each fails with E_OUTOFMEMORY, hands out nothing, and leaves the
// preferred allocator's references as they were.
TEST_F(ReaderFilterTest, EveryFailedAllocationOfTheOwnAllocatorIsReported) {
    int points = 0;
    // The upper bound only stops a runaway loop. Normally it ends at the first k that is beyond
    // the last allocation: with five allocations, 1 to 5 fail, 6 succeeds and points stays 5.
    for (int k = 1; k <= 100; ++k) {
        SCOPED_TRACE(k);
        CTestAllocator preferred;
        preferred.result = E_FAIL;
        ALLOCATOR_PROPERTIES props = {3, 1000, 1, 0};
        IMemAllocator* pActual = nullptr;
        IMediaSample* pSample = nullptr;
        platform::testing::FailNoThrowAllocation(k);
        HRESULT hr = m_pReader->RequestAllocator(&preferred, &props, &pActual);
        if (SUCCEEDED(hr))
            hr = pActual->Commit();
        if (SUCCEEDED(hr))
            hr = pActual->GetBuffer(&pSample, nullptr, nullptr, 0);
        // Zero pending means the armed failure was used up by one of the calls above. It has to be
        // read before the next line disarms the hook, which would make it zero in any case.
        const bool failed = platform::testing::PendingNoThrowFailure() == 0;
        platform::testing::FailNoThrowAllocation(0);
        EXPECT_EQ(hr, failed ? E_OUTOFMEMORY : S_OK);
        EXPECT_EQ(preferred.refs, 1);
        // The clean-up depends on how far the sequence got: a failed Commit or GetBuffer still
        // leaves an allocator to release.
        if (pSample)
            pSample->Release();
        if (pActual) {
            pActual->Decommit();
            EXPECT_EQ(pActual->Release(), 0u);
        }
        if (!failed)
            break;
        points = k;
    }
    std::printf("[  sweep   ] RequestAllocator's own allocator: %d points\n", points);
    // Guards against a sweep that passes because the hook never made anything fail.
    EXPECT_GT(points, 0);
}

TEST_F(ReaderFilterTest, SamplesAreReadByTheirTimesAndCutAtTheEnd) {
    struct Case {
        const char* name;
        DWORD alignment;
        LONGLONG first, last;
        // Stop time afterwards, in bytes.
        LONGLONG stop;
        HRESULT queued;
        HRESULT sync;
        LONG actual;
    };
    // The stream has 1000 bytes. A request for 512 to 1024 is cut at 1000 and gives 488 bytes.
    // With alignment 16 the cut is at 1008, so 992 to 1008 asks for 16 bytes and gets 8: the
    // queued read reports S_OK, the synchronous one S_FALSE.
    const Case cases[] = {
        {"inside", 1, 0, 512, 512, S_OK, S_OK, 512},
        {"ending at the end", 1, 488, 1000, 1000, S_OK, S_OK, 512},
        {"beyond the end", 1, 512, 1024, 1000, S_OK, S_OK, 488},
        {"starting at the end", 1, 1000, 1024, 1000, S_OK, S_OK, 0},
        {"starting beyond the end", 1, 1100, 1200, 1000, E_FAIL, S_FALSE, 0},
        // The end is first raised to the alignment: 1008 here, of which 8 bytes exist.
        {"beyond the aligned end", 16, 992, 1024, 1008, S_OK, S_FALSE, 8},
        {"within the aligned end", 16, 992, 1008, 1008, S_OK, S_FALSE, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(MEDIASUBTYPE_WAVE, 1000, c.alignment);
        SamplePool pool(2, 1024, 16);
        for (bool queued : {true, false}) {
            SCOPED_TRACE(queued ? "Request" : "SyncReadAligned");
            // A fresh sample for each route, because reading rewrites the stop time.
            IMediaSample* pSample = Sample(pool, c.first, c.last);
            HRESULT hr;
            if (queued) {
                // Queuing succeeds even for a range that starts past the end. The failure arrives
                // with WaitForNext, which still returns the sample and its user value.
                ASSERT_EQ(m_pReader->Request(pSample, 42), S_OK);
                IMediaSample* pBack = nullptr;
                DWORD_PTR user = 0;
                hr = m_pReader->WaitForNext(INFINITE, &pBack, &user);
                EXPECT_EQ(pBack, pSample);
                EXPECT_EQ(user, 42u);
                EXPECT_EQ(hr, c.queued);
            } else {
                hr = m_pReader->SyncReadAligned(pSample);
                EXPECT_EQ(hr, c.sync);
            }
            REFERENCE_TIME start = 0;
            REFERENCE_TIME stop = 0;
            EXPECT_EQ(pSample->GetTime(&start, &stop), S_OK);
            // Only the stop time is ever moved, even when the cut puts it before the start, as
            // with 1100 and 1000.
            EXPECT_EQ(start, c.first * kUnits);
            EXPECT_EQ(stop, c.stop * kUnits);
            // S_FALSE counts as success, so the bytes of a short synchronous read are checked too.
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(pSample->GetActualDataLength(), c.actual);
                EXPECT_TRUE(HoldsPattern(SamplePool::Buffer(pSample), c.first, c.actual));
            }
            pSample->Release();
        }
    }
}

TEST_F(ReaderFilterTest, SamplesThatNameNoReadableRangeQueueNothing) {
    SamplePool pool(1, 256);
    IMediaSample* pSample = pool.Take();
    // Null pointers clear the sample's times, leaving it with no range to read.
    pSample->SetTime(nullptr, nullptr);
    EXPECT_EQ(m_pReader->Request(pSample, 0), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample), VFW_E_SAMPLE_TIME_NOT_SET);
    // Times spanning more than the sample's buffer.
    REFERENCE_TIME start = 0;
    // 512 bytes are named, but the pool's buffers hold 256.
    REFERENCE_TIME stop = 512 * kUnits;
    pSample->SetTime(&start, &stop);
    EXPECT_EQ(m_pReader->Request(pSample, 0), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample), VFW_E_BUFFER_OVERFLOW);
    // Times running backwards.
    stop = -16 * kUnits;
    pSample->SetTime(&start, &stop);
    EXPECT_EQ(m_pReader->Request(pSample, 0), E_INVALIDARG);
    // Each refusal came before the stream was touched.
    EXPECT_TRUE(m_pStream->Reads().empty());
    pSample->Release();

    EXPECT_EQ(m_pReader->Request(nullptr, 0), E_POINTER);
    EXPECT_EQ(m_pReader->SyncReadAligned(nullptr), E_POINTER);
    DWORD_PTR user = 0;
    EXPECT_EQ(m_pReader->WaitForNext(0, nullptr, &user), E_POINTER);
    IMediaSample* pBack = reinterpret_cast<IMediaSample*>(0x1);
    EXPECT_EQ(m_pReader->WaitForNext(0, &pBack, nullptr), E_POINTER);
}

TEST_F(ReaderFilterTest, WaitForNextThatTimesOutGivesNoSample) {
    IMediaSample* pSample = reinterpret_cast<IMediaSample*>(0x1);
    DWORD_PTR user = 0;
    // Nothing is queued and the timeout is zero, so the call returns at once and clears the stale
    // pointer.
    EXPECT_EQ(m_pReader->WaitForNext(0, &pSample, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(pSample, nullptr);
}

TEST_F(ReaderFilterTest, MisalignedSynchronousReads) {
    Make(MEDIASUBTYPE_WAVE, 1000, 8);
    SamplePool pool(1, 64, 8);
    // The length of 32 fits the alignment of 8, but the start at 4 does not, and that alone is
    // enough for a refusal.
    IMediaSample* pSample = Sample(pool, 4, 36);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample), VFW_E_BADALIGN);
    EXPECT_EQ(pSample->GetActualDataLength(), 0);
    EXPECT_EQ(m_pReader->Request(pSample, 0), VFW_E_BADALIGN);
    // SyncRead reads the same bytes unaligned.
    BYTE* pBuffer = SamplePool::Buffer(pSample);
    // SyncRead takes a plain byte position and count, not times scaled by kUnits.
    EXPECT_EQ(m_pReader->SyncRead(4, 32, pBuffer), S_OK);
    EXPECT_TRUE(HoldsPattern(pBuffer, 4, 32));
    // The one read recorded is the unaligned one; the two refused requests never reached the
    // stream.
    ASSERT_EQ(m_pStream->Reads().size(), 1u);
    EXPECT_EQ(m_pStream->Reads()[0].aligned, FALSE);
    pSample->Release();

    LONGLONG total = 0;
    LONGLONG available = 0;
    EXPECT_EQ(m_pReader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 1000);
    EXPECT_EQ(m_pReader->Length(nullptr, &available), E_POINTER);
}

TEST_F(ReaderFilterTest, FlushingThroughEitherInterface) {
    SamplePool pool(1, 64);
    IMediaSample* pSample = Sample(pool, 0, 64);
    for (bool throughPin : {true, false}) {
        SCOPED_TRACE(throughPin ? "IPin" : "IAsyncReader");
        EXPECT_EQ(throughPin ? m_pPin->AsPin()->BeginFlush() : m_pReader->BeginFlush(), S_OK);
        EXPECT_EQ(m_pReader->Request(pSample, 0), VFW_E_WRONG_STATE);
        IMediaSample* pBack = reinterpret_cast<IMediaSample*>(0x1);
        DWORD_PTR user = 0;
        // An infinite wait returns at once during a flush, so a thread waiting for samples is not
        // left stuck.
        EXPECT_EQ(m_pReader->WaitForNext(INFINITE, &pBack, &user), VFW_E_WRONG_STATE);
        EXPECT_EQ(pBack, nullptr);
        EXPECT_EQ(throughPin ? m_pPin->AsPin()->EndFlush() : m_pReader->EndFlush(), S_OK);
        // The refused Request kept no hold on the sample, so the same one can be queued once the
        // flush has ended.
        ASSERT_EQ(m_pReader->Request(pSample, 0), S_OK);
        EXPECT_EQ(m_pReader->WaitForNext(INFINITE, &pBack, &user), S_OK);
        EXPECT_EQ(pBack, pSample);
    }
    pSample->Release();
}

TEST_F(ReaderFilterTest, ReleasingTheFilterWithSamplesOutstandingLeavesThemToTheirOwner) {
    SamplePool pool(2, 64);
    // Stops the stream inside the read of the second sample, so the filter is released with a read
    // in progress.
    m_pStream->HoldReadAt(64);
    IMediaSample* pFirst = Sample(pool, 0, 64);
    IMediaSample* pSecond = Sample(pool, 64, 128);
    ASSERT_EQ(m_pReader->Request(pFirst, 1), S_OK);
    ASSERT_EQ(m_pReader->Request(pSecond, 2), S_OK);
    m_pStream->WaitUntilHeld();
    // Drop runs on its own thread because destroying the filter may have to wait for the held
    // read, which this thread lets go on the next line. Doing both here in sequence could block
    // for good.
    std::thread releaser([this] { Drop(); });
    m_pStream->Release();
    // The filter must be gone before the counts are checked and before the pool leaves scope.
    releaser.join();
    EXPECT_EQ(pFirst->Release(), 0u) << "the samples' counts were not touched";
    EXPECT_EQ(pSecond->Release(), 0u);
}

class ReaderFilterSetupTest : public testsupport::TempRootTest {};

TEST_F(ReaderFilterSetupTest, RegisterAndUnregisterChangeNothing) {
    const std::string key = "Filter\\" + platform::GuidToString(CLSID_MemoryReaderFilter);
    HKEY hKey = nullptr;
    // Puts a key for this filter's class in place first, so an Unregister that deleted it would
    // change the registry file just as a Register that added entries would.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    const std::string before = testsupport::ReadFileBytes(platform::RegistryFilePath());

    std::vector<BYTE> data(100);
    // The stream reads from the vector's memory, so the vector is declared first and outlives it.
    CMemoryStream stream(data.data(), 100, CMemoryStream::kNoPacing);
    CMediaTypeRecord type;
    MakeStreamType(&type, MEDIASUBTYPE_MPEG1Audio);
    HRESULT hr = S_OK;
    CMemoryReaderFilter* pFilter = new CMemoryReaderFilter(&stream, &type, &hr);
    IAMovieSetup* pSetup = nullptr;
    // This query takes the filter's first and only reference, so the Release at the end of the
    // test must return 0 and destroys the filter.
    ASSERT_EQ(pFilter->InnerUnknown()->QueryInterface(IID_IAMovieSetup,
                                                      reinterpret_cast<void**>(&pSetup)),
              S_OK);
    EXPECT_EQ(pSetup->Register(), S_OK);
    EXPECT_EQ(pSetup->Unregister(), S_OK);
    EXPECT_EQ(platform::ComInitCount(), 0) << "COM was not even initialised";
    EXPECT_EQ(testsupport::ReadFileBytes(platform::RegistryFilePath()), before);
    EXPECT_EQ(pSetup->Release(), 0u);
}

} // namespace
