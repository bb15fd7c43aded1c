// Pages run as a user runs them: the built page host with the real SONAVEL.OCX, registered into
// the test's own machine root, and microphones that play WAV files made from the sound
// fixtures. The demo page, recordings that save themselves or start again from their own
// callback, callback names the page does not define, callbacks declared with parameters, a
// failing method seen by the script, unloading from a timer or by the time-out, and a control
// whose class cannot be created.
#include "HostProcess.h"

#include "control/SonavelIds.h"
#include "fixtures/Sound.h"
#include "support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using fixtures::Join;
using fixtures::Samples;
using fixtures::Silence;
using hosttest::HostResult;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const size_t kBuffer = 4000; // one capture buffer: 0.5 s of 8 kHz 8-bit mono
const size_t kWavHeader = 46;

// Two quiet buffers, three of speech-like bursts, then the microphone's silence: a recording
// keeps buffers 2 to 7, the speech and the three quiet buffers after it.
Samples SpeechThenSilence() {
    return Join({Silence(2 * kBuffer), fixtures::Bursts(3 * kBuffer, 300, 200)});
}
const size_t kSpeechBuffersKept = 6;

// An MPEG audio stream walked frame by frame (layer III, after an ID3v2 tag and up to an ID3v1
// tag): whether it holds frames to its last byte, their bit rates and the seconds they play.
struct MpegStream {
    bool valid = false;
    std::vector<int> kbps;
    double seconds = 0;
};

