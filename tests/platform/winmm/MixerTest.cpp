/*
 * Runs the mixer calls against small text files that describe a sound card, with SONAVEL_MIXER
 * naming the file to use. The fixture writes the file and sets the variable first, because
 * mixerOpen looks up its mixer through them. Tests then go from handle to line to control id, and
 * read or set values through that id. Results are checked both through the calls and in the file's
 * text, since a successful set is written back. The failure cases cover bad settings, bad
 * descriptions, bad arguments, a failed write and ALSA without a card.
 */
#include "AlsaConfig.h"
#include "WinmmTestSupport.h"
#include "winmm/Mixer.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/resource.h>

using namespace winmmtest;

namespace {

// Two spellings here matter to the tests: a single value on a two-channel line stands for both
// channels, and a control may leave out its type or range. The microphone is the second source, so
// its source index is 1, and its mute comes before its volume.
const char* kMixerFile = R"(# a sound card's mixer
mixer Test Card
destination Recording Control
  component DST_WAVEIN
  channels 2
  control Recording Volume
    type VOLUME
    values 1000
source Line In
  component SRC_LINE
  channels 2
  control Line Volume
    values 5 6
source Microphone
  component SRC_MICROPHONE
  channels 2
  control Microphone Mute
    type MUTE
    range 0 1
    values 0
  control Microphone Volume
    type VOLUME
    range 0 65535
    values 32768 16384
)";

// Each test works on a mixer file in its own temporary root. The setting lives as long as the
// fixture or until UseMixerFile replaces it.
class MixerTest : public testsupport::TempRootTest {
protected:
    // May be called repeatedly in one test. Assigning the new ScopedEnv directly would construct
    // it before destroying the old one, whose restoration would then overwrite the new setting.
    // Call it before mixerOpen.
    void UseMixerFile(const std::string& text) {
        m_path = RootPath("mixer.txt");
        ASSERT_TRUE(testsupport::WriteFileBytes(m_path, text));
        m_setting.reset(); // restores the setting before a new one is made
        m_setting = std::make_unique<ScopedEnv>("SONAVEL_MIXER", "file:" + m_path);
    }
    std::string MixerText() const { return testsupport::ReadFileBytes(m_path); }

