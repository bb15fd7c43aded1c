// Playback on pages run as a user runs them: the built page host with the real SONAVEL.OCX
// registered into the test's own machine root. The demo page plays its recording back before
// saving it (and saves it when it cannot), every play method plays WAV, MP3 and plr files, and
// a page unloaded while playing ends cleanly, and a speaker failing mid-playback ends it once.
#include "HostProcess.h"

#include "control/SonavelIds.h"
#include "fixtures/Sound.h"
#include "support/FileSizeLimit.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using hosttest::HostResult;

const size_t kBuffer = 4000;
const char kDemoPage[] = SONAVEL_PAGES_DIR "/record.html";
const char kPlayed[] = "played.wav";

// The data chunk of a WAV file (empty when it has none).
std::string WaveData(const std::string& bytes) {
    return fixtures::ParseWav(bytes).pcm;
}

class PlaybackPage : public testsupport::TempRootTest {
protected:
    void TearDown() override {
        setenv("SONAVEL_WAVEIN", "none", 1);
        setenv("SONAVEL_WAVEOUT", "null", 1);
        unsetenv("SONAVEL_DEBUG");
        TempRootTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = RootPath(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path;
        return path;
    }
    // The speaker writes what it plays to played.wav, as fast as it renders.
    void UseFastFileOutput() {
        setenv("SONAVEL_WAVEOUT", ("file:" + RootPath(kPlayed) + ",fast").c_str(), 1);
    }
    std::string MakeMp3(const std::string& name, const fixtures::Samples& samples) {
        std::string wav = Write(name + ".source.wav", fixtures::WavBytes(samples));
        std::string path = RootPath(name);
        std::string command = "lame --quiet -b 32 '" + wav + "' '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    // What mpg123 decodes an MP3 to.
    std::string Decoded(const std::string& mp3) {
        std::string wav = RootPath("decoded.wav");
        std::string command = "mpg123 -q -w '" + wav + "' '" + mp3 + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return WaveData(testsupport::ReadFileBytes(wav));
    }
    std::string ControlPage(const std::string& script) {
        return Write("page.html", "<html><body>\n<object id=\"ctl\" classid=\"clsid:" +
                                      platform::GuidToString(CLSID_Sonavel) +
                                      "\"></object>\n<script>\n" + script +
                                      "\n</script>\n</body></html>\n");
    }
    HostResult Host(const std::string& page, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"--register", SONAVEL_OCX};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(page);
        return hosttest::RunHost(args, Root());
    }
    std::string Data(const std::string& name) const { return RootPath("drive_c/Pelorant/" + name); }
};

TEST_F(PlaybackPage, TheDemoPagePlaysTheRecordingBackBeforeItSavesIt) {
    fixtures::Samples speech =
        fixtures::Join({fixtures::Silence(2 * kBuffer), fixtures::Bursts(3 * kBuffer, 300, 200)});
    std::string microphone = Write("microphone.wav", fixtures::WavBytes(speech));
    setenv("SONAVEL_WAVEIN", ("file:" + microphone + ",fast").c_str(), 1);
    UseFastFileOutput();
    HostResult result = Host(kDemoPage);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string start = "sensitivity 3; speak now\nspeech recorded; playing it back\n"
                              "played back; saving it as C:/Pelorant/recordings/";
    ASSERT_EQ(result.out.compare(0, start.size(), start), 0) << result.out;
    const std::string stamp = result.out.substr(start.size(), 15);
    EXPECT_EQ(result.out.substr(start.size() + 15),
              ".mp3\nsaved C:/Pelorant/recordings/" + stamp + ".mp3\n");
    // What was played is the recording.
    std::string played = WaveData(testsupport::ReadFileBytes(RootPath(kPlayed)));
    EXPECT_FALSE(played.empty());
    EXPECT_TRUE(played == Decoded(Data("temp.mp3")));
}

TEST_F(PlaybackPage, TheDemoPageSavesARecordingThatCannotBePlayedBack) {
    fixtures::Samples speech =
        fixtures::Join({fixtures::Silence(2 * kBuffer), fixtures::Bursts(3 * kBuffer, 300, 200)});
    std::string microphone = Write("microphone.wav", fixtures::WavBytes(speech));
    setenv("SONAVEL_WAVEIN", ("file:" + microphone + ",fast").c_str(), 1);
    // A speaker whose file cannot be made: its folder is missing.
    setenv("SONAVEL_WAVEOUT", ("file:" + RootPath("missing/played.wav") + ",fast").c_str(), 1);
    HostResult result = Host(kDemoPage);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string start = "sensitivity 3; speak now\nspeech recorded; playing it back\n"
                              "the recording cannot be played back (see "
                              "C:/Pelorant/errorDebug.log); saving it as C:/Pelorant/recordings/";
    ASSERT_EQ(result.out.compare(0, start.size(), start), 0) << result.out;
    const std::string stamp = result.out.substr(start.size(), 15);
    EXPECT_EQ(result.out.substr(start.size() + 15),
              ".mp3\nsaved C:/Pelorant/recordings/" + stamp + ".mp3\n");
    EXPECT_EQ(testsupport::ReadFileBytes(Data("recordings/" + stamp + ".mp3")),
              testsupport::ReadFileBytes(Data("temp.mp3")));
    std::string log = testsupport::ReadFileBytes(Data("errorDebug.log"));
    EXPECT_NE(log.find("\tfailed to play file C:/Pelorant/temp.mp3\r\n"), std::string::npos) << log;
}

TEST_F(PlaybackPage, EveryPlayMethodPlaysWavMp3AndPlrFiles) {
    UseFastFileOutput();
    std::string wav = Write("tone.wav", fixtures::WavBytes(fixtures::Tone(4000, 440, 60)));
    std::string mp3 = MakeMp3("tone.mp3", fixtures::Tone(8000, 300, 70));
    std::string plr = RootPath("tone.plr");
    ASSERT_EQ(
        std::system(("'" + std::string(PLRTOOL_PROGRAM) + "' '" + mp3 + "' '" + plr + "'").c_str()),
        0);
    Write("drive_c/Pelorant/temp.mp3", testsupport::ReadFileBytes(mp3));
    HostResult result = Host(ControlPage(
        "var steps = [\n"
        "  function () { ctl.PlayWaveFile('" +
        wav +
        "', 'done'); },\n"
        "  function () { ctl.PlayWaveFileEx('" +
        mp3 +
        "', 'done', 'failed'); },\n"
        "  function () { ctl.PlayWaveFile('" +
        plr +
        "', 'done'); },\n"
        "  function () { ctl.PlayTempFile('done'); },\n"
        "  function () { ctl.PlayTempFileEx('done', 'failed'); },\n"
        "  function () { ctl.PlayWaveFileEx('x.ogg', 'done', 'failed'); }\n"
        "];\n"
        "var step = 0;\n"
        "function next() {\n"
        "  if (step == steps.length) { window.close(); return; }\n"
        "  steps[step++]();\n"
        "}\n"
        "function done() { alert('done ' + step + ', code ' + ctl.GetPlayErrorCode()); next(); }\n"
        "function failed() { alert('failed ' + step + ', code ' + ctl.GetPlayErrorCode()); next(); "
        "}\n"
        "next();\n"));
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "done 1, code 0\ndone 2, code 0\ndone 3, code 0\ndone 4, code 0\n"
                          "done 5, code 0\nfailed 6, code 1\n");
    // The last playback was temp.mp3.
    EXPECT_TRUE(WaveData(testsupport::ReadFileBytes(RootPath(kPlayed))) == Decoded(mp3));
}

