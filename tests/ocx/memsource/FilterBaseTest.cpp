/*
 * Drives a test filter through state changes, clock and graph handling, pin lookup and interface
 * queries, checking both the results and the reference counts left behind. The fixture connects
 * pin A to a recording peer and notes the filter's count as a baseline, so a test can state later
 * counts as baseline plus what it holds. Filter and peers write to one shared log, which is
 * cleared after each successful connection so that a test sees only what its own calls caused. The
 * final release in TearDown must bring the count to zero, which catches a reference leaked by a
 * fixture test.
 */
#include "GraphPeers.h"
#include "RecordingPin.h"
#include "TestFilter.h"
#include "TestTypes.h"
#include "com/Alloc.h"
#include "graph/VfwErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace memsourcetest;
using Log = std::vector<std::string>;

// Release returns the count after undoing the AddRef, which is the count before the call. The
// object must already be held by someone, or this pair would destroy it.
ULONG References(IUnknown* pObject) {
    pObject->AddRef();
    return pObject->Release();
}

// A filter with a connected pin "A" and an unconnected pin "B".
class FilterBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pFilter = new CTestFilter(&m_log, &m_destroyed);
        m_pBase = m_pFilter->NewReference();
        m_pA = m_pFilter->AddPin(u"A", PINDIR_OUTPUT);
        m_pB = m_pFilter->AddPin(u"B", PINDIR_OUTPUT);
        Connect(m_pA, &m_peerA);
        m_baseline = References(m_pBase); // the test's reference and the peer's on pin A
    }
    void TearDown() override {
        // A test may end paused or running, so the filter is stopped before its pins are taken
        // apart.
        m_pBase->Stop();
        // Pins and peers are disconnected whether or not the test connected them; pin B is
        // connected only in some tests.
        for (int n = 0; n < m_pFilter->CountPins(); ++n)
            m_pFilter->Pin(n)->Disconnect();
        // The peers hold the pins, and so the filter, until they are disconnected too.
        m_peerA.Disconnect();
        m_peerB.Disconnect();
        EXPECT_EQ(m_pBase->Release(), 0u);
        EXPECT_TRUE(m_destroyed);
    }
    // A failed ASSERT returns from this helper only, so the calling test would go on with an
    // unconnected pin and an uncleared log.
    void Connect(CTestPin* pPin, CRecordingPin* pPeer) {
        CMediaTypeRecord type;
        MakeType(&type, 1);
        ASSERT_EQ(pPin->Connect(pPeer, &type), S_OK);
        m_log.clear();
    }
    FILTER_STATE State() {
        // Preset to a state other than stopped, so a GetState that wrote nothing could not pass
        // for State_Stopped.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(m_pBase->GetState(INFINITE, &state), S_OK);
        return state;
    }

    Log m_log;
    ULONG m_baseline = 0;
    bool m_destroyed = false;
    CTestFilter* m_pFilter = nullptr;
    IBaseFilter* m_pBase = nullptr;
    CTestPin* m_pA = nullptr;
    CTestPin* m_pB = nullptr;
    CRecordingPin m_peerA{&m_log};
    CRecordingPin m_peerB{&m_log};
};

// Run from stopped activates first and then runs, while pausing a running filter calls no pin. Pin
// B has no peer, so a "B." entry in the log would fail the comparison.
TEST_F(FilterBaseTest, StateChangesCallOnlyConnectedPins) {
    enum Call { kStop, kPause, kRun };
    struct Case {
        FILTER_STATE from;
        Call call;
        Log expected;
        FILTER_STATE to;
    };
    const Case cases[] = {
        {State_Stopped, kStop, {}, State_Stopped},
        {State_Stopped, kPause, {"A.OnActivate"}, State_Paused},
        {State_Stopped, kRun, {"A.OnActivate", "A.OnRun"}, State_Running},
        {State_Paused, kStop, {"A.OnDeactivate"}, State_Stopped},
        {State_Paused, kPause, {}, State_Paused},
        {State_Paused, kRun, {"A.OnRun"}, State_Running},
        {State_Running, kStop, {"A.OnDeactivate"}, State_Stopped},
        {State_Running, kPause, {}, State_Paused},
        {State_Running, kRun, {}, State_Running},
    };
    for (const Case& c : cases) {
        // Stop brings the filter back to a known state whatever the previous case left; Pause or
        // Run then takes it to the case's starting state.
        m_pBase->Stop();
        if (c.from == State_Paused)
            m_pBase->Pause();
        if (c.from == State_Running)
            m_pBase->Run(0);
        ASSERT_EQ(State(), c.from);
        // Drops the entries made while reaching the starting state, so the log holds only those of
        // the call under test.
        m_log.clear();
        // The start time differs from the 0 used above, so running an already running filter is
        // tried with a new start and still must not call the pins.
        HRESULT hr = c.call == kStop    ? m_pBase->Stop()
                     : c.call == kPause ? m_pBase->Pause()
                                        : m_pBase->Run(5);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(m_log, c.expected) << c.from << " call " << c.call;
        EXPECT_EQ(State(), c.to) << c.from << " call " << c.call;
    }
}