    // The recorder's way to the microphone's volume: line by component type on the handle,
    // then the control by type with the handle passed and no object flag.
    MMRESULT FindMicrophoneVolume(HMIXER mixer, MIXERCONTROL& control) {
        MIXERLINE line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
        MMRESULT result = mixerGetLineInfo((HMIXEROBJ)mixer, &line,
                                           MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
        if (result != MMSYSERR_NOERROR)
            return result;
        MIXERLINECONTROLS controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        controls.cControls = 1;
        // The caller states the size of one array element, and cControls says how many there are;
        // here the array is a single control.
        controls.cbmxctrl = sizeof(MIXERCONTROL);
        controls.pamxctrl = &control;
        return mixerGetLineControls((HMIXEROBJ)mixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    }
    // Passes one value with cChannels 1, which sets all channels of the control alike, even on a
    // stereo line.
    static MMRESULT SetValue(HMIXER mixer, DWORD controlId, DWORD value) {
        MIXERCONTROLDETAILS_UNSIGNED detail{value};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = controlId;
        details.cChannels = 1;
        details.cbDetails = sizeof detail;
        details.paDetails = &detail;
        return mixerSetControlDetails((HMIXEROBJ)mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE);
    }
    // Returns one value per requested channel, or an empty vector when the call fails, so a
    // failure shows up as a mismatch in the comparison. Asking for fewer channels than the line
    // has gives the first ones.
    static std::vector<DWORD> GetValues(HMIXER mixer, DWORD controlId, DWORD channels) {
        std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels);
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = controlId;
        details.cChannels = channels;
        // This is the size of one channel's entry, not of the whole array.
        details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        details.paDetails = values.data();
        std::vector<DWORD> out;
        if (mixerGetControlDetails((HMIXEROBJ)mixer, &details,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) == 0)
            for (auto& v : values)
                out.push_back(v.dwValue);
        return out;
    }

    std::string m_path;
    std::unique_ptr<ScopedEnv> m_setting;
};

TEST_F(MixerTest, MicrophoneVolumeIsSetOnEveryChannelAndWrittenToTheFile) {
    UseMixerFile(kMixerFile);
    HMIXER mixer = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    MIXERCONTROL control{};
    ASSERT_EQ(MMSYSERR_NOERROR, FindMicrophoneVolume(mixer, control));
    EXPECT_EQ(sizeof(MIXERCONTROL), control.cbStruct);
    EXPECT_EQ((DWORD)MIXERCONTROL_CONTROLTYPE_VOLUME, control.dwControlType);
    EXPECT_STREQ("Microphone Volume", control.szName);
    // The short name holds 16 characters including the terminator, so the 17-letter name is cut
    // after 15.
    EXPECT_STREQ("Microphone Volu", control.szShortName);
    EXPECT_EQ(0u, control.Bounds.dwMinimum);
    EXPECT_EQ(65535u, control.Bounds.dwMaximum);
    EXPECT_EQ((std::vector<DWORD>{32768, 16384}), GetValues(mixer, control.dwControlID, 2));

    ASSERT_EQ(MMSYSERR_NOERROR, SetValue(mixer, control.dwControlID, 0xAAAA));
    // 0xAAAA is 43690, and both channels take it although they started out different.
    EXPECT_EQ((std::vector<DWORD>{43690, 43690}), GetValues(mixer, control.dwControlID, 2));
    std::string text = MixerText();
    EXPECT_NE(std::string::npos,
              text.find("control Microphone Volume\n    type VOLUME\n    range 0 65535\n"
                        "    values 43690 43690\n"))
        << text;
    // The other controls are written back as they were.
    EXPECT_NE(std::string::npos, text.find("    values 5 6\n")) << text;
    // The file gave a single 1000 for this two-channel control; it was spread over both channels
    // on reading, so it is written back twice.
    EXPECT_NE(std::string::npos, text.find("    values 1000 1000\n")) << text;
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));

    // A mixer opened afterwards reads what was written.
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, FindMicrophoneVolume(mixer, control));
    EXPECT_EQ((std::vector<DWORD>{43690, 43690}), GetValues(mixer, control.dwControlID, 2));
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));
    // The handle was closed just above, so a second close must be refused.
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, mixerClose(mixer));
}

