/*
 * Scripts a test filter's pin and a recording peer pin, then checks the connection procedure by
 * the calls both write into one log. Connect tries the types the peer enumerates, then those the
 * pin proposes; an attempt goes from the pin's AcceptType to the peer's ReceiveConnection to the
 * pin's FinishConnection, and a failed one ends in ReleaseConnection. Small integers tag the media
 * types, so a log entry names its type. The last test does without the recording peer and connects
 * the pins of two test filters.
 */
#include "RecordingPin.h"
#include "TestFilter.h"
#include "TestTypes.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace memsourcetest;
using Log = std::vector<std::string>;

ULONG References(IUnknown* pObject) {
    pObject->AddRef();
    return pObject->Release();
}

// An output pin "Out" of a test filter, and a peer input pin of another filter.
class PinBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pFilter = new CTestFilter(&m_log);
        // The one counted reference on the filter; m_pFilter and m_pPin are used without one.
        m_pBase = m_pFilter->NewReference();
        m_pPin = m_pFilter->AddPin(u"Out", PINDIR_OUTPUT);
    }
    void TearDown() override {
        // Stopped first, because a pin of a paused or running filter refuses to disconnect. The
        // peer is disconnected separately, as a pin's Disconnect ends its own side alone. On an
        // unconnected pin the call just answers S_FALSE.
        m_pBase->Stop();
        m_pPin->Disconnect();
        m_peer.Disconnect();
        EXPECT_EQ(m_peer.References(), 1);
        EXPECT_EQ(m_pBase->Release(), 0u);
    }
    // Connects with a partial type (or none), as a graph builder does.
    HRESULT ConnectWith(const AM_MEDIA_TYPE* pmt = nullptr) {
        m_log.clear();
        return m_pPin->Connect(&m_peer, pmt);
    }
    // After a failed attempt: unconnected, the peer's references balanced, the hook called.
    void ExpectCleanFailure() {
        IPin* pPeer = m_pPin->AsPin();
        EXPECT_EQ(m_pPin->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pPeer, nullptr);
        EXPECT_EQ(m_peer.References(), 1);
        EXPECT_GT(m_pPin->releaseConnectionCalls, 0);
    }

    // Declared ahead of m_peer, so it is built before and destroyed after the pin that is given
    // its address.
    Log m_log;
    CTestFilter* m_pFilter = nullptr;
    IBaseFilter* m_pBase = nullptr;
    CTestPin* m_pPin = nullptr;
    CRecordingPin m_peer{&m_log};
};

