// The capture engine when the device itself fails: a reset that fails, a microphone that dies
// in the middle of a capture. The control's buffers live inside it, so nothing of the device
// may hold them once it has let them go.
#include "RecordingFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace recordingtest {
namespace {

using Calls_ = std::vector<WaveInCall>;
const WaveInCall Reset = WaveInCall::Reset, Close = WaveInCall::Close;

class DeviceFault : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
    }
    Calls_ CallsSince(size_t before) const {
        Calls_ calls = script->Calls();
        return Calls_(calls.begin() + static_cast<long>(before), calls.end());
    }
};

TEST_F(DeviceFault, AResetFailingTwiceLeavesTheDeviceNoBufferOfTheDestroyedControl) {
    IDispatch* owned = MakeOwnedControl();
    ASSERT_NE(owned, nullptr);
    CSonavelCtrl* state = Ctrl(owned);
    ASSERT_EQ(Call(owned, u"CompelWaveIn", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
              S_OK);
    Feed(QuietBuffer(), kBuffer, state);
    script->FailCall(Reset, MMSYSERR_ERROR, 1);
    script->FailCall(Reset, MMSYSERR_ERROR, 2);
    ASSERT_EQ(Call(owned, u"StopRecordDoNothing"), S_OK);
    EXPECT_NE(state->m_hWaveIn, nullptr) << "a failed reset leaves the device open";

    // The destruction's reset fails again; the device gave the buffers back all the same, so
    // it can be closed before the buffers go.
    size_t before = script->Calls().size();
    Destroy(owned);
    EXPECT_EQ(CallsSince(before), Calls_({Reset, Close}));

    // The microphone delivers: no device is left to write into the freed buffers.
    script->Fill(LoudBuffer());
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(script->PendingSteps(), 1u);
}

} // namespace
} // namespace recordingtest
