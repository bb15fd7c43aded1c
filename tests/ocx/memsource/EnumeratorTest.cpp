/*
 * Drives the pin and media type enumerators of a test filter through fetching, skipping, resetting
 * and cloning, also while the pins or types change and when memory runs out. Each fixture keeps
 * one base reference to the filter and expects its release at the end to return zero, so a leaked
 * reference fails the test. The Next helpers give back what they fetched and return names or tags,
 * which lets tests compare plain lists. The two enumerators differ after a change: the pin one
 * catches up in Next, the media type one stays out of sync until Reset.
 */
#include "TestFilter.h"
#include "TestTypes.h"
#include "com/Alloc.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace memsourcetest;
using Log = std::vector<std::string>;

// Release returns the count that is left, so the pair reads the current value and leaves it
// unchanged.
ULONG References(IUnknown* pObject) {
    pObject->AddRef();
    return pObject->Release();
}

// A test filter, its pin enumerator, and what the enumerator hands out.
class PinEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pFilter = new CTestFilter(nullptr, &m_destroyed);
        m_pBase = m_pFilter->NewReference();
    }
    void TearDown() override {
        // The enumerator goes first because it holds a reference to the filter; otherwise the
        // release below could not return zero.
        if (m_pEnum != nullptr)
            m_pEnum->Release();
        EXPECT_EQ(m_pBase->Release(), 0u);
        EXPECT_TRUE(m_destroyed);
    }
    void Enumerate() { ASSERT_EQ(m_pBase->EnumPins(&m_pEnum), S_OK); }
    // Next(count) with a fetched count; the names fetched, each pin released again.
    std::vector<std::u16string> Next(ULONG count, HRESULT expected) {
        // The spare slot keeps pins[fetched] in range after a full fetch, and it must stay null,
        // which shows that Next wrote nothing past the count.
        std::vector<IPin*> pins(count + 1, nullptr);
        ULONG fetched = 99;
        EXPECT_EQ(m_pEnum->Next(count, pins.data(), &fetched), expected);
        std::vector<std::u16string> names;
        for (ULONG i = 0; i < fetched; ++i) {
            PIN_INFO info;
            pins[i]->QueryPinInfo(&info);
            // QueryPinInfo hands out the filter with a reference of its own, which would otherwise
            // be left over at teardown.
            info.pFilter->Release();
            names.push_back(info.achName);
            pins[i]->Release();
        }
        EXPECT_EQ(pins[fetched], nullptr);
        return names;
    }

    bool m_destroyed = false;
    CTestFilter* m_pFilter = nullptr;
    IBaseFilter* m_pBase = nullptr;
    IEnumPins* m_pEnum = nullptr;
};

using Names = std::vector<std::u16string>;

TEST_F(PinEnumeratorTest, OnePinOnceThenNothingUntilReset) {
    m_pFilter->AddPin(u"Output", PINDIR_OUTPUT);
    Enumerate();
    EXPECT_EQ(Next(1, S_OK), Names{u"Output"});
    EXPECT_EQ(Next(1, S_FALSE), Names{});
    EXPECT_EQ(m_pEnum->Reset(), S_OK);
    // A short fetch still delivers what there is: one pin of the three asked for, with S_FALSE.
    EXPECT_EQ(Next(3, S_FALSE), Names{u"Output"});
}

