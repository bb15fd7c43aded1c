// Signals to the page host while the real SONAVEL.OCX records or plays: SIGINT or SIGTERM
// unloads the page (the control finishes temp.wav, stops its devices and calls the page no
// more) and the host ends as a page that closed ends, with 128 + the signal's number and no
// thread but its main one left; a second signal ends it at once, and temp.wav still holds whole buffers that its header counts.
#include "HostProcess.h"

#include "control/SonavelIds.h"
#include "fixtures/Sound.h"
#include "support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using hosttest::HostResult;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const size_t kBuffer = 4000; // one capture buffer
const size_t kWavHeader = 46;

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// What temp.wav's header says and what the file holds.
struct TempWav {
    size_t fileBytes = 0;
    uint32_t riffSize = 0;
    uint32_t dataSize = 0;
    bool laidOut = false; // RIFF, WAVE, an 18-byte fmt chunk, then data
};

TempWav ReadTempWav(const std::string& path) {
    const std::string bytes = testsupport::ReadFileBytes(path);
    TempWav wav;
    wav.fileBytes = bytes.size();
    if (bytes.size() < kWavHeader)
        return wav;
    wav.laidOut = bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "WAVEfmt ") == 0 &&
                  Le32(bytes, 16) == 18 && bytes.compare(38, 4, "data") == 0;
    wav.riffSize = Le32(bytes, 4);
    wav.dataSize = Le32(bytes, 42);
    return wav;
}

// Waits (polling, at most 30 s) until the file holds at least `bytes` bytes.
bool WaitForSize(const std::string& path, size_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::file_size(path, error) >= bytes && !error)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

class SignalPage : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        setenv("SONAVEL_DEBUG", "host", 1);
    }
    void TearDown() override {
        unsetenv("SONAVEL_DEBUG");
        setenv("SONAVEL_WAVEIN", "none", 1);
        setenv("SONAVEL_WAVEOUT", "null", 1);
        TempRootTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = RootPath(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path;
        return path;
    }
    // A microphone that plays, in real time, half a second of silence and then speech-like
    // bursts for longer than any test waits.
    void UseTalkingMicrophone() {
        std::string wav = Write("microphone.wav",
                                fixtures::WavBytes(fixtures::Join(
                                    {fixtures::Silence(kBuffer),
                                     fixtures::Bursts(60 * kBuffer, 300, 200)})));
        setenv("SONAVEL_WAVEIN", ("file:" + wav).c_str(), 1);
    }
    std::string ControlPage(const std::string& script) {
        return Write("page.html", "<html><body>\n<object id=\"ctl\" classid=\"clsid:" +
                                      platform::GuidToString(CLSID_Sonavel) +
                                      "\"></object>\n<script>\n" + script +
                                      "\n</script>\n</body></html>\n");
    }
    HostResult Host(const std::string& page,
                    const std::function<void(pid_t, const std::string&)>& whileRunning) {
        return hosttest::RunHost({"--register", SONAVEL_OCX, page}, Root(), whileRunning);
    }
    std::string TempWavPath() const { return RootPath("drive_c/Pelorant/temp.wav"); }
};

// The threads of a host at rest: its main thread, and under the thread sanitizer the helper
// thread the sanitizer starts with the process's first thread.
#if defined(__SANITIZE_THREAD__)
constexpr int kThreadsAtRest = 2;
#else
constexpr int kThreadsAtRest = 1;
#endif

// The host traces how many threads are left as it returns from main.
void ExpectUnloadedWithOneThreadLeft(const HostResult& result, int signal) {
    EXPECT_THAT(result.err, HasSubstr("[Host] " + std::string(SignalName(signal)) +
                                      ": unloading the page\n"));
    EXPECT_THAT(result.err, HasSubstr("host] exiting with " + std::to_string(128 + signal) + ": " +
                                      std::to_string(kThreadsAtRest) + " thread(s) left\n"));
    EXPECT_EQ(result.err.find("[Host] the page did not unload"), std::string::npos);
}