TEST_F(PinBaseTest, TriesThePeersTypesThenItsOwnInOrder) {
    m_peer.offered = {3, 4};
    m_pPin->offered = {1, 2};
    // Type 2 has no entry and is accepted; the three codes listed are passed over as refusals and
    // the search goes on.
    m_peer.receiveAnswers = {{3, VFW_E_TYPE_NOT_ACCEPTED}, {4, E_FAIL}, {1, E_INVALIDARG}};
    ASSERT_EQ(ConnectWith(), S_OK);
    // ProposeType logs a position, AcceptType a type tag: position 0 of the pin's own list is tag
    // 1, position 1 is tag 2. The accepted attempt has no ReleaseConnection after it.
    EXPECT_EQ(m_log, (Log{"peer.EnumMediaTypes", "Out.AcceptType:3", "peer.ReceiveConnection:3",
                          "Out.ReleaseConnection", "Out.AcceptType:4", "peer.ReceiveConnection:4",
                          "Out.ReleaseConnection", "Out.ProposeType:0", "Out.AcceptType:1",
                          "peer.ReceiveConnection:1", "Out.ReleaseConnection", "Out.ProposeType:1",
                          "Out.AcceptType:2", "peer.ReceiveConnection:2", "Out.FinishConnection"}));
    IPin* pConnected = nullptr;
    ASSERT_EQ(m_pPin->ConnectedTo(&pConnected), S_OK);
    EXPECT_EQ(pConnected, &m_peer);
    pConnected->Release();
    EXPECT_EQ(m_peer.Connector(), m_pPin->AsPin());
    AM_MEDIA_TYPE type;
    ASSERT_EQ(m_pPin->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(SubtypeTag(type.subtype), 2);
    FreeMediaTypeFormat(&type);
}

TEST_F(PinBaseTest, ReportsTheFirstRealFailureOfThePassThatCameLast) {
    // VFW_E_TYPE_NOT_ACCEPTED, E_FAIL and E_INVALIDARG are plain refusals; the other failures used
    // here count as real. The pass over the pin's own types decides: in the second case the peer
    // pass's E_ABORT is dropped and the own pass gives E_UNEXPECTED, its first, not the
    // E_OUTOFMEMORY after it. Without a real failure in that pass the result is
    // VFW_E_NO_ACCEPTABLE_TYPES.
    struct Case {
        const char* what;
        std::vector<int> peerTypes, ownTypes;
        std::map<int, HRESULT> answers;
        HRESULT expected;
    };
    const Case cases[] = {
        {"plain refusals only",
         {3, 4},
         {1},
         {{3, E_FAIL}, {4, E_INVALIDARG}, {1, VFW_E_TYPE_NOT_ACCEPTED}},
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"first real failure of the own pass",
         {3},
         {1, 2},
         {{3, E_ABORT}, {1, E_UNEXPECTED}, {2, E_OUTOFMEMORY}},
         E_UNEXPECTED},
        {"first real failure of the peer pass",
         {3, 4},
         {1},
         {{3, E_ABORT}, {4, E_UNEXPECTED}, {1, E_OUTOFMEMORY}},
         E_OUTOFMEMORY},
        {"own pass without types replaces the peer's failure",
         {3, 4},
         {},
         {{3, E_ABORT}, {4, E_UNEXPECTED}},
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"refusal after a real failure in one pass",
         {3, 4},
         {},
         {{3, E_ABORT}, {4, E_FAIL}},
         VFW_E_NO_ACCEPTABLE_TYPES},
    };
    for (const Case& c : cases) {
        m_peer.offered = c.peerTypes;
        m_pPin->offered = c.ownTypes;
        m_peer.receiveAnswers = c.answers;
        EXPECT_EQ(ConnectWith(), c.expected) << c.what;
        // A connection left over from one case would make the next answer VFW_E_ALREADY_CONNECTED.
        ExpectCleanFailure();
    }
}

TEST_F(PinBaseTest, APassWhoseEnumeratorCannotBeHadIsSkipped) {
    // This error does not become the result. No type was tried in that pass, so the log shows no
    // ReleaseConnection for it.
    m_peer.enumResult = E_OUTOFMEMORY;
    m_pPin->offered = {1};
    ASSERT_EQ(ConnectWith(), S_OK);
    EXPECT_EQ(m_log, (Log{"peer.EnumMediaTypes", "Out.ProposeType:0", "Out.AcceptType:1",
                          "peer.ReceiveConnection:1", "Out.FinishConnection"}));
}

TEST_F(PinBaseTest, TypesRefusedByThePinItselfNeverReachThePeer) {
    m_peer.offered = {3, 4};
    // S_FALSE and a failure both count as a refusal while candidates are searched. The pin offers
    // nothing itself, so its own pass ends at ProposeType:0, and the last ReleaseConnection
    // belongs to the failed Connect as a whole, not to an attempt.
    m_pPin->acceptAnswers = {{3, S_FALSE}, {4, E_OUTOFMEMORY}};
    EXPECT_EQ(ConnectWith(), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(m_log, (Log{"peer.EnumMediaTypes", "Out.AcceptType:3", "Out.ReleaseConnection",
                          "Out.AcceptType:4", "Out.ReleaseConnection", "Out.ProposeType:0",
                          "Out.ReleaseConnection"}));
    ExpectCleanFailure();

    // With a full type the pin's own answer is the result: a refusal, or its failure.
    const std::pair<int, HRESULT> answers[] = {{3, VFW_E_TYPE_NOT_ACCEPTED}, {4, E_OUTOFMEMORY}};
    // The S_FALSE for tag 3 turns into VFW_E_TYPE_NOT_ACCEPTED here, while the E_OUTOFMEMORY for
    // tag 4 comes through unchanged.
    for (const auto& answer : answers) {
        CMediaTypeRecord full;
        MakeType(&full, answer.first);
        EXPECT_EQ(ConnectWith(&full), answer.second);
        EXPECT_EQ(m_log.size(), 3u); // AcceptType and the two ReleaseConnection calls
    }
    ExpectCleanFailure();
}

TEST_F(PinBaseTest, AFullTypeIsTriedAloneAndAPartialOneFiltersTheCandidates) {
    m_peer.offered = {3, 4};
    m_pPin->offered = {1, 4};
    CMediaTypeRecord full;
    // Neither side offers tag 7, and the log holds no enumeration or proposal: a full type is the
    // single attempt, and its E_ABORT is returned as it came.
    MakeType(&full, 7);
    m_peer.receiveAnswers = {{7, E_ABORT}};
    EXPECT_EQ(ConnectWith(&full), E_ABORT);
    EXPECT_EQ(m_log, (Log{"Out.AcceptType:7", "peer.ReceiveConnection:7", "Out.ReleaseConnection",
                          "Out.ReleaseConnection"}));
    ExpectCleanFailure();

    CMediaTypeRecord pattern;
    pattern.majortype = MEDIATYPE_Stream;
    pattern.subtype = Subtype(4);
    // Refused so that the peer pass does not end the search and tag 4 comes up again in the pin's
    // own list. Tags 3 and 1 do not match the pattern's subtype and are skipped before AcceptType.
    m_peer.receiveAnswers = {{4, VFW_E_TYPE_NOT_ACCEPTED}};
    EXPECT_EQ(ConnectWith(&pattern), VFW_E_NO_ACCEPTABLE_TYPES);
    int attempts = 0;
    for (const std::string& entry : m_log) {
        EXPECT_NE(entry, "Out.AcceptType:3");
        EXPECT_NE(entry, "Out.AcceptType:1");
        attempts += entry == "peer.ReceiveConnection:4";
    }
    EXPECT_EQ(attempts, 2); // once from each pass
}

TEST_F(PinBaseTest, AFailedFinishTellsThePeerToDisconnect) {
    CMediaTypeRecord full;
    MakeType(&full, 5);
    // By then the peer has accepted, so the pin must call its Disconnect, or the peer would stay
    // connected to a pin that is not. One ReleaseConnection ends the attempt, the other the failed
    // Connect.
    m_pPin->finishResult = VFW_E_NO_TRANSPORT;
    EXPECT_EQ(ConnectWith(&full), VFW_E_NO_TRANSPORT);
    EXPECT_EQ(m_log, (Log{"Out.AcceptType:5", "peer.ReceiveConnection:5", "Out.FinishConnection",
                          "peer.Disconnect", "Out.ReleaseConnection", "Out.ReleaseConnection"}));
    EXPECT_EQ(m_peer.Connector(), nullptr);
    ExpectCleanFailure();
}

TEST_F(PinBaseTest, APeerOfTheSameDirectionIsRefused) {
    CRecordingPin output(&m_log, PINDIR_OUTPUT);
    CMediaTypeRecord full;
    MakeType(&full, 5);
    EXPECT_EQ(m_pPin->Connect(&output, &full), VFW_E_INVALID_DIRECTION);
    output.offered = {5};
    m_pPin->offered = {6};
    // Without a type the direction error still comes through, rather than the
    // VFW_E_NO_ACCEPTABLE_TYPES that refused types give.
    EXPECT_EQ(m_pPin->Connect(&output, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "Out.AcceptType:5"), 0);
    EXPECT_EQ(output.References(), 1);
}

TEST_F(PinBaseTest, ConnectionStateGuards) {
    EXPECT_EQ(m_pPin->Connect(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_pPin->Disconnect(), S_FALSE);
    m_peer.offered = {3};
    ASSERT_EQ(ConnectWith(), S_OK);
    EXPECT_EQ(ConnectWith(), VFW_E_ALREADY_CONNECTED);

    m_pBase->Pause();
    EXPECT_EQ(m_pPin->Disconnect(), VFW_E_NOT_STOPPED);
    m_pBase->Run(0);
    EXPECT_EQ(m_pPin->Disconnect(), VFW_E_NOT_STOPPED);
    m_pBase->Stop();

    m_pPin->releaseResult = E_UNEXPECTED;
    EXPECT_EQ(m_pPin->Disconnect(), E_UNEXPECTED); // a refusing hook keeps the connection
    EXPECT_TRUE(m_pPin->IsConnected());
    m_pPin->releaseResult = S_OK;
    EXPECT_EQ(m_pPin->Disconnect(), S_OK);
    EXPECT_FALSE(m_pPin->IsConnected());
    m_peer.Disconnect();

    m_pBase->Pause();
    EXPECT_EQ(ConnectWith(), VFW_E_NOT_STOPPED);
    m_pBase->Stop();
}

TEST_F(PinBaseTest, ConnectionMediaTypeOfAnUnconnectedPinIsTheDefaultType) {
    AM_MEDIA_TYPE type;
    // Filled with a pattern, so comparing the whole structure proves that the failing call wrote
    // all of it.
    std::memset(&type, 0x77, sizeof type);
    EXPECT_EQ(m_pPin->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    CMediaTypeRecord defaults;
    EXPECT_EQ(std::memcmp(&type, static_cast<AM_MEDIA_TYPE*>(&defaults), sizeof type), 0);
    EXPECT_EQ(m_pPin->ConnectionMediaType(nullptr), E_POINTER);
}

TEST_F(PinBaseTest, Queries) {
    m_pPin->acceptAnswers = {{1, S_OK}, {2, S_FALSE}, {3, E_OUTOFMEMORY}};
    // QueryAccept answers yes or no: the hook's E_OUTOFMEMORY for tag 3 becomes S_FALSE.
    const std::pair<int, HRESULT> accepts[] = {{1, S_OK}, {2, S_FALSE}, {3, S_FALSE}};
    for (const auto& accept : accepts) {
        CMediaTypeRecord type;
        MakeType(&type, accept.first);
        EXPECT_EQ(m_pPin->QueryAccept(&type), accept.second) << accept.first;
    }
    EXPECT_EQ(m_pPin->QueryAccept(nullptr), E_POINTER);

    PIN_INFO info;
    ASSERT_EQ(m_pPin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, m_pBase);
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(info.achName), u"Out");
    // One reference is the test's; the other came with info.pFilter and is given back below.
    EXPECT_EQ(References(m_pBase), 2u);
    info.pFilter->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(m_pPin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Out");
    CoTaskMemFree(id);
    EXPECT_EQ(m_pPin->QueryId(nullptr), E_POINTER);

    PIN_DIRECTION direction;
    EXPECT_EQ(m_pPin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    EXPECT_EQ(m_pPin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(m_pPin->EndOfStream(), S_OK);
    EXPECT_EQ(m_pPin->NewSegment(0, 50, 1.0), S_OK);
    EXPECT_EQ(m_pPin->SegmentStop(), 50);

    IQualityControl* pQuality = nullptr;
    ASSERT_EQ(
        m_pPin->AsPin()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQuality)),
        S_OK);
    EXPECT_EQ(pQuality->SetSink(nullptr), S_OK);
    EXPECT_EQ(pQuality->Notify(m_pBase, Quality{}), E_NOTIMPL);
    pQuality->Release();
}

TEST_F(PinBaseTest, PinIsCountedOnItsFilter) {
    IPin* pPin = nullptr;
    ASSERT_EQ(m_pPin->InnerQueryInterface(IID_IPin, reinterpret_cast<void**>(&pPin)), S_OK);
    // Interfaces of the pin are counted on the filter, which goes from 1 to 2 and then 3, while
    // the pin's identity is its own inner IUnknown.
    EXPECT_EQ(References(m_pBase), 2u);
    IUnknown* pIdentity = nullptr;
    pPin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity));
    EXPECT_EQ(pIdentity, m_pPin->InnerUnknown());
    EXPECT_EQ(References(m_pBase), 3u);
    pIdentity->Release();
    pPin->Release();
    EXPECT_EQ(References(m_pBase), 1u);
}

// Two test filters: their pins connect to each other, the input pin taking the passive side.
TEST(PinConnection, OutputToInputOfAnotherFilter) {
    CTestFilter* pUp = new CTestFilter;
    CTestFilter* pDown = new CTestFilter;
    IBaseFilter* pUpBase = pUp->NewReference();
    IBaseFilter* pDownBase = pDown->NewReference();
    CTestPin* pOut = pUp->AddPin(u"Output", PINDIR_OUTPUT);
    CTestPin* pIn = pDown->AddPin(u"Input", PINDIR_INPUT);
    // The input refuses tag 1 below, so the connection must come about on the second proposal, tag
    // 2.
    pOut->offered = {1, 2};
    pIn->acceptAnswers = {{1, S_FALSE}};

    // The passive side: its own checks.
    CMediaTypeRecord type;
    MakeType(&type, 2);
    EXPECT_EQ(pIn->ReceiveConnection(nullptr, &type), E_POINTER);
    EXPECT_EQ(pIn->ReceiveConnection(pOut, nullptr), E_POINTER);
    EXPECT_EQ(pIn->ReceiveConnection(pIn, &type), VFW_E_INVALID_DIRECTION);
    MakeType(&type, 1);
    EXPECT_EQ(pIn->ReceiveConnection(pOut, &type), VFW_E_TYPE_NOT_ACCEPTED);
    // A failing FinishConnection on the passive side must undo the attempt: the pin stays
    // unconnected and drops its reference on the other pin, so the upstream count is back at 1.
    pIn->finishResult = E_ABORT;
    MakeType(&type, 2);
    EXPECT_EQ(pIn->ReceiveConnection(pOut, &type), E_ABORT);
    EXPECT_FALSE(pIn->IsConnected());
    EXPECT_EQ(References(pUpBase), 1u);
    pIn->finishResult = S_OK;

    // Through the base procedure, as a derived pin's own Connect calls it.
    ASSERT_EQ(pOut->CPinBase::Connect(pIn, nullptr), S_OK);
    EXPECT_TRUE(pOut->IsConnected());
    EXPECT_TRUE(pIn->IsConnected());
    // Each connected pin holds a reference on the other, counted on the other's filter: the test's
    // 1 plus 1.
    EXPECT_EQ(References(pUpBase), 2u);
    EXPECT_EQ(References(pDownBase), 2u);
    AM_MEDIA_TYPE connected;
    pIn->ConnectionMediaType(&connected);
    EXPECT_EQ(SubtypeTag(connected.subtype), 2);
    EXPECT_EQ(pIn->ReceiveConnection(pOut, &type), VFW_E_ALREADY_CONNECTED);

    pDownBase->Pause();
    EXPECT_EQ(pIn->Disconnect(), VFW_E_NOT_STOPPED);
    pDownBase->Stop();
    // The output's Disconnect does not reach the input, so the second call still has work and
    // answers S_OK, not S_FALSE. Both are needed, as a pin left connected would keep the other
    // filter alive past its Release.
    EXPECT_EQ(pOut->Disconnect(), S_OK);
    EXPECT_EQ(pIn->Disconnect(), S_OK);
    EXPECT_EQ(pUpBase->Release(), 0u);
    EXPECT_EQ(pDownBase->Release(), 0u);
}

} // namespace