MpegStream WalkMpeg(const std::string& bytes) {
    static const int kMpeg1Rates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                      112, 128, 160, 192, 224, 256, 320};
    static const int kLowRates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kSampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    MpegStream stream;
    size_t at = 0;
    size_t end = bytes.size();
    if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() >= 10) {
        size_t tag = 0;
        for (int i = 6; i < 10; ++i)
            tag = (tag << 7) | (static_cast<uint8_t>(bytes[i]) & 0x7F);
        at = 10 + tag;
    }
    if (end >= 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    while (at < end) {
        if (at + 4 > end)
            return stream;
        auto b1 = static_cast<uint8_t>(bytes[at]), b2 = static_cast<uint8_t>(bytes[at + 1]),
             b3 = static_cast<uint8_t>(bytes[at + 2]);
        int version = (b2 >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
        int layer = (b2 >> 1) & 3;   // 1: layer III
        int rateIndex = b3 >> 4;
        int sampleIndex = (b3 >> 2) & 3;
        if (b1 != 0xFF || (b2 & 0xE0) != 0xE0 || layer != 1 || version == 1 || rateIndex == 0 ||
            rateIndex == 15 || sampleIndex == 3)
            return stream;
        int kbps = version == 3 ? kMpeg1Rates[rateIndex] : kLowRates[rateIndex];
        int sampleRate = kSampleRates[version][sampleIndex];
        int samplesPerFrame = version == 3 ? 1152 : 576;
        size_t frame =
            static_cast<size_t>(samplesPerFrame / 8 * 1000 * kbps / sampleRate) + ((b3 >> 1) & 1);
        stream.kbps.push_back(kbps);
        stream.seconds += static_cast<double>(samplesPerFrame) / sampleRate;
        at += frame;
    }
    stream.valid = at == end && !stream.kbps.empty();
    return stream;
}

// Checks that an MP3 file the control made is a 32 kbit/s stream of about `seconds`.
void ExpectRecordingMp3(const std::string& path, double seconds) {
    MpegStream stream = WalkMpeg(testsupport::ReadFileBytes(path));
    ASSERT_TRUE(stream.valid) << path << " is not an MPEG audio stream";
    EXPECT_THAT(stream.kbps, ::testing::Each(32)) << path;
    // The encoder adds its own frame of information and some padding.
    EXPECT_NEAR(stream.seconds, seconds, 0.35) << path;
}

// The local time as the demo page writes it in names (YYYYMMDD-HHMMSS).
std::string LocalStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Waits (polling, at most 30 s) until the path exists.
bool WaitForPath(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

#define EXPECT_CLOSED_NORMALLY(result)                                                             \
    do {                                                                                           \
        EXPECT_TRUE((result).exited) << (result).err;                                              \
        EXPECT_EQ((result).exitCode, 0) << (result).err;                                           \
    } while (0)

class RealModulePage : public testsupport::TempRootTest {
protected:
    void TearDown() override {
        setenv("SONAVEL_WAVEIN", "none", 1);
        TempRootTest::TearDown();
    }

    // Writes a file under the machine root and returns its path.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = RootPath(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFileBytes(path, text)) << path;
        return path;
    }
    // The microphone from now on plays `sound` and then silence: each buffer at once when
    // `fast`, else in real time.
    void UseMicrophone(const Samples& sound, bool fast = true) {
        std::string wav = Write("microphone.wav", fixtures::WavBytes(sound));
        setenv("SONAVEL_WAVEIN", ("file:" + wav + (fast ? ",fast" : "")).c_str(), 1);
    }
    // A page holding the control as "ctl" and then the given script.
    std::string ControlPage(const std::string& script) {
        return Write("page.html", "<html><body>\n<object id=\"ctl\" classid=\"clsid:" +
                                      platform::GuidToString(CLSID_Sonavel) +
                                      "\"></object>\n<script>\n" + script +
                                      "\n</script>\n</body></html>\n");
    }
    // Runs the host on `page`, registering SONAVEL.OCX first.
    HostResult Host(const std::string& page, const std::vector<std::string>& options = {},
                    const std::function<void(pid_t, const std::string&)>& whileRunning = nullptr) {
        std::vector<std::string> args = {"--register", SONAVEL_OCX};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(page);
        return hosttest::RunHost(args, Root(), whileRunning);
    }
    // The Linux path of a file of the base data directory "C:/Pelorant".
    std::string Data(const std::string& name) const { return RootPath("drive_c/Pelorant/" + name); }
    std::string ReadData(const std::string& name) const {
        return testsupport::ReadFileBytes(Data(name));
    }
    // Checks temp.wav's size: the control's header and `buffers` whole capture buffers.
    void ExpectTempWavOf(size_t buffers) const {
        EXPECT_EQ(ReadData("temp.wav").size(), kWavHeader + kBuffer * buffers);
    }
};

const char kDemoPage[] = SONAVEL_PAGES_DIR "/record.html";

TEST_F(RealModulePage, DemoPageSavesSpeechUnderItsTimeAndReportsSilence) {
    struct Case {
        const char* what;
        Samples sound;
        bool speech;
    };
    const Case cases[] = {
        {"speech then silence", SpeechThenSilence(), true},
        {"silence only", Silence(kBuffer), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(RootPath("drive_c"));
        UseMicrophone(c.sound);
        const std::string before = LocalStamp();
        HostResult result = Host(kDemoPage);
        const std::string after = LocalStamp();
        EXPECT_CLOSED_NORMALLY(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadData("volumSet"), "3\r\n");

        const std::string prompt = "sensitivity 3; speak now\n";
        if (!c.speech) {
            EXPECT_EQ(result.out, prompt + "nothing was said; nothing saved\n");
            for (const char* name : {"temp.wav", "temp.mp3", "recordings"})
                EXPECT_FALSE(fs::exists(Data(name))) << name;
            continue;
        }
        // The recording is played back (to the null output here) before it is saved.
        const std::string saving = "speech recorded; playing it back\n"
                                   "played back; saving it as C:/Pelorant/recordings/";
        ASSERT_EQ(result.out.compare(0, prompt.size() + saving.size(), prompt + saving), 0)
            << result.out;
        const std::string stamp = result.out.substr(prompt.size() + saving.size(), 15);
        EXPECT_EQ(result.out, prompt + saving + stamp + ".mp3\nsaved C:/Pelorant/recordings/" +
                                  stamp + ".mp3\n");
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);

        ExpectTempWavOf(kSpeechBuffersKept);
        ExpectRecordingMp3(Data("temp.mp3"), kSpeechBuffersKept * 0.5);
        std::vector<std::string> saved;
        for (const fs::directory_entry& entry : fs::directory_iterator(Data("recordings")))
            saved.push_back(entry.path().filename().string());
        EXPECT_EQ(saved, std::vector<std::string>{stamp + ".mp3"});
        EXPECT_EQ(ReadData("recordings/" + stamp + ".mp3"), ReadData("temp.mp3"));
    }
}

// The demo page's flow as a GB2312 page of the old style wrote it, all in VBScript: the
// control's callbacks are Subs named in another case, and each calls the control again.
TEST_F(RealModulePage, VbScriptPageRecordsPlaysBackAndSavesThroughItsSubs) {
    UseMicrophone(SpeechThenSilence());
    // "灵敏度" (sensitivity) and "已保存" (saved) in GB2312.
    const std::string sensitivity = "\xC1\xE9\xC3\xF4\xB6\xC8";
    const std::string saved = "\xD2\xD1\xB1\xA3\xB4\xE6";
    const std::string page = Write(
        "vb.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n"
        "<script language=\"VBScript\">\n"
        "Option Explicit\n"
        "Sub Window_OnLoad\n"
        "  Sonavel.setrecordvalve 3\n"
        "  MsgBox \"" + sensitivity + " \" & SONAVEL.GetRecordValve\n"
        "  sonavel.RecordToTempFile \"OnNothingSaid\", \"ONSPEECHSAVED\"\n"
        "End Sub\n"
        "Sub OnNothingSaid\n"
        "  MsgBox \"nothing\"\n"
        "  Window.Close\n"
        "End Sub\n"
        "Sub OnSpeechSaved\n"
        "  MsgBox \"speech\"\n"
        "  sonavel.PlayTempFileEx \"onplayedback\", \"onplaybackfailed\"\n"
        "End Sub\n"
        "Sub OnPlayedBack\n"
        "  Sonavel.RenameTempFile \"C:/Pelorant/recordings/vb.mp3\"\n"
        "  MsgBox \"" + saved + "\"\n"
        "  Window.Close\n"
        "End Sub\n"
        "Sub OnPlaybackFailed\n"
        "  MsgBox \"playback failed\"\n"
        "  Window.Close\n"
        "End Sub\n"
        "</script></head><body>\n"
        "<object id=\"sonavel\" classid=\"clsid:" + platform::GuidToString(CLSID_Sonavel) +
            "\"></object>\n"
        "</body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\xE7\x81\xB5\xE6\x95\x8F\xE5\xBA\xA6 3\nspeech\n"
                          "\xE5\xB7\xB2\xE4\xBF\x9D\xE5\xAD\x98\n");
    ExpectTempWavOf(kSpeechBuffersKept);
    EXPECT_EQ(ReadData("recordings/vb.mp3"), ReadData("temp.mp3"));
}

// A page of the old browser's idioms with the real control: an event script for the window's
// load, written before the control, waits for readyState 4 and sets the sensitivity through
// X.object; a handler attached to unload reads window.event and the control once more.
TEST_F(RealModulePage, LegacyPageWaitsForReadyStateAndCallsTheControlThroughItsObject) {
    const std::string page = Write(
        "legacy.html",
        "<html><head>\n"
        "<script for=\"window\" event=\"onload\" language=\"VBScript\">\n"
        "If Sonavel.readyState = 4 Then\n"
        "  Sonavel.Object.SetRecordValve 2\n"
        "  MsgBox \"ready \" & Sonavel.object.GetRecordValve() & \" \" & Sonavel.classid\n"
        "End If\n"
        "setTimeout \"window.close\", 1, \"VBScript\"\n"
        "</script>\n"
        "<script>\n"
        "window.attachEvent('onunload', function () {\n"
        "  alert(window.event.type + ' ' + sonavel.object.GetRecordValve());\n"
        "});\n"
        "</script>\n"
        "</head><body>\n"
        "<object id=\"sonavel\" classid=\"clsid:" + platform::GuidToString(CLSID_Sonavel) +
            "\"></object>\n"
        "</body></html>\n");
    HostResult result = Host(page);
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "ready 2 clsid:" + platform::GuidToString(CLSID_Sonavel) + "\nunload 2\n");
}