// Looks up the same microphone line by component type and by source index, then its controls as a
// whole and by id, and checks that the answers agree.
TEST_F(MixerTest, LinesDescribeTheirPlaceAndControls) {
    UseMixerFile(kMixerFile);
    HMIXER mixer = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineInfo((HMIXEROBJ)mixer, &line,
                               MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE));
    EXPECT_EQ(sizeof line, line.cbStruct);
    EXPECT_EQ(0u, line.dwDestination);
    // Sources count from 0 in file order: Line In is 0, Microphone is 1.
    EXPECT_EQ(1u, line.dwSource);
    EXPECT_EQ((DWORD)(MIXERLINE_LINEF_ACTIVE | MIXERLINE_LINEF_SOURCE), line.fdwLine);
    EXPECT_EQ(2u, line.cChannels);
    EXPECT_EQ(2u, line.cControls);
    EXPECT_STREQ("Microphone", line.szName);
    EXPECT_STREQ("Test Card", line.Target.szPname);

    // The zeroed structure asks for destination 0, whose two connections are the two sources of
    // the file.
    MIXERLINE byDestination{};
    byDestination.cbStruct = sizeof byDestination;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineInfo((HMIXEROBJ)mixer, &byDestination,
                               MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION));
    EXPECT_EQ((DWORD)MIXERLINE_COMPONENTTYPE_DST_WAVEIN, byDestination.dwComponentType);
    EXPECT_EQ(2u, byDestination.cConnections);
    EXPECT_EQ((DWORD)MIXERLINE_TARGETTYPE_WAVEIN, byDestination.Target.dwType);

    MIXERLINE bySource{};
    bySource.cbStruct = sizeof bySource;
    bySource.dwSource = 1;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerGetLineInfo((HMIXEROBJ)mixer, &bySource,
                                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE));
    EXPECT_EQ(line.dwLineID, bySource.dwLineID);

    // All controls of the line, in file order.
    MIXERCONTROL all[2] = {};
    // Two elements match the cControls of 2 that the line reported above.
    MIXERLINECONTROLS controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.cControls = 2;
    controls.cbmxctrl = sizeof(MIXERCONTROL);
    controls.pamxctrl = all;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineControls((HMIXEROBJ)mixer, &controls,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL));
    EXPECT_EQ((DWORD)MIXERCONTROL_CONTROLTYPE_MUTE, all[0].dwControlType);
    EXPECT_EQ(1u, all[0].Bounds.dwMaximum);
    EXPECT_EQ((DWORD)MIXERCONTROL_CONTROLTYPE_VOLUME, all[1].dwControlType);

    // One by id tells the line it is on.
    MIXERCONTROL one{};
    // The control id shares its storage with the control type, so it is set only now, for the
    // lookup by id.
    controls.dwControlID = all[1].dwControlID;
    // No line has this id. The call must ignore it on input and replace it with the line that owns
    // the control.
    controls.dwLineID = 999;
    controls.cControls = 1;
    controls.pamxctrl = &one;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineControls((HMIXEROBJ)mixer, &controls,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYID));
    EXPECT_EQ(line.dwLineID, controls.dwLineID);
    EXPECT_STREQ("Microphone Volume", one.szName);

    // Device 0 can be named without a handle.
    MIXERLINE byDevice{};
    byDevice.cbStruct = sizeof byDevice;
    byDevice.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineInfo((HMIXEROBJ)0, &byDevice,
                               MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE));
    EXPECT_STREQ("Line In", byDevice.szName);
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));
}

// Each description is valid enough to open, even one without any line; the lack is reported only
// when the line or control is looked up. The mute case proves that a control of another type is
// not taken for a volume.
TEST_F(MixerTest, AMicrophoneWithoutVolumeOrNoMicrophoneIsReported) {
    struct Case {
        const char* what;
        const char* text;
        MMRESULT result;
    } cases[] = {
        {"no volume control",
         "destination Rec\n  component DST_WAVEIN\nsource Mic\n  component SRC_MICROPHONE\n"
         "  control Mute\n    type MUTE\n    range 0 1\n",
         MIXERR_INVALCONTROL},
        {"no control at all", "destination Rec\nsource Mic\n  component SRC_MICROPHONE\n",
         MIXERR_INVALCONTROL},
        {"no microphone", "destination Rec\nsource Line\n  component SRC_LINE\n  control Vol\n",
         MIXERR_INVALLINE},
        {"no lines", "mixer Empty\n", MIXERR_INVALLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMixerFile(c.text);
        HMIXER mixer = nullptr;
        ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
        MIXERCONTROL control{};
        EXPECT_EQ(c.result, FindMicrophoneVolume(mixer, control));
        EXPECT_EQ(c.text, MixerText()); // nothing was written
        EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));
    }
}

