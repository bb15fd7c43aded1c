// The microphone's volume, set to two thirds when a control is made, on the mixers a machine
// may have: a microphone with a volume, one without, none at all, a volume that refuses the
// value, and no mixer.
#include "RecordingFixture.h"

#include "winmm/Mixer.h"

#include <gtest/gtest.h>

namespace recordingtest {
namespace {

const char kHeader[] = "mixer Test Card\n"
                       "destination Recording Control\n"
                       "  component DST_WAVEIN\n"
                       "  channels 2\n";
const char kLineIn[] = "source Line In\n"
                       "  component SRC_LINE\n"
                       "  channels 2\n"
                       "  control Line Volume\n"
                       "    type VOLUME\n"
                       "    range 0 65535\n"
                       "    values 100 200\n";

std::string Microphone(const std::string& controls) {
    return "source Microphone\n  component SRC_MICROPHONE\n  channels 2\n" + controls;
}

const char kMute[] = "  control Microphone Mute\n    type MUTE\n    range 0 1\n    values 1 1\n";

std::string Volume(const char* range) {
    return std::string("  control Microphone Volume\n    type VOLUME\n    range ") + range +
           "\n    values 7 9\n";
}

// The microphone volume's value on each of its two channels, read as any program reads it;
// empty when there is none.
std::vector<DWORD> ReadMicrophoneVolume(HMIXER mixer) {
    HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (mixerGetLineInfo(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE))
        return {};
    MIXERCONTROL control{};
    MIXERLINECONTROLS controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    if (mixerGetLineControls(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE))
        return {};
    MIXERCONTROLDETAILS_UNSIGNED values[2]{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = 2;
    details.cbDetails = sizeof values[0];
    details.paDetails = values;
    if (mixerGetControlDetails(object, &details,
                               MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE))
        return {};
    return {values[0].dwValue, values[1].dwValue};
}

std::vector<DWORD> MicrophoneVolume() {
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, 0, 0, 0, 0) != MMSYSERR_NOERROR)
        return {};
    std::vector<DWORD> values = ReadMicrophoneVolume(mixer);
    mixerClose(mixer);
    return values;
}

using MixerVolume = RecordingTest;

TEST_F(MixerVolume, AControlSetsTheMicrophoneToTwoThirdsOnEveryChannel) {
    std::string path = RootPath("mixer.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, kHeader + Microphone(kMute + Volume("0 65535")) +
                                                      kLineIn));
    winmmtest::ScopedEnv mixer("SONAVEL_MIXER", "file:" + path);
    ASSERT_EQ(MicrophoneVolume(), (std::vector<DWORD>{7, 9}));
    IDispatch* made = MakeControl();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MicrophoneVolume(), (std::vector<DWORD>{0xAAAA, 0xAAAA}));
    EXPECT_EQ(Ctrl(made)->m_mmResult, 0u);
    // Nothing else changes.
    std::string text = testsupport::ReadFileBytes(path);
    EXPECT_NE(text.find("    values 1 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    values 100 200\n"), std::string::npos) << text;
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(MixerVolume, MixersWithoutAMicrophoneVolumeToSetAreLeftAloneSilently) {
    struct Case {
        const char* what;
        std::string mixer; // empty: no mixer at all
        MMRESULT result;
    };
    const Case cases[] = {
        {"no mixer", "", MMSYSERR_BADDEVICEID},
        {"no microphone", kHeader + std::string(kLineIn), MIXERR_INVALLINE},
        {"a microphone without volume", kHeader + Microphone(kMute) + kLineIn, MIXERR_INVALCONTROL},
        {"a volume that refuses the value", kHeader + Microphone(Volume("0 100")),
         MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = RootPath("mixer.txt");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.mixer));
        winmmtest::ScopedEnv mixer("SONAVEL_MIXER", c.mixer.empty() ? "none" : "file:" + path);
        HRESULT made = E_FAIL;
        IDispatch* dispatch = Create(&made);
        EXPECT_EQ(made, S_OK);
        ASSERT_NE(dispatch, nullptr);
        EXPECT_EQ(Ctrl(dispatch)->m_mmResult, c.result);
        EXPECT_EQ(testsupport::ReadFileBytes(path), c.mixer);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace recordingtest