TEST_F(FilterBaseTest, StopCallsEveryPinAndReportsTheFirstFailure) {
    Connect(m_pB, &m_peerB);
    m_pBase->Pause();
    m_log.clear();
    // The failures are set after Pause and differ, so the result tells which pin's error was kept:
    // A's comes first, yet B is still called and the filter still ends up stopped.
    m_pA->deactivateResult = E_UNEXPECTED;
    m_pB->deactivateResult = E_ABORT;
    EXPECT_EQ(m_pBase->Stop(), E_UNEXPECTED);
    EXPECT_EQ(m_log, (Log{"A.OnDeactivate", "B.OnDeactivate"}));
    EXPECT_EQ(State(), State_Stopped);
}

TEST_F(FilterBaseTest, AFailedActivationLeavesTheFilterStoppedAndIsRetried) {
    Connect(m_pB, &m_peerB);
    // A fails first, so B is never activated. The filter stays stopped, and the following Run
    // therefore starts with activation again, giving the second "A.OnActivate" in the log.
    m_pA->activateResult = E_OUTOFMEMORY;
    EXPECT_EQ(m_pBase->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_EQ(m_pBase->Run(0), E_OUTOFMEMORY);
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_EQ(m_log, (Log{"A.OnActivate", "A.OnActivate"}));

    m_log.clear();
    m_pA->activateResult = S_OK;
    // Here activation succeeds and only B's run step fails. The filter keeps the state it had
    // reached, paused, rather than falling back to stopped.
    m_pB->runResult = E_ABORT;
    EXPECT_EQ(m_pBase->Run(0), E_ABORT);
    EXPECT_EQ(m_log, (Log{"A.OnActivate", "B.OnActivate", "A.OnRun", "B.OnRun"}));
    EXPECT_EQ(State(), State_Paused);
}

// Stream time is the clock's time minus the start given to Run: 1000 - 100 = 900, and after
// Run(300) 1000 - 300 = 700. Without a clock there is no stream time, and a failure of the clock
// is handed on unchanged.
TEST_F(FilterBaseTest, StreamTimeFollowsTheClockAndTheLastRunStart) {
    REFERENCE_TIME rt = 0;
    EXPECT_EQ(m_pFilter->CurrentStreamTime(rt), VFW_E_NO_CLOCK);
    CTestClock clock;
    clock.now = 1000;
    ASSERT_EQ(m_pBase->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(m_pBase->Run(100), S_OK);
    EXPECT_EQ(m_pA->lastRunStart, 100);
    ASSERT_EQ(m_pFilter->CurrentStreamTime(rt), S_OK);
    EXPECT_EQ(rt, 900);
    m_log.clear();
    EXPECT_EQ(m_pBase->Run(300), S_OK); // already running: only the start changes
    EXPECT_TRUE(m_log.empty());
    ASSERT_EQ(m_pFilter->CurrentStreamTime(rt), S_OK);
    EXPECT_EQ(rt, 700);
    clock.timeResult = E_UNEXPECTED;
    EXPECT_EQ(m_pFilter->CurrentStreamTime(rt), E_UNEXPECTED);
    // The clock is a local and the filter outlives it until TearDown, so the filter has to let go
    // of it here.
    m_pBase->SetSyncSource(nullptr);
}

TEST_F(FilterBaseTest, SyncSourceIsCounted) {
    // A non-null start value makes it visible that GetSyncSource writes null when there is no
    // clock; the pointer is never followed.
    IReferenceClock* pClock = reinterpret_cast<IReferenceClock*>(&m_log);
    EXPECT_EQ(m_pBase->GetSyncSource(&pClock), S_OK);
    EXPECT_EQ(pClock, nullptr);
    EXPECT_EQ(m_pBase->GetSyncSource(nullptr), E_POINTER);
    CTestClock first, second;
    m_pBase->SetSyncSource(&first);
    // The clock starts with one reference of its own, and the filter adds one. GetSyncSource adds
    // a third, which the caller must release.
    EXPECT_EQ(first.refs, 2);
    ASSERT_EQ(m_pBase->GetSyncSource(&pClock), S_OK);
    EXPECT_EQ(pClock, &first);
    EXPECT_EQ(first.refs, 3);
    pClock->Release();
    // Replacing the clock gives back the reference on the old one and takes one on the new.
    m_pBase->SetSyncSource(&second);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 2);
    m_pBase->SetSyncSource(nullptr);
    EXPECT_EQ(second.refs, 1);
}

TEST(FilterBase, DestructionReleasesTheClockButNotTheGraph) {
    bool destroyed = false;
    auto* pFilter = new CTestFilter(nullptr, &destroyed);
    IBaseFilter* pBase = pFilter->NewReference();
    CTestClock clock;
    CTestGraph graph;
    pBase->SetSyncSource(&clock);
    pBase->JoinFilterGraph(&graph, u"name");
    EXPECT_EQ(pBase->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(clock.refs, 1);
    // Joining did not count the graph, so the destructor must not release it; a release there
    // would leave 0. The clock was counted, and its count falls from 2 back to 1.
    EXPECT_EQ(graph.refs, 1);
}

TEST_F(FilterBaseTest, GetStateAnswersAtOnceAndNullPointersAreRefused) {
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_EQ(m_pBase->GetState(0, nullptr), E_POINTER);
    EXPECT_EQ(m_pBase->GetClassID(nullptr), E_POINTER);
    CLSID clsid;
    ASSERT_EQ(m_pBase->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestFilter);
    EXPECT_EQ(m_pBase->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(m_pBase->FindPin(u"A", nullptr), E_POINTER);
    EXPECT_EQ(m_pBase->QueryFilterInfo(nullptr), E_POINTER);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(m_pBase->QueryVendorInfo(&vendor), E_NOTIMPL);
}

TEST_F(FilterBaseTest, InterfacesShareTheFilterIdentity) {
    // These interfaces form one inheritance chain, so a single pointer serves them and the
    // addresses must be equal.
    const GUID* sameTable[] = {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist};
    for (const GUID* iid : sameTable) {
        void* pv = nullptr;
        ASSERT_EQ(m_pBase->QueryInterface(*iid, &pv), S_OK);
        EXPECT_EQ(pv, static_cast<void*>(m_pBase));
        static_cast<IUnknown*>(pv)->Release();
    }
    IAMovieSetup* pSetup = nullptr;
    ASSERT_EQ(m_pBase->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&pSetup)), S_OK);
    IUnknown* pFromSetup = nullptr;
    IUnknown* pFromFilter = nullptr;
    pSetup->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pFromSetup));
    m_pBase->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pFromFilter));
    // COM identity: asking for IUnknown through either interface must give the same pointer.
    EXPECT_EQ(pFromSetup, pFromFilter);
    // The three are pSetup, pFromSetup and pFromFilter; the setup interface counts on the filter
    // itself.
    EXPECT_EQ(References(m_pBase), m_baseline + 3);
    pFromSetup->Release();
    pFromFilter->Release();
    pSetup->Release();
    // Starts non-null, so the check below proves that a refused query clears the output.
    void* pv = &pv;
    EXPECT_EQ(m_pBase->QueryInterface(IID_IPin, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(FilterBaseTest, FindPinMatchesTheNameExactly) {
    IPin* pPin = nullptr;
    ASSERT_EQ(m_pBase->FindPin(u"B", &pPin), S_OK);
    EXPECT_EQ(pPin, m_pB->AsPin());
    EXPECT_EQ(References(m_pBase), m_baseline + 1); // a pin's reference is on its filter
    pPin->Release();
    // Points at a real pin without a reference of its own, so there is nothing to release when the
    // failed lookup sets it to null. The names differ only in case.
    pPin = m_pA->AsPin();
    EXPECT_EQ(m_pBase->FindPin(u"a", &pPin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pPin, nullptr);
    EXPECT_EQ(m_pBase->FindPin(u"", &pPin), VFW_E_NOT_FOUND);
    // A null name is refused, not compared: E_POINTER and no pin.
    pPin = m_pA->AsPin();
    EXPECT_EQ(m_pBase->FindPin(nullptr, &pPin), E_POINTER);
    EXPECT_EQ(pPin, nullptr);
    EXPECT_EQ(References(m_pBase), m_baseline);
}

TEST_F(FilterBaseTest, GraphMembershipKeepsNameAndUncountedPointers) {
    CTestGraph graph;
    // achName holds 128 characters with the terminator, so 127 of the 200 survive: the 'x' at
    // index 126 is the last one kept and the 'y' at 127 the first one cut.
    std::u16string longName(200, u'n');
    longName[126] = u'x';
    longName[127] = u'y';
    ASSERT_EQ(m_pBase->JoinFilterGraph(&graph, longName.c_str()), S_OK);
    EXPECT_EQ(graph.refs, 1); // neither the graph nor its event sink is counted
    FILTER_INFO info;
    ASSERT_EQ(m_pBase->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    // QueryFilterInfo hands out a counted graph pointer, so the caller releases it after each
    // successful query that returns a graph.
    EXPECT_EQ(graph.refs, 2);
    info.pGraph->Release();

    // Without memory for the name the filter simply has none.
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(m_pBase->JoinFilterGraph(&graph, u"other"), S_OK);
    platform::testing::FailNoThrowAllocation(0);
    ASSERT_EQ(m_pBase->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    info.pGraph->Release();

    // Leaving the graph clears the name and the pointer. The graph is a local that dies before the
    // filter, so the filter must not keep its address.
    ASSERT_EQ(m_pBase->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(m_pBase->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(graph.refs, 1);
}

TEST_F(FilterBaseTest, EnumPinsWithoutMemory) {
    // Non-null at first, to show that the failed call sets it to null. The filter's count must
    // also be back at the baseline, with no reference left for an enumerator that was never made.
    IEnumPins* pEnum = reinterpret_cast<IEnumPins*>(&m_log);
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(m_pBase->EnumPins(&pEnum), E_OUTOFMEMORY);
    platform::testing::FailNoThrowAllocation(0);
    EXPECT_EQ(pEnum, nullptr);
    EXPECT_EQ(References(m_pBase), m_baseline);
}

} // namespace