TEST_F(RealModulePage, DemoPageSaysSoWhenTheControlCannotBeCreated) {
    struct Case {
        const char* what;
        bool registerMovedCopy; // register a copy of the module, then remove the copy
        const char* error;
    };
    const Case cases[] = {
        {"class not registered", false, "REGDB_E_CLASSNOTREG (0x80040154)"},
        {"registered module removed", true, "CO_E_DLLNOTFOUND (0x800401F8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.registerMovedCopy) {
            const std::string copy = RootPath("moved/SONAVEL.OCX");
            fs::create_directories(RootPath("moved"));
            fs::copy_file(SONAVEL_OCX, copy);
            HostResult registering = hosttest::RunHost(
                {"--register", copy, Write("close.html", "<script>window.close();</script>")},
                Root());
            ASSERT_EQ(registering.exitCode, 0) << registering.err;
            fs::remove(copy);
        }
        HostResult result = hosttest::RunHost({kDemoPage}, Root());
        EXPECT_CLOSED_NORMALLY(result);
        EXPECT_EQ(result.out, "the Sonavel control cannot be created; is it registered? "
                              "(build/bin/regsvr build/bin/SONAVEL.OCX)\n");
        // The page writes the class identifier without braces.
        const std::string clsid = platform::GuidToString(CLSID_Sonavel).substr(1, 36);
        EXPECT_EQ(result.err,
                  "[Object] sonavel: cannot create \"clsid:" + clsid + "\": " + c.error + "\n");
        EXPECT_FALSE(fs::exists(Data("volumSet")));
    }
}