// A disabled mixer, a missing file and an unknown setting all count as no device, so the device
// count is 0 as well.
TEST_F(MixerTest, WithoutAMixerOpenFails) {
    struct Case {
        const char* setting;
        MMRESULT result;
    } cases[] = {
        {"none", MMSYSERR_BADDEVICEID},
        {"file:/nonexistent/mixer.txt", MMSYSERR_BADDEVICEID},
        {"wishful", MMSYSERR_BADDEVICEID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ScopedEnv env("SONAVEL_MIXER", c.setting);
        // A marker value that no open has returned, to show that a failed open leaves the caller's
        // handle untouched.
        HMIXER mixer = (HMIXER)0x1;
        EXPECT_EQ(c.result, mixerOpen(&mixer, 0, 0, 0, 0));
        EXPECT_EQ((HMIXER)0x1, mixer);
        EXPECT_EQ(0u, mixerGetNumDevs());
    }
    UseMixerFile(kMixerFile);
    HMIXER mixer = nullptr;
    // With one mixer present, 0 is its only device number, so 1 is already out of range.
    EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID, mixerOpen(&mixer, 1, 0, 0, 0));
    EXPECT_EQ(1u, mixerGetNumDevs());
}

// These files exist and can be read, so the result is MMSYSERR_ERROR rather than the
// MMSYSERR_BADDEVICEID of a missing file. The fifth text gives two values for three channels: a
// list must hold one value or one per channel.
TEST_F(MixerTest, AFileThatDescribesNoMixerDoesNotOpen) {
    const char* texts[] = {
        "source Mic\n",                                       // a source without destination
        "destination Rec\n  channels 0\n",                    // no channels
        "destination Rec\n  component SPEAKERBOX\n",          // unknown component
        "destination Rec\n  control Vol\n    values 70000\n", // outside the range
        "destination Rec\n  channels 3\n  control Vol\n    values 1 2\n",
        "destination Rec\n  range 0 10\n", // a control attribute on a line
        "colour blue\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        UseMixerFile(text);
        HMIXER mixer = nullptr;
        EXPECT_EQ((MMRESULT)MMSYSERR_ERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    }
}

TEST_F(MixerTest, ValuesAreCheckedAndMayDifferPerChannel) {
    UseMixerFile(kMixerFile);
    HMIXER mixer = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    MIXERCONTROL control{};
    ASSERT_EQ(MMSYSERR_NOERROR, FindMicrophoneVolume(mixer, control));

    // Two channels with two entries set each channel separately, in contrast to SetValue, which
    // passes one for all.
    MIXERCONTROLDETAILS_UNSIGNED pair[2] = {{100}, {200}};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = 2;
    details.cbDetails = sizeof pair[0];
    details.paDetails = pair;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerSetControlDetails((HMIXEROBJ)mixer, &details, 0));
    EXPECT_EQ((std::vector<DWORD>{100, 200}), GetValues(mixer, control.dwControlID, 2));
    EXPECT_EQ((std::vector<DWORD>{100}), GetValues(mixer, control.dwControlID, 1));
    // Taken after the pair is stored, so the difference checked further down cannot come from that
    // change.
    std::string before = MixerText();

    struct Case {
        const char* what;
        DWORD id;
        DWORD channels;
        DWORD size;
        MMRESULT result;
    } cases[] = {
        {"unknown control", 77, 1, 4, MIXERR_INVALCONTROL},
        {"three channels", control.dwControlID, 3, 4, MMSYSERR_INVALPARAM},
        {"short details", control.dwControlID, 1, 2, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three entries, so that the three-channel case is refused for its count and still points
        // at enough memory.
        MIXERCONTROLDETAILS_UNSIGNED values[3] = {{1}, {2}, {3}};
        // Starts from arguments that have just succeeded, so that each case is refused for the
        // field it alters.
        MIXERCONTROLDETAILS bad = details;
        bad.dwControlID = c.id;
        bad.cChannels = c.channels;
        bad.cbDetails = c.size;
        bad.paDetails = values;
        EXPECT_EQ(c.result, mixerSetControlDetails((HMIXEROBJ)mixer, &bad, 0));
    }
    // The mute control's range is 0..1.
    MIXERLINECONTROLS controls{};
    MIXERCONTROL mute{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = 2;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof mute;
    controls.pamxctrl = &mute;
    ASSERT_EQ(MMSYSERR_NOERROR,
              mixerGetLineControls((HMIXEROBJ)mixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE));
    // 2 lies just above the mute's range of 0..1 and is refused, not clamped; 1 is accepted below.
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM, SetValue(mixer, mute.dwControlID, 2));
    EXPECT_EQ(MMSYSERR_NOERROR, SetValue(mixer, mute.dwControlID, 1));
    EXPECT_NE(before, MixerText());

    MIXERCONTROLDETAILS small = details;
    // 8 bytes is too small for the structure, so the call must refuse it by its stated size.
    small.cbStruct = 8;
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM, mixerSetControlDetails((HMIXEROBJ)mixer, &small, 0));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE,
              mixerSetControlDetails((HMIXEROBJ)0x12, &details, MIXER_OBJECTF_HMIXER));
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));
}