TEST_F(PlaybackPage, APageUnloadedWhilePlayingStopsThePlaybackAndEnds) {
    // A minute of sound to the paced null output; the page closes a fifth of a second in.
    std::string wav = Write("long.wav", fixtures::WavBytes(fixtures::Tone(8000 * 60, 200, 40)));
    setenv("SONAVEL_DEBUG", "player", 1);
    HostResult result = Host(ControlPage("function done() { alert('done'); }\n"
                                         "ctl.PlayWaveFileEx('" +
                                         wav +
                                         "', 'done', 'done');\n"
                                         "alert('playing, code ' + ctl.GetPlayErrorCode());\n"
                                         "setTimeout(function () { window.close(); }, 200);\n"));
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    EXPECT_EQ(result.out, "playing, code 0\n");
    EXPECT_NE(result.err.find("player] stopped"), std::string::npos) << result.err;
}

// The speaker's file meets a full disk a fifth of the way into a long sound: the page is told
// once that the playback ended, and its next playback plays.
TEST_F(PlaybackPage, ASpeakerFailingMidPlaybackEndsItOnceAndThePageGoesOn) {
    UseFastFileOutput();
    std::string wav = Write("long.wav", fixtures::WavBytes(fixtures::Tone(8000 * 60, 200, 40)));
    fixtures::Samples tone = fixtures::Tone(4000, 440, 60);
    std::string shortWav = Write("tone.wav", fixtures::WavBytes(tone));
    std::string page = ControlPage(
        "var ended = 0;\n"
        "function done() {\n"
        "  alert('ended ' + ++ended + ', code ' + ctl.GetPlayErrorCode());\n"
        "  if (ended == 1) ctl.PlayWaveFile('" + shortWav + "', 'again');\n"
        "}\n"
        "function again() { alert('played again'); window.close(); }\n"
        "ctl.PlayWaveFile('" + wav + "', 'done');\n");
    setenv("SONAVEL_DEBUG", "audioout", 1);
    HostResult result;
    {
        FileSizeLimit full(100000);
        ASSERT_TRUE(full.Active());
        result = Host(page);
    }
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    // The page goes on from its completion function, which learns of the failure.
    EXPECT_EQ(result.out, "ended 1, code 1\nplayed again\n");
    std::string log = testsupport::ReadFileBytes(Data("errorDebug.log"));
    EXPECT_NE(log.find("\tfailed to play file " + wav + "\r\n"), std::string::npos) << log;
    const std::string failed = "renderer: the output failed";
    const size_t at = result.err.find(failed);
    EXPECT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(failed, at + 1), std::string::npos) << "only the first playback failed";
    EXPECT_TRUE(WaveData(testsupport::ReadFileBytes(RootPath(kPlayed))) ==
                std::string(tone.begin(), tone.end()));
}

} // namespace