TEST_F(RealModulePage, RecordingStartedAgainFromItsCompletionCallbackIsSavedToo) {
    UseMicrophone(SpeechThenSilence());
    HostResult result = Host(ControlPage("var takes = 0;\n"
                                         "function nothingSaid() {\n"
                                         "  alert('nothing said after take ' + takes);\n"
                                         "  window.close();\n"
                                         "}\n"
                                         "function saved() {\n"
                                         "  takes++;\n"
                                         "  ctl.RenameTempFile('D:/kept/take' + takes + '.mp3');\n"
                                         "  alert('saved take ' + takes);\n"
                                         "  if (takes == 2) window.close();\n"
                                         "  else ctl.RecordToTempFile('nothingSaid', 'saved');\n"
                                         "  alert('callback ' + takes + ' returns');\n"
                                         "}\n"
                                         "ctl.RecordToTempFile('nothingSaid', 'saved');\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "saved take 1\ncallback 1 returns\nsaved take 2\ncallback 2 returns\n");
    EXPECT_EQ(result.err, "");
    // The second capture heard the microphone from its start again, as the first did.
    ExpectTempWavOf(kSpeechBuffersKept);
    const std::string first = RootPath("drive_d/kept/take1.mp3");
    const std::string second = RootPath("drive_d/kept/take2.mp3");
    ExpectRecordingMp3(first, kSpeechBuffersKept * 0.5);
    EXPECT_EQ(testsupport::ReadFileBytes(second), testsupport::ReadFileBytes(first));
    EXPECT_EQ(testsupport::ReadFileBytes(second), ReadData("temp.mp3"));
}

TEST_F(RealModulePage, CompletionCallbackNameThePageDoesNotDefineCallsNothing) {
    // The page defines saved() and nothingSaid(); the recording ends after speech, so the
    // name given second is looked up. Once the conversion has begun the callback is sure to
    // come before the unload a signal asks for. Other names the script does not know (empty,
    // longer) are looked up the same way; PageCallback's table covers them without a host.
    struct Case {
        const char* name;
        bool defined;
    };
    const Case cases[] = {{"saved", true}, {"Saved", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "'");
        fs::remove_all(RootPath("drive_c"));
        UseMicrophone(SpeechThenSilence());
        std::string page = ControlPage("function saved() { alert('saved'); window.close(); }\n"
                                       "function nothingSaid() { alert('nothing said'); }\n"
                                       "ctl.RecordToTempFile('nothingSaid', '" +
                                       std::string(c.name) + "');\n");
        bool converting = false;
        HostResult result = Host(page, {}, [&](pid_t pid, const std::string&) {
            converting = WaitForPath(Data("temp.mp3"));
            if (!c.defined)
                kill(pid, SIGTERM);
        });
        EXPECT_TRUE(converting);
        EXPECT_TRUE(result.exited) << result.err;
        if (c.defined) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, "saved\n");
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "[Host] SIGTERM: unloading the page\n");
        }
        ExpectTempWavOf(kSpeechBuffersKept);
    }
}