const char kCallbacks[] = "function nothingSaid() { alert('nothing said'); }\n"
                          "function saved() { alert('saved'); }\n"
                          "function played() { alert('played'); }\n"
                          "function notPlayed() { alert('not played'); }\n";

TEST_F(SignalPage, ASignalDuringARecordingUnloadsThePageAndFinishesTempWav_Waits) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        fs::remove_all(RootPath("drive_c"));
        UseTalkingMicrophone();
        bool recording = false;
        HostResult result = Host(ControlPage(std::string(kCallbacks) +
                                             "ctl.RecordToTempFile('nothingSaid', 'saved');\n"
                                             "alert('recording');\n"),
                                 [&](pid_t pid, const std::string&) {
                                     recording = WaitForSize(TempWavPath(), kWavHeader + kBuffer);
                                     kill(pid, signal);
                                 });
        EXPECT_TRUE(recording);
        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(result.out, "recording\n");
        ExpectUnloadedWithOneThreadLeft(result, signal);
        TempWav wav = ReadTempWav(TempWavPath());
        EXPECT_TRUE(wav.laidOut);
        EXPECT_GT(wav.dataSize, 0u);
        EXPECT_EQ(wav.dataSize % kBuffer, 0u);
        EXPECT_EQ(wav.fileBytes, kWavHeader + wav.dataSize);
        EXPECT_EQ(wav.riffSize, wav.fileBytes - 8);
    }
}

TEST_F(SignalPage, ASignalDuringAPlaybackUnloadsThePageWithoutCallingIt) {
    // A minute of sound to the paced null output.
    std::string wav = Write("long.wav", fixtures::WavBytes(fixtures::Tone(8000 * 60, 200, 40)));
    setenv("SONAVEL_WAVEOUT", "null", 1);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        bool playing = false;
        HostResult result = Host(ControlPage(std::string(kCallbacks) + "ctl.PlayWaveFileEx('" +
                                             wav + "', 'played', 'notPlayed');\n"
                                                   "alert('playing ' + ctl.GetPlayErrorCode());\n"),
                                 [&](pid_t pid, const std::string& out) {
                                     playing = hosttest::WaitForFileText(out, "playing 0\n");
                                     kill(pid, signal);
                                 });
        EXPECT_TRUE(playing);
        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(result.out, "playing 0\n");
        ExpectUnloadedWithOneThreadLeft(result, signal);
    }
}

TEST_F(SignalPage, ASecondSignalEndsAtOnceLeavingTempWavValidToItsLastBuffer_Waits) {
    UseTalkingMicrophone();
    bool recording = false;
    HostResult result = Host(ControlPage(std::string(kCallbacks) +
                                         "ctl.RecordToTempFile('nothingSaid', 'saved');\n"),
                             [&](pid_t pid, const std::string&) {
                                 recording =
                                     WaitForSize(TempWavPath(), kWavHeader + 2 * kBuffer);
                                 // The unload stops the capture, which takes half a second.
                                 kill(pid, SIGINT);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 kill(pid, SIGTERM);
                             });
    EXPECT_TRUE(recording);
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
    const size_t first = result.err.find("[Host] SIGINT: unloading the page\n");
    EXPECT_NE(first, std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[Host] second signal: ending now\n", first), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("exiting with"), std::string::npos);
    TempWav wav = ReadTempWav(TempWavPath());
    EXPECT_TRUE(wav.laidOut);
    EXPECT_GE(wav.dataSize, 2 * kBuffer);
    EXPECT_EQ(wav.dataSize % kBuffer, 0u);
    EXPECT_EQ(wav.riffSize, kWavHeader + wav.dataSize - 8);
    EXPECT_GE(wav.fileBytes, kWavHeader + wav.dataSize);
    EXPECT_LE(wav.fileBytes, kWavHeader + wav.dataSize + kBuffer);
}

} // namespace