// Makes the write fail through a file size limit, then checks that the handle's values and the
// file both stay as they were.
TEST_F(MixerTest, AValueThatCannotBeWrittenIsNotTaken) {
    UseMixerFile(kMixerFile);
    HMIXER mixer = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&mixer, 0, 0, 0, 0));
    MIXERCONTROL control{};
    ASSERT_EQ(MMSYSERR_NOERROR, FindMicrophoneVolume(mixer, control));

    struct sigaction ignore {
    }, previous{};
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The mixer text is far longer than 64 bytes, so it cannot be written whole. Only the soft
    // limit is lowered, since an unprivileged process could not raise the hard one again.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    MMRESULT result = SetValue(mixer, control.dwControlID, 0xAAAA);
    // The limit covers every file this process writes, so it is lifted before the signal's default
    // returns and before any check may print.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ((MMRESULT)MMSYSERR_ERROR, result);
    EXPECT_EQ((std::vector<DWORD>{32768, 16384}), GetValues(mixer, control.dwControlID, 2));
    // The old text must survive complete, so a failed write may not leave the file truncated or
    // half replaced.
    EXPECT_EQ(kMixerFile, MixerText());
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(mixer));
}

// Reading these would not end normally: opening a FIFO waits for a writer, and /dev/zero has no
// end. The refusal must therefore come from the kind of file, before any content is read.
TEST_F(MixerTest, AMixerFileThatIsNoOrdinaryFileIsRefusedAtOnce) {
    ASSERT_EQ(0, mkfifo(RootPath("fifo-mixer").c_str(), 0644));
    ASSERT_EQ(0, mkdir(RootPath("folder-mixer").c_str(), 0755));
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {RootPath("fifo-mixer"), "a FIFO"},
        {"/dev/zero", "a device"},
        {RootPath("folder-mixer"), "a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ScopedEnv env("SONAVEL_MIXER", "file:" + c.path);
        HMIXER mixer = nullptr;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID, mixerOpen(&mixer, 0, 0, 0, 0));
        // The message names the path and the kind of file, as the result code alone is the same as
        // for a missing mixer.
        EXPECT_EQ("sonavel: mixer file " + c.path + ": not an ordinary file (" + c.kind + ")\n",
                  ::testing::internal::GetCapturedStderr());
    }
}

TEST_F(MixerTest, AlsaWithoutACardHasNoMixer) {
    // This configuration defines a PCM but no control device, so a mixer has nothing to open,
    // whatever cards the machine has. Both objects must outlive the mixer calls, as they hold the
    // environment settings.
    AlsaConfig config(Root(), "pcm.sonavel_null { type null }\n");
    ScopedEnv env("SONAVEL_MIXER", "alsa");
    HMIXER mixer = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID, mixerOpen(&mixer, 0, 0, 0, 0));
    EXPECT_EQ(0u, mixerGetNumDevs());
    // The failure is the result code; libasound's own complaints do not reach the user.
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

} // namespace