TEST_F(RealModulePage, CallbackDeclaredWithParametersIsCalledWithNone) {
    UseMicrophone(Silence(kBuffer));
    HostResult result =
        Host(ControlPage("function nothingSaid(reason, code) {\n"
                         "  alert(typeof reason + ' ' + typeof code + ' ' + arguments.length);\n"
                         "  window.close();\n"
                         "}\n"
                         "ctl.RecordToTempFile('nothingSaid', 'saved');\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "undefined undefined 0\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(RealModulePage, FailingMethodBecomesScriptExceptionNamingItAndTheFault) {
    // Once the page is ready the test puts a directory in volumSet's place; the page reads
    // the sensitivity (which never writes volumSet) until that fails, then tries to set it.
    const std::string page =
        ControlPage("function describe(call) {\n"
                    "  try { call(); return 'no error'; }\n"
                    "  catch (e) { return (e instanceof Error) + ' ' + e.message; }\n"
                    "}\n"
                    "ctl.SetRecordValve(5);\n"
                    "alert('ready');\n"
                    "var poll = setInterval(function () {\n"
                    "  var read = describe(function () { ctl.GetRecordValve(); });\n"
                    "  if (read == 'no error') return;\n"
                    "  clearInterval(poll);\n"
                    "  alert(read);\n"
                    "  alert(describe(function () { ctl.SetRecordValve(2); }));\n"
                    "  alert('play error code ' + ctl.GetPlayErrorCode());\n"
                    "  window.close();\n"
                    "}, 5);\n");
    bool ready = false;
    HostResult result = Host(page, {}, [&](pid_t, const std::string& out) {
        ready = hosttest::WaitForFileText(out, "ready\n");
        fs::remove(Data("volumSet"));
        fs::create_directory(Data("volumSet"));
    });
    EXPECT_TRUE(ready);
    EXPECT_CLOSED_NORMALLY(result);
    const std::string denied =
        ": DISP_E_EXCEPTION (0x80020009): Access to C:/Pelorant/volumSet was denied.\n";
    EXPECT_EQ(result.out, "ready\ntrue GetRecordValve" + denied + "true SetRecordValve" + denied +
                              "play error code 0\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(RealModulePage, CloseFromTimerDuringRecordingFinishesItWithoutCallback_Waits) {
    // Speech from the first buffer on, in real time; the page closes 1.2 s into it.
    Samples sound = fixtures::Bursts(8 * kBuffer, 300, 200);
    UseMicrophone(sound, false);
    HostResult result =
        Host(ControlPage("function saved() { alert('saved'); }\n"
                         "function nothingSaid() { alert('nothing said'); }\n"
                         "ctl.RecordToTempFile('nothingSaid', 'saved');\n"
                         "setTimeout(function () { alert('closing'); window.close(); }, 1200);\n"));
    EXPECT_CLOSED_NORMALLY(result);
    EXPECT_EQ(result.out, "closing\n");
    EXPECT_EQ(result.err, "");
    // The buffers heard before the close, whole and in order.
    std::string wav = ReadData("temp.wav");
    ASSERT_GT(wav.size(), kWavHeader);
    size_t buffers = (wav.size() - kWavHeader) / kBuffer;
    EXPECT_EQ(wav.size(), kWavHeader + buffers * kBuffer);
    EXPECT_GE(buffers, 1u);
    EXPECT_LT(buffers, 8u);
    EXPECT_TRUE(wav.compare(kWavHeader, std::string::npos,
                            std::string(sound.begin(), sound.begin() + buffers * kBuffer)) == 0);
    ExpectRecordingMp3(Data("temp.mp3"), buffers * 0.5);
}

TEST_F(RealModulePage, TimeoutEndsPageWhoseRecordingCannotStart_Waits) {
    // No microphone: the control shows the device's error and never calls the page back.
    HostResult result = Host(ControlPage("function saved() { alert('saved'); }\n"
                                         "function nothingSaid() { alert('nothing said'); }\n"
                                         "ctl.RecordToTempFile('nothingSaid', 'saved');\n"
                                         "alert('recording');\n"),
                             {"--timeout", "0.3"});
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "recording\n");
    EXPECT_EQ(result.err, "[MessageBox] The specified device ID is out of range.\n"
                          "[Host] time-out after 0.3 s: unloading the page\n");
    for (const char* name : {"temp.wav", "temp.mp3"})
        EXPECT_FALSE(fs::exists(Data(name))) << name;
}

} // namespace