TEST_F(PinEnumeratorTest, ArgumentsAndSkip) {
    m_pFilter->AddPin(u"A", PINDIR_OUTPUT);
    m_pFilter->AddPin(u"B", PINDIR_OUTPUT);
    Enumerate();
    IPin* pins[2] = {};
    EXPECT_EQ(m_pEnum->Next(1, nullptr, nullptr), E_POINTER);
    // The fetched count may be left out only when asking for one item, since a caller could not
    // learn of a short fetch otherwise.
    EXPECT_EQ(m_pEnum->Next(2, pins, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_pEnum->Next(1, pins, nullptr), S_OK);
    pins[0]->Release();
    EXPECT_EQ(m_pEnum->Skip(5), S_FALSE); // one left: the position stays
    EXPECT_EQ(Next(1, S_OK), Names{u"B"});
    m_pEnum->Reset();
    EXPECT_EQ(m_pEnum->Skip(1), S_OK);
    EXPECT_EQ(Next(2, S_FALSE), Names{u"B"});
}

// "A" was handed out before the set changed, so the Next that catches up gives only "B" and "C".
// Skip and Clone do not catch up themselves; they fail until Next has done so.
TEST_F(PinEnumeratorTest, AChangedPinSetIsResynchronisedWithoutRepeats) {
    m_pFilter->AddPin(u"A", PINDIR_OUTPUT);
    m_pFilter->AddPin(u"B", PINDIR_OUTPUT);
    Enumerate();
    EXPECT_EQ(Next(1, S_OK), Names{u"A"});
    m_pFilter->AddPin(u"C", PINDIR_OUTPUT);
    // Only a non-null starting value, not used as an enumerator; it shows that the failed Clone
    // clears the pointer.
    IEnumPins* pClone = reinterpret_cast<IEnumPins*>(this);
    EXPECT_EQ(m_pEnum->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(m_pEnum->Clone(&pClone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pClone, nullptr);
    EXPECT_EQ(Next(3, S_FALSE), (Names{u"B", u"C"}));
    // Resynchronised: Skip and Clone work again; Reset forgets what was handed out.
    EXPECT_EQ(m_pEnum->Skip(0), S_OK);
    m_pEnum->Reset();
    EXPECT_EQ(Next(3, S_OK), (Names{u"A", u"B", u"C"}));
}

TEST_F(PinEnumeratorTest, ACloneKeepsWhatWasHandedOut) {
    m_pFilter->AddPin(u"A", PINDIR_OUTPUT);
    m_pFilter->AddPin(u"B", PINDIR_OUTPUT);
    Enumerate();
    EXPECT_EQ(Next(1, S_OK), Names{u"A"});
    IEnumPins* pClone = nullptr;
    ASSERT_EQ(m_pEnum->Clone(&pClone), S_OK);
    m_pFilter->RemoveLastPin();
    m_pFilter->AddPin(u"C", PINDIR_OUTPUT);
    // The Next helper works on m_pEnum, so the clone takes its place for one call. It remembers
    // "A" from the original, and with "B" replaced by "C" only "C" is new to it.
    std::swap(pClone, m_pEnum);
    EXPECT_EQ(Next(2, S_FALSE), Names{u"C"});
    std::swap(pClone, m_pEnum);
    pClone->Release();

    // The original has not seen the change yet. Without this Reset, Clone could fail as out of
    // sync instead of for lack of memory.
    m_pEnum->Reset();
    EXPECT_EQ(Next(1, S_OK), Names{u"A"});
    platform::testing::FailNoThrowAllocation(2); // the copy itself, then its list node
    EXPECT_EQ(m_pEnum->Clone(&pClone), E_OUTOFMEMORY);
    platform::testing::FailNoThrowAllocation(0);
    // The pointer still held the released clone's address before the call, so null here was
    // written by the failed Clone.
    EXPECT_EQ(pClone, nullptr);
}

TEST_F(PinEnumeratorTest, APinMissingWithoutANewVersionFailsTheCallAndHandsOutNothing) {
    m_pFilter->AddPin(u"A", PINDIR_OUTPUT);
    m_pFilter->AddPin(u"B", PINDIR_OUTPUT);
    Enumerate();
    // A pin still held after the failed Next would show up as a difference from this count.
    ULONG before = References(m_pBase);
    m_pFilter->HideLastPin();
    IPin* pins[2] = {};
    ULONG fetched = 7;
    EXPECT_EQ(m_pEnum->Next(2, pins, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pins[0], nullptr);
    EXPECT_EQ(References(m_pBase), before);
    // "A" was taken back, so it is handed out once the set is whole again.
    m_pEnum->Reset();
    // Asking for one pin stops before the hidden one is reached, so the call succeeds.
    EXPECT_EQ(Next(1, S_OK), Names{u"A"});
}

TEST(PinEnumerator, HoldsItsFilterAlive) {
    bool destroyed = false;
    auto* pFilter = new CTestFilter(nullptr, &destroyed);
    IBaseFilter* pBase = pFilter->NewReference();
    pFilter->AddPin(u"A", PINDIR_OUTPUT);
    IEnumPins* pEnum = nullptr;
    ASSERT_EQ(pBase->EnumPins(&pEnum), S_OK);
    // One reference is the test's, the other the enumerator's.
    EXPECT_EQ(References(pBase), 2u);
    IUnknown* pUnknown = nullptr;
    ASSERT_EQ(pEnum->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)), S_OK);
    EXPECT_EQ(pUnknown, static_cast<IUnknown*>(pEnum));
    EXPECT_EQ(pUnknown->Release(), 1u);
    void* pv = &pv;
    EXPECT_EQ(pEnum->QueryInterface(IID_IEnumMediaTypes, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    // The enumerator now holds the only reference, and it can still fetch a pin; its own last
    // release then takes the filter with it.
    EXPECT_EQ(pBase->Release(), 1u);
    EXPECT_FALSE(destroyed);
    IPin* pPin = nullptr;
    ASSERT_EQ(pEnum->Next(1, &pPin, nullptr), S_OK);
    pPin->Release();
    EXPECT_EQ(pEnum->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// A pin offering test types, and its media type enumerator.
class MediaTypeEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is created, so the comparison in TearDown catches a format block
        // or media type left unfreed.
        m_before = platform::testing::TaskMemOutstanding();
        m_pFilter = new CTestFilter(&m_log);
        m_pBase = m_pFilter->NewReference();
        m_pPin = m_pFilter->AddPin(u"Out", PINDIR_OUTPUT);
        m_pPin->offered = {1};
        ASSERT_EQ(m_pPin->EnumMediaTypes(&m_pEnum), S_OK);
        // Drops whatever creating the enumerator logged, so a test sees only the proposals it
        // causes.
        m_log.clear();
    }
    void TearDown() override {
        platform::testing::FailTaskMemAllocation(0);
        m_pEnum->Release();
        EXPECT_EQ(m_pBase->Release(), 0u);
        EXPECT_EQ(platform::testing::TaskMemOutstanding(), m_before);
    }
    std::vector<int> Next(ULONG count, HRESULT expected) {
        std::vector<AM_MEDIA_TYPE*> types(count, nullptr);
        ULONG fetched = 99;
        EXPECT_EQ(m_pEnum->Next(count, types.data(), &fetched), expected);
        std::vector<int> tags;
        for (ULONG i = 0; i < fetched; ++i) {
            tags.push_back(SubtypeTag(types[i]->subtype));
            // The fetched types belong to the caller, and freeing them here keeps the memory
            // balance checked in TearDown.
            DeleteTaskMediaType(types[i]);
        }
        return tags;
    }

    long m_before = 0;
    Log m_log;
    CTestFilter* m_pFilter = nullptr;
    IBaseFilter* m_pBase = nullptr;
    CTestPin* m_pPin = nullptr;
    IEnumMediaTypes* m_pEnum = nullptr;
};

// Position 0 gives the one type and position 1 fails, which ends the fetch. The failed position
// still counts as used, so the next call asks for position 2 and not for 1 again.
TEST_F(MediaTypeEnumeratorTest, TheFailedProposalStillMovesThePosition) {
    EXPECT_EQ(Next(3, S_FALSE), std::vector<int>{1});
    EXPECT_EQ(m_log, (Log{"Out.ProposeType:0", "Out.ProposeType:1"}));
    m_log.clear();
    EXPECT_EQ(Next(1, S_FALSE), std::vector<int>{});
    EXPECT_EQ(m_log, Log{"Out.ProposeType:2"});
}

// One type is offered, at position 0. A fresh clone skips over it and gets S_OK; after a fetch the
// same Skip(1) lands on position 1, where there is no type, and gets S_FALSE. Skip(0) passes no
// position, so the pin is not asked at all.
TEST_F(MediaTypeEnumeratorTest, SkipIsJudgedByTheLastSkippedPosition) {
    IEnumMediaTypes* pFresh = nullptr;
    ASSERT_EQ(m_pEnum->Clone(&pFresh), S_OK);
    EXPECT_EQ(pFresh->Skip(1), S_OK);
    pFresh->Release();

    EXPECT_EQ(Next(1, S_OK), std::vector<int>{1});
    EXPECT_EQ(m_pEnum->Skip(1), S_FALSE);
    EXPECT_EQ(Next(1, S_FALSE), std::vector<int>{});
    m_log.clear();
    EXPECT_EQ(m_pEnum->Skip(0), S_OK);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(MediaTypeEnumeratorTest, ArgumentsAndAChangedTypeList) {
    AM_MEDIA_TYPE* types[2] = {};
    EXPECT_EQ(m_pEnum->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_pEnum->Next(2, types, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_pEnum->Next(1, types, nullptr), S_OK);
    DeleteTaskMediaType(types[0]);

    // From here every call but Reset reports out of sync, Next included.
    m_pPin->ChangeTypeList();
    IEnumMediaTypes* pClone = reinterpret_cast<IEnumMediaTypes*>(this);
    EXPECT_EQ(m_pEnum->Next(2, types, nullptr), VFW_E_ENUM_OUT_OF_SYNC); // before the argument test
    EXPECT_EQ(m_pEnum->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(m_pEnum->Clone(&pClone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pClone, nullptr);
    EXPECT_EQ(m_pEnum->Reset(), S_OK);
    EXPECT_EQ(Next(1, S_OK), std::vector<int>{1});
}

// Allocations 1 and 2 serve the first type, 3 is the second type's format block, and 4 fails. Next
// then reports the one finished type with S_FALSE, and the format block from allocation 3 must be
// freed, or the balance in TearDown is off.
TEST_F(MediaTypeEnumeratorTest, ATypeWithoutMemoryStopsTheFetchAndFreesTheProposal) {
    m_pPin->offered = {1, 2, 3};
    m_pPin->formatBytes = 4;
    AM_MEDIA_TYPE* types[3] = {};
    ULONG fetched = 0;
    // Each type takes its format block, then its own block; the second type's block fails.
    platform::testing::FailTaskMemAllocation(4);
    EXPECT_EQ(m_pEnum->Next(3, types, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(types[1], nullptr);
    DeleteTaskMediaType(types[0]);
}

TEST_F(MediaTypeEnumeratorTest, AnEnumeratorHoldsItsPinsFilter) {
    EXPECT_EQ(References(m_pBase), 2u);
    IEnumMediaTypes* pClone = nullptr;
    ASSERT_EQ(m_pEnum->Clone(&pClone), S_OK);
    // The clone takes its own reference on the filter: the test's, the enumerator's and the
    // clone's make three.
    EXPECT_EQ(References(m_pBase), 3u);
    void* pv = &pv;
    EXPECT_EQ(pClone->QueryInterface(IID_IEnumPins, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(pClone->Release(), 0u);
    EXPECT_EQ(References(m_pBase), 2u);
}

} // namespace
