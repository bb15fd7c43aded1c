/*
 * Drives the waveIn calls the way an application would: open, prepare and queue buffers, start,
 * take the data messages from a window, then reset and close. The SONAVEL_WAVEIN setting chooses a
 * WAV file as the microphone, while other tests install a scripted device whose steps and failures
 * they pick themselves. Buffers come back in the order they were queued, and a close is refused as
 * long as some are still queued, so tests reset first unless every buffer has already returned.
 * The later tests give the file microphone headers that claim too much, unusual rates and paths it
 * has to refuse, some of them in a child process with little memory.
 */
#include "WinmmTestSupport.h"
#include "fixtures/Sound.h"
#include "winmm/WaveIn.h"
#include "winmm/WaveInFile.h"
#include "winmm/WaveInScripted.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace winmmtest;
using fixtures::Samples;
using platform::testing::WaveInCall;

namespace {

// Keeps the file setting in a member so that it lasts for the whole test. Tests that try several
// settings use a local one for each pass instead.
class WaveInTest : public testsupport::TempRootTest {
protected:
    // Points SONAVEL_WAVEIN at a WAV file holding `samples`.
    void UseWavFile(const Samples& samples, const std::string& suffix = "",
                    const std::string& name = "mic.wav") {
        // The suffix is added to the setting after the path, so ",fast" becomes an option and not
        // part of the name of the file that is written.
        std::string path = RootPath(name);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, fixtures::WavBytes(samples)));
        m_setting.reset(); // restores the setting before a new one is made
        m_setting = std::make_unique<ScopedEnv>("SONAVEL_WAVEIN", "file:" + path + suffix);
    }
    // Opens the default device in the speech format with the window as receiver. Callers check the
    // result, as some need the open to succeed before they can go on.
    MMRESULT Open(HWAVEIN* device, const WimWindow& window) {
        WAVEFORMATEX format = SpeechFormat();
        return waveInOpen(device, WAVE_MAPPER, &format, window.Callback(), 0, CALLBACK_WINDOW);
    }
    // Captures `count` buffers of 4,000 bytes from the WAV file at `path` as fast as it is read
    // and closes the device; *got holds what they brought back.
    void CaptureFromFile(const std::string& path, int count, std::vector<WimMessage>* got) {
        // The setting lives as long as this call, so it replaces one made by the test just for
        // this capture.
        ScopedEnv env("SONAVEL_WAVEIN", "file:" + path + ",fast");
        WimWindow window;
        HWAVEIN device = nullptr;
        ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
        // Exactly as many buffers are queued as are waited for, and none is queued again. All of
        // them are back by the time of the close, which is why no reset is needed.
        Buffers buffers(4000, count);
        ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
        ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
        ASSERT_TRUE(window.PumpData(count));
        *got = window.Data();
        EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    }
    // Queues every buffer that comes back again, as the control does.
    static void Requeue(WimWindow& window, HWAVEIN device) {
        // The handle is copied into the callback, so this has to be called after the open has
        // filled it in. Tests clear onData before a reset; otherwise the buffers the reset returns
        // would be queued again.
        window.onData = [device](const WimMessage& m) {
            // Preparing a header that is still prepared succeeds and changes nothing, so the
            // callback need not look at the flags first.
            waveInPrepareHeader(device, m.header, sizeof(WAVEHDR));
            waveInAddBuffer(device, m.header, sizeof(WAVEHDR));
        };
    }
    // Holds the setting made by UseWavFile; it is undone when the test object goes away or another
    // file is chosen.
    std::unique_ptr<ScopedEnv> m_setting;
};

// Copies samples into a string, so they can be compared with what a message brought. The range
// from `from` to `from + count` must lie inside the samples, as nothing here checks it.
std::string Bytes(const Samples& samples, size_t from, size_t count) {
    return std::string(samples.begin() + from, samples.begin() + from + count);
}

TEST_F(WaveInTest, FastFileDeliversTheSamplesBufferAfterBufferThenSilence) {
    // 10,000 bytes of sound against five buffers of 4000: the third buffer holds the last 2000
    // bytes and the change to silence.
    Samples sound = fixtures::Join({fixtures::Counting(6000), fixtures::Bursts(4000, 300, 200)});
    UseWavFile(sound, ",fast");
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(4000);
    // Three buffers are queued but five messages are awaited, so returned buffers have to go round
    // again.
    Requeue(window, device);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    ASSERT_TRUE(window.PumpData(5));
    // Stops the requeueing, so that the buffers handed back by the reset stay out of the queue and
    // the close can succeed.
    window.onData = nullptr;

    std::vector<WimMessage> data = window.Data();
    std::string captured;
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device, data[i].device);
        // Messages 3 and 4 must carry headers 0 and 1 again, since buffers are filled in the order
        // they were queued.
        EXPECT_EQ(&buffers.headers[i % 3], data[i].header);
        EXPECT_EQ(4000u, data[i].recorded);
        EXPECT_EQ((DWORD)(WHDR_DONE | WHDR_PREPARED), data[i].flags);
        captured += data[i].data;
    }
    EXPECT_EQ(Bytes(sound, 0, sound.size()), captured.substr(0, sound.size()));
    // 128 is the middle of the unsigned 8-bit range and so means silence. The remaining 20,000 -
    // 10,000 bytes must all have that value.
    EXPECT_EQ(std::string(10000, (char)128), captured.substr(sound.size()));
    EXPECT_EQ(MM_WIM_OPEN, window.All().front().message);

    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    // The close message is posted like the others, so it has to be pumped before it can be seen as
    // the last one.
    ASSERT_TRUE(window.Pump([&] { return window.All().back().message == MM_WIM_CLOSE; }));
    EXPECT_EQ(device, window.All().back().device);
}

TEST_F(WaveInTest, RealTimeFileComesAtTheByteRate_Waits) {
    Samples sound = fixtures::Counting(2400);
    // Without the ",fast" suffix the file is paced like a real microphone.
    UseWavFile(sound);
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(800); // 100 ms each
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    // The clock starts before the device does, so the time measured cannot be shorter than the
    // capture itself.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    ASSERT_TRUE(window.PumpData(3));
    auto elapsed = std::chrono::steady_clock::now() - started;
    // 2400 bytes at 8000 a second take 300 ms; 10 ms are allowed for timing. There is no upper
    // bound, so a busy machine does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(290));
    std::string captured;
    for (const WimMessage& m : window.Data())
        captured += m.data;
    EXPECT_EQ(Bytes(sound, 0, sound.size()), captured);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
}

TEST_F(WaveInTest, ResetHandsBackEveryQueuedBufferWithWhatItHolds) {
    // One and a half seconds of sound, so the file cannot run out during the short wait.
    Samples sound = fixtures::Counting(12000);
    UseWavFile(sound);
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(4000);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    // Long enough for about 480 bytes, which leaves the first buffer of 4000 partly filled when
    // the reset comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    ASSERT_TRUE(window.PumpData(3));

    std::vector<WimMessage> data = window.Data();
    ASSERT_EQ(3u, data.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The partly filled buffer comes back first and the untouched ones follow in queue order,
        // each marked done and no longer queued.
        EXPECT_EQ(&buffers.headers[i], data[i].header);
        EXPECT_EQ((DWORD)(WHDR_DONE | WHDR_PREPARED), data[i].flags);
    }
    // 60 ms had passed: the first buffer holds at least that much of the file, and no more
    // than half a second of it; the others are empty.
    EXPECT_GE(data[0].recorded, 480u);
    EXPECT_LT(data[0].recorded, 4000u);
    // How much was recorded depends on timing, so the data is compared with a piece of the file of
    // that same length.
    EXPECT_EQ(Bytes(sound, 0, data[0].recorded), data[0].data);
    EXPECT_EQ(0u, data[1].recorded);
    EXPECT_EQ(0u, data[2].recorded);
    // The reset emptied the queue, so the close is accepted at once.
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
}

TEST_F(WaveInTest, CloseFailsWhileBuffersAreQueued) {
    // The script has no steps, so no buffer is ever completed, and the queue stays as it is until
    // the reset.
    auto script = platform::testing::InstallScriptedWaveIn();
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(4000);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    EXPECT_EQ((MMRESULT)WAVERR_STILLPLAYING, waveInClose(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    // Refused both before and after the start: what counts is the queued buffers, not whether the
    // device is running.
    EXPECT_EQ((MMRESULT)WAVERR_STILLPLAYING, waveInClose(device));
    // A queued header can neither be prepared, unprepared nor queued again.
    EXPECT_EQ((MMRESULT)WAVERR_STILLPLAYING,
              waveInPrepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)));
    EXPECT_EQ((MMRESULT)WAVERR_STILLPLAYING,
              waveInUnprepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)));
    EXPECT_EQ((MMRESULT)WAVERR_STILLPLAYING,
              waveInAddBuffer(device, &buffers.headers[0], sizeof(WAVEHDR)));
    // The reset takes all buffers out of the queue, and the same close that was refused twice now
    // succeeds.
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, AClosedHandleIsNotHandedOutAgain) {
    auto script = platform::testing::InstallScriptedWaveIn();
    WimWindow window;
    HWAVEIN first = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&first, window));
    Buffers buffers(4000);
    // The device is never started. Its three buffers come back through the reset alone.
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(first));
    // The reset's messages are still waiting in the queue when the next device opens.
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(first));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(first));
    HWAVEIN second = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&second, window));
    // If the handle were used again, the messages still waiting from the first device would look
    // as if they came from the second.
    EXPECT_NE(first, second);
    // The window is pumped after the second open, so the old messages are delivered while another
    // device is live. They must still name the first.
    ASSERT_TRUE(window.PumpData(3));
    for (const WimMessage& m : window.Data())
        EXPECT_EQ(first, m.device);

    // The header has a buffer and a length, so the closed handle is the one reason left for the
    // calls to fail.
    WAVEHDR spare{};
    spare.lpData = buffers.storage.data();
    spare.dwBufferLength = 10;
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInPrepareHeader(first, &spare, sizeof spare));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInAddBuffer(first, &spare, sizeof spare));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInStart(first));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInReset(first));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInClose(first));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(second));

    HWAVEIN third = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&third, window));
    // The second device is closed by now as well. Neither of the two earlier handles may come
    // back.
    EXPECT_NE(first, third);
    EXPECT_NE(second, third);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(third));
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, WithoutAMicrophoneOpenFailsWithTheBadDeviceText) {
    // Covers a setting that asks for no device, a file that does not exist, an empty file name and
    // a word that is no known kind of device.
    const char* settings[] = {"none", "file:/nonexistent/mic.wav", "file:", "speakers"};
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        ScopedEnv env("SONAVEL_WAVEIN", setting);
        WAVEFORMATEX format = SpeechFormat();
        // A marker value: a failed open must leave the caller's variable as it was.
        HWAVEIN device = (HWAVEIN)0x1;
        EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID,
                  waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_WINDOW));
        EXPECT_EQ((HWAVEIN)0x1, device);
        // The device count has to agree with the open, so a program that asks first also learns
        // that there is no microphone.
        EXPECT_EQ(0u, waveInGetNumDevs());
    }
    char text[100];
    ASSERT_EQ(MMSYSERR_NOERROR, waveInGetErrorText(MMSYSERR_BADDEVICEID, text, sizeof text));
    EXPECT_STREQ("The specified device ID is out of range.", text);
}

TEST_F(WaveInTest, ASettingThatNamesNoDeviceIsNamedOnStandardError) {
    const std::string wav = RootPath("mic.wav");
    // The file is a valid recording of silence, so in the first case the unknown option is the one
    // thing wrong with the setting.
    ASSERT_TRUE(testsupport::WriteFileBytes(wav, fixtures::WavBytes(std::string(4000, '\x80'))));
    const struct {
        std::string setting;
        std::string said;
    } cases[] = {
        {"file:" + wav + ",slow",
         "sonavel: SONAVEL_WAVEIN=file:" + wav + ",slow: unknown option \"slow\"\n"},
        {"file:,fast", "sonavel: SONAVEL_WAVEIN=file:,fast names no file\n"},
        {"file:", "sonavel: SONAVEL_WAVEIN=file: names no device\n"},
        {"alsa:", "sonavel: SONAVEL_WAVEIN=alsa: names no device\n"},
        {"speakers", "sonavel: SONAVEL_WAVEIN=speakers names no device\n"},
    };
    // The whole of standard error is compared, so a message printed twice or an extra line fails
    // as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ScopedEnv env("SONAVEL_WAVEIN", c.setting);
        WAVEFORMATEX format = SpeechFormat();
        HWAVEIN device = nullptr;
        ::testing::internal::CaptureStderr();
        // No assertion stands between starting and ending the capture of standard error, as an
        // early return there would leave the stream redirected.
        MMRESULT result = waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID, result);
        EXPECT_EQ(c.said, said);
    }
}

TEST_F(WaveInTest, ACommaThatStartsNoOptionBelongsToTheFilesName) {
    // The comma is part of the file's real name.
    const std::string wav = RootPath("a,b.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(wav, fixtures::WavBytes(std::string(4000, '\x80'))));
    // Both settings must open the same file: the first shows that ",b.wav" stays in the name, the
    // second that a real option after it is still split off.
    for (const std::string& setting : {"file:" + wav, "file:" + wav + ",fast"}) {
        SCOPED_TRACE(setting);
        ScopedEnv env("SONAVEL_WAVEIN", setting);
        WAVEFORMATEX format = SpeechFormat();
        HWAVEIN device = nullptr;
        ASSERT_EQ((MMRESULT)MMSYSERR_NOERROR,
                  waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL));
        EXPECT_EQ((MMRESULT)MMSYSERR_NOERROR, waveInClose(device));
    }
}

TEST_F(WaveInTest, ErrorTextsAreTheSystemsAndFitTheBuffer) {
    struct Case {
        MMRESULT code;
        const char* text;
    } cases[] = {
        {MMSYSERR_ERROR, "Undefined external error."},
        {MMSYSERR_BADDEVICEID, "The specified device ID is out of range."},
        {MMSYSERR_INVALHANDLE, "The specified device handle is invalid."},
        {MMSYSERR_NODRIVER, "There is no driver installed on your system."},
        {MMSYSERR_INVALFLAG, "An invalid flag was passed to a system function."},
        {MMSYSERR_INVALPARAM, "An invalid parameter was passed to a system function."},
        {WAVERR_STILLPLAYING, "Cannot perform this operation while media data is still "
                              "playing. Reset the device, or wait until the data is finished "
                              "playing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A buffer of the longest size the interface defines, so these texts are compared uncut.
        char text[MAXERRORLENGTH];
        ASSERT_EQ(MMSYSERR_NOERROR, waveInGetErrorText(c.code, text, sizeof text));
        EXPECT_STREQ(c.text, text);
    }
    // Every code the calls return has a text.
    for (MMRESULT code : {MMSYSERR_ALLOCATED, MMSYSERR_NOMEM, MMSYSERR_NOTSUPPORTED,
                          WAVERR_BADFORMAT, WAVERR_UNPREPARED}) {
        // Starts with a one-character text, so a call that reported success without writing
        // anything would fail the length check.
        char text[MAXERRORLENGTH] = "x";
        EXPECT_EQ(MMSYSERR_NOERROR, waveInGetErrorText(code, text, sizeof text));
        EXPECT_GT(std::strlen(text), 10u) << code;
    }
    // A short buffer gets the start of the text, terminated; the control's buffer is 100.
    char small[12];
    // Twelve bytes hold eleven characters and the terminator, which cuts the text off after
    // "Undefined e". Cutting is not an error.
    ASSERT_EQ(MMSYSERR_NOERROR, waveInGetErrorText(MMSYSERR_ERROR, small, sizeof small));
    EXPECT_STREQ("Undefined e", small);
    char hundred[100];
    ASSERT_EQ(MMSYSERR_NOERROR, waveInGetErrorText(MMSYSERR_NOMEM, hundred, sizeof hundred));
    // The text for this code is longer than the buffer, so it fills 99 characters and leaves the
    // last byte for the terminator.
    EXPECT_EQ(99u, std::strlen(hundred));

    char unknown[32] = "untouched";
    EXPECT_EQ((MMRESULT)MMSYSERR_BADERRNUM, waveInGetErrorText(999, unknown, sizeof unknown));
    // An unknown code empties the buffer, so a caller that ignores the result does not show old
    // text.
    EXPECT_STREQ("", unknown);
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM, waveInGetErrorText(MMSYSERR_ERROR, nullptr, 10));
}

TEST_F(WaveInTest, ScriptedDeviceFillsBuffersWithTheScriptedCounts) {
    // The steps are used in order, one for each buffer. The script may be filled before the device
    // is opened.
    auto script = platform::testing::InstallScriptedWaveIn();
    Samples loud = fixtures::Tone(4000, 440, 100);
    script->Fill(loud);
    script->Fill(fixtures::Silence(4000), 0);
    script->Fill(fixtures::Counting(5000), 1234); // more bytes than fit
    script->Fill({}, 4000);                       // a full count over untouched bytes

    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(4000);
    // There are four steps but three buffers, so the fourth step needs the first buffer to be
    // queued again.
    Requeue(window, device);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    ASSERT_TRUE(window.PumpData(4));
    window.onData = nullptr;

    std::vector<WimMessage> data = window.Data();
    EXPECT_EQ(4000u, data[0].recorded);
    EXPECT_EQ(Bytes(loud, 0, 4000), data[0].data);
    // The recorded count comes from the script and not from the samples: 4000 bytes were supplied,
    // yet the count is 0.
    EXPECT_EQ(0u, data[1].recorded);
    EXPECT_EQ(1234u, data[2].recorded);
    // A count below the number of samples cuts them off, here to the first 1234 of 5000.
    EXPECT_EQ(Bytes(fixtures::Counting(1234), 0, 1234), data[2].data);
    // The fourth step wrote nothing into the first buffer, which still holds the tone.
    EXPECT_EQ(&buffers.headers[0], data[3].header);
    // The step reports 4000 bytes without writing any, so the message shows the tone left from the
    // first round. A reader cannot take a full count as proof of new data.
    EXPECT_EQ(Bytes(loud, 0, 4000), data[3].data);
    EXPECT_EQ(0u, script->PendingSteps());
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, EachScriptedCallCanFailWithAChosenResult) {
    struct Case {
        WaveInCall call;
        MMRESULT result;
    } cases[] = {
        {WaveInCall::Open, MMSYSERR_ALLOCATED},   {WaveInCall::PrepareHeader, MMSYSERR_NOMEM},
        {WaveInCall::AddBuffer, MMSYSERR_NOMEM},  {WaveInCall::Start, MMSYSERR_ERROR},
        {WaveInCall::Reset, MMSYSERR_HANDLEBUSY}, {WaveInCall::Close, MMSYSERR_ERROR},
    };
    // Each pass makes one call fail and runs the others normally. Where the capture can go on, the
    // failed call is made again and has to succeed, since a scripted failure applies once.
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.call);
        auto script = platform::testing::InstallScriptedWaveIn();
        script->FailCall(c.call, c.result);
        script->Fill(fixtures::Silence(4000));
        WimWindow window;
        HWAVEIN device = nullptr;
        WAVEFORMATEX format = SpeechFormat();
        MMRESULT open =
            waveInOpen(&device, WAVE_MAPPER, &format, window.Callback(), 0, CALLBACK_WINDOW);
        // With no device there is nothing left to try, so the pass ends here after removing its
        // script.
        if (c.call == WaveInCall::Open) {
            EXPECT_EQ(c.result, open);
            platform::testing::RemoveScriptedWaveIn();
            continue;
        }
        ASSERT_EQ(MMSYSERR_NOERROR, open);
        Buffers buffers(4000, 1);
        WAVEHDR& header = buffers.headers[0];
        MMRESULT prepare = waveInPrepareHeader(device, &header, sizeof header);
        if (c.call == WaveInCall::PrepareHeader) {
            EXPECT_EQ(c.result, prepare);
            // A failed prepare must not mark the header as prepared, or the device would accept it
            // later. The second attempt then sets the flag.
            EXPECT_EQ(0u, header.dwFlags & WHDR_PREPARED);
            prepare = waveInPrepareHeader(device, &header, sizeof header);
        }
        ASSERT_EQ(MMSYSERR_NOERROR, prepare);
        MMRESULT add = waveInAddBuffer(device, &header, sizeof header);
        if (c.call == WaveInCall::AddBuffer) {
            EXPECT_EQ(c.result, add);
            // A refused buffer still belongs to the caller: it is not flagged as queued, and the
            // close below is not held up by it.
            EXPECT_EQ(0u, header.dwFlags & WHDR_INQUEUE);
            EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device)); // nothing was queued
            platform::testing::RemoveScriptedWaveIn();
            continue;
        }
        ASSERT_EQ(MMSYSERR_NOERROR, add);
        MMRESULT start = waveInStart(device);
        if (c.call == WaveInCall::Start) {
            EXPECT_EQ(c.result, start);
            // Not started: the script's buffer is not taken.
            window.Pump([] { return false; }, 30);
            // The one step is still waiting, so the device did not run behind the failed start.
            // The second start then uses it.
            EXPECT_EQ(1u, script->PendingSteps());
            start = waveInStart(device);
        }
        ASSERT_EQ(MMSYSERR_NOERROR, start);
        ASSERT_TRUE(window.PumpData(1));
        // The header that came back is still prepared, so it can be queued again directly. This
        // gives the reset a buffer to return.
        ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(device, &header, sizeof header));
        MMRESULT reset = waveInReset(device);
        if (c.call == WaveInCall::Reset) {
            // The failure is reported, and the buffer is back with its owner all the same.
            EXPECT_EQ(c.result, reset);
            // Waits for two messages in total, the filled buffer from before and the one handed
            // back by the failing reset.
            ASSERT_TRUE(window.PumpData(2));
            EXPECT_EQ((DWORD)(WHDR_DONE | WHDR_PREPARED), header.dwFlags);
            // A new step is offered as bait: a device thread still holding the returned header
            // would use it up during the next 30 ms.
            script->Fill(fixtures::Silence(4000));
            window.Pump([] { return false; }, 30);
            EXPECT_EQ(1u, script->PendingSteps()) << "the device thread took a header it gave back";
            reset = waveInReset(device);
        }
        ASSERT_EQ(MMSYSERR_NOERROR, reset);
        MMRESULT close = waveInClose(device);
        if (c.call == WaveInCall::Close) {
            EXPECT_EQ(c.result, close);
            // A failed close leaves the handle valid, so the caller can reset and close again.
            EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(device)); // still open
            close = waveInClose(device);
        }
        EXPECT_EQ(MMSYSERR_NOERROR, close);
        platform::testing::RemoveScriptedWaveIn();
    }
}

TEST_F(WaveInTest, ScriptRecordsTheCallsThatReachTheDevice) {
    auto script = platform::testing::InstallScriptedWaveIn();
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    // A single buffer, so prepare and add each appear once in the list of calls.
    Buffers buffers(4000, 1);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    // The second start reports success but is answered without asking the device, so the expected
    // list has one Start.
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device)); // started already: nothing to do
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    std::vector<WaveInCall> expected = {WaveInCall::Open,      WaveInCall::PrepareHeader,
                                        WaveInCall::AddBuffer, WaveInCall::Start,
                                        WaveInCall::Reset,     WaveInCall::Close};
    // Compares the whole list, so the order counts and any additional call to the device would
    // show.
    EXPECT_EQ(expected, script->Calls());
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, ADeviceFailingMidCaptureHandsBackWhatItHasAndPostsNothingMore) {
    auto script = platform::testing::InstallScriptedWaveIn();
    Samples first = fixtures::Tone(4000, 300, 80);
    Samples partial = fixtures::Counting(1500);
    script->Fill(first);
    // This step delivers 1500 bytes and then fails the device, in the middle of the second buffer.
    script->Fail(partial);
    script->Fill(fixtures::Silence(4000)); // never reached
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(4000);
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    // Three messages must come although just one buffer was filled: one full, one with the partial
    // 1500 bytes and one empty.
    ASSERT_TRUE(window.PumpData(3));

    std::vector<WimMessage> data = window.Data();
    EXPECT_EQ(Bytes(first, 0, 4000), data[0].data);
    EXPECT_EQ(1500u, data[1].recorded);
    EXPECT_EQ(Bytes(partial, 0, 1500), data[1].data);
    EXPECT_EQ(0u, data[2].recorded);
    for (const WimMessage& m : data)
        EXPECT_EQ((DWORD)(WHDR_DONE | WHDR_PREPARED), m.flags);

    // The buffers cannot go back in, and nothing more comes; reset and close still work.
    EXPECT_EQ((MMRESULT)MMSYSERR_NODRIVER,
              waveInAddBuffer(device, &buffers.headers[0], sizeof(WAVEHDR)));
    EXPECT_EQ((MMRESULT)MMSYSERR_NODRIVER, waveInStart(device));
    window.Pump([] { return false; }, 50);
    EXPECT_EQ(3u, window.Data().size());
    // The last step is untouched, which shows that the device thread took nothing more after the
    // failure.
    EXPECT_EQ(1u, script->PendingSteps());
    // The device is told to fail its reset, and yet the call succeeds: once the capture has
    // failed, that answer no longer reaches the caller.
    script->FailCall(WaveInCall::Reset, MMSYSERR_ERROR);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, ArgumentsAreChecked) {
    auto script = platform::testing::InstallScriptedWaveIn();
    WAVEFORMATEX good = SpeechFormat();
    HWAVEIN device = nullptr;
    struct OpenCase {
        const char* what;
        UINT id;
        WAVEFORMATEX format;
        DWORD flags;
        MMRESULT result;
    };
    WAVEFORMATEX float32 = good;
    // Format tag 3 means IEEE float samples; the device takes PCM.
    float32.wFormatTag = 3;
    WAVEFORMATEX badAlign = good;
    // One channel of 8 bits gives blocks of 1 byte, so 2 contradicts the other fields.
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX badRate = good;
    // 8000 blocks of 1 byte a second make 8000, so 16000 is inconsistent as well.
    badRate.nAvgBytesPerSec = 16000;
    WAVEFORMATEX stereo16 = good;
    stereo16.nChannels = 2;
    stereo16.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a block and 4 * 8000 = 32000 a second. The fields
    // agree, so this format has to be accepted.
    stereo16.nBlockAlign = 4;
    stereo16.nAvgBytesPerSec = 32000;
    OpenCase cases[] = {
        {"device 1", 1, good, CALLBACK_NULL, MMSYSERR_BADDEVICEID},
        {"float samples", WAVE_MAPPER, float32, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"block align", WAVE_MAPPER, badAlign, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"byte rate", WAVE_MAPPER, badRate, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"function callback", WAVE_MAPPER, good, CALLBACK_FUNCTION, MMSYSERR_NOTSUPPORTED},
        {"unknown flag", WAVE_MAPPER, good, 0x80, MMSYSERR_INVALFLAG},
        {"16-bit stereo", 0, stereo16, CALLBACK_NULL, MMSYSERR_NOERROR},
        {"query", WAVE_MAPPER, good, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a handle left from the case before cannot pass for a new one.
        device = nullptr;
        EXPECT_EQ(c.result, waveInOpen(&device, c.id, &c.format, 0, 0, c.flags));
        // A query just asks whether the format would do. It opens nothing, so there is no handle
        // to check or close.
        if (c.result == MMSYSERR_NOERROR && !(c.flags & WAVE_FORMAT_QUERY)) {
            EXPECT_NE(nullptr, device);
            EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
        }
    }
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM,
              waveInOpen(nullptr, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM,
              waveInOpen(&device, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL));

    ASSERT_EQ(MMSYSERR_NOERROR, waveInOpen(&device, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL));
    Buffers buffers(100, 1);
    WAVEHDR& header = buffers.headers[0];
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM, waveInPrepareHeader(device, nullptr, sizeof header));
    // A size of 8 is smaller than the header structure, so the call must refuse it before relying
    // on the fields.
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALPARAM, waveInPrepareHeader(device, &header, 8));
    EXPECT_EQ((MMRESULT)WAVERR_UNPREPARED, waveInAddBuffer(device, &header, sizeof header));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, waveInStart(nullptr));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(device, &header, sizeof header));
    // Preparing twice is harmless and leaves the same single flag. Requeue relies on this.
    EXPECT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(device, &header, sizeof header));
    EXPECT_EQ((DWORD)WHDR_PREPARED, header.dwFlags);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInUnprepareHeader(device, &header, sizeof header));
    EXPECT_EQ(0u, header.dwFlags);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    platform::testing::RemoveScriptedWaveIn();
}

TEST_F(WaveInTest, FileInAnotherFormatIsConvertedToTheCaptureFormat) {
    // 16-bit stereo at 16 kHz, every sample at half scale: 8-bit mono 8 kHz at 192.
    std::string data;
    // 16,000 frames at 16 kHz are one second of sound, which becomes 8000 bytes in the capture
    // format, exactly two buffers.
    for (int i = 0; i < 16000; ++i) {
        fixtures::PutLittleEndian(data, 16384, 2);
        fixtures::PutLittleEndian(data, 16384, 2);
    }
    std::string path = RootPath("stereo.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, fixtures::WavBytes(data, 16000, 2, 16)));
    std::vector<WimMessage> got;
    ASSERT_NO_FATAL_FAILURE(CaptureFromFile(path, 3, &got));
    // 16384 is half of 32768, and half of the 128 steps above the middle is 64, so the converted
    // value is 128 + 64 = 192. Both channels are equal, so mixing them changes nothing.
    EXPECT_EQ(std::string(4000, (char)192), got[0].data);
    EXPECT_EQ(std::string(4000, (char)192), got[1].data);
    EXPECT_EQ(std::string(4000, (char)128), got[2].data); // one second of sound, then silence
}

// Runs `body` in a child process whose address space may grow by only `headroom` bytes more;
// its result, or -1 when the child did not end by itself.
int InChildWithLittleMemory(size_t headroom, const std::function<int()>& body) {
    // The limit is set in a child because it covers the whole process and would otherwise stay
    // with the tests that follow.
    pid_t child = fork();
    if (child == 0) {
        // The first number in statm is the size of the address space in pages. The child starts
        // with its parent's mappings, so a fixed limit without this base could already be
        // exceeded.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit limit{};
        // Current size in bytes plus the headroom. An allocation beyond it fails, which in C++
        // normally shows as an exception from new.
        limit.rlim_cur = limit.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + headroom;
        setrlimit(RLIMIT_AS, &limit);
        int result = 3;
        try {
            // An exception, such as one from a failed allocation, becomes exit status 2, so the
            // caller sees a result other than 0.
            result = body();
        } catch (...) {
            result = 2;
        }
        // Leaves without running exit handlers or flushing the stdio buffers copied from the
        // parent, which could otherwise be written twice.
        _exit(result);
    }
    int status = 0;
    // Gives -1 when the fork or the wait fails or a signal ended the child. An exit status carries
    // 8 bits, so the body's result has to lie between 0 and 255 to arrive unchanged.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Opens a file microphone in the capture format, without a device thread.
int OpenFileMicrophone(const std::string& path) {
    platform::WaveInFile microphone(path, true);
    MMRESULT result = microphone.Open(SpeechFormat());
    microphone.Close();
    // Success is 0, which is what the tests expect back from the child process.
    return (int)result;
}

TEST_F(WaveInTest, AFileMicrophoneBelievesItsHeaderOnlyAsFarAsTheFileGoes) {
    // 5,000 bytes of sound in a file that says its data chunk holds 4 GiB.
    Samples sound = fixtures::Counting(5000);
    std::string bytes = fixtures::WavBytes(sound);
    // In the fixture's plain 44-byte head the data size is at offset 40. The new value is
    // 0xFFFFFFF0, just under 4 GiB, while the file still ends after 5000 samples.
    bytes.replace(40, 4, "\xF0\xFF\xFF\xFF", 4);
    std::string path = RootPath("claims.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    // 256 MiB of headroom is plenty for 5000 bytes but far too little for the size the head
    // claims.
    EXPECT_EQ(0, InChildWithLittleMemory(256 << 20, [&] { return OpenFileMicrophone(path); }))
        << "the open allocates what the header claims";

    std::vector<WimMessage> got;
    ASSERT_NO_FATAL_FAILURE(CaptureFromFile(path, 2, &got));
    EXPECT_TRUE(Bytes(sound, 0, 4000) == got[0].data);
    // The second buffer gets the remaining 1000 bytes and is then filled up with silence, as at
    // the end of any other file.
    EXPECT_TRUE(Bytes(sound, 4000, 1000) + std::string(3000, '\x80') == got[1].data);
}

TEST_F(WaveInTest, AFileMicrophoneAtAVeryLowRateIsConvertedAsItIsHeard) {
    // Two frames a second: 100,000 of them would be 800 MB of sound in the capture format.
    std::string slow(100000, '\x80');
    slow[0] = '\x80';
    // The second frame is the loudest value and the first is silence, which gives a rising line
    // whose points are easy to work out.
    slow[1] = '\xFF';
    std::string path = RootPath("slow.wav");
    // The rate passed here is 1, so each frame lasts 8000 bytes in the capture format, and 100,000
    // frames would come to 800 million bytes if converted at once.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, fixtures::WavBytes(slow, 1)));
    EXPECT_EQ(0, InChildWithLittleMemory(256 << 20, [&] { return OpenFileMicrophone(path); }))
        << "the open converts the whole file";

    // From 128 to 255 over the first second (8,000 bytes), then 255 towards the next frame.
    std::vector<WimMessage> got;
    ASSERT_NO_FATAL_FAILURE(CaptureFromFile(path, 3, &got));
    EXPECT_EQ(128, (uint8_t)got[0].data[0]);
    // The buffers start at 0, 0.5 and 1 second. Half way from 128 to 255 is 191.5, which is
    // rounded up to 192.
    EXPECT_EQ(192, (uint8_t)got[1].data[0]); // half way
    EXPECT_EQ(255, (uint8_t)got[2].data[0]);
}

TEST_F(WaveInTest, AFileMicrophoneItCannotPlayIsRefusedAtOnceNamingTheFileAndTheReason) {
    // The files start as well-formed ones from the fixture and then have single bytes changed: the
    // format tag is at offset 20 and the bits per sample at 34.
    std::string floatWav = fixtures::WavBytes(std::string(4000, '\0'), 8000, 1, 32);
    floatWav[20] = 3; // IEEE float
    std::string twelveBits = fixtures::WavBytes(std::string(4000, '\0'), 8000, 1, 16);
    twelveBits[34] = 12;
    std::string extensible = fixtures::WavBytes(std::string(4000, '\0'), 8000, 1, 8);
    extensible[20] = '\xFE';
    extensible[21] = '\xFF'; // with no sub-format to say it holds PCM
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("float.wav"), floatWav));
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("twelve.wav"), twelveBits));
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("extensible.wav"), extensible));
    ASSERT_TRUE(
        testsupport::WriteFileBytes(RootPath("avi.wav"), std::string("RIFF\x04\0\0\0AVI ", 12)));
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so
    // the test would hang if the file were opened that way before its kind is checked.
    ASSERT_EQ(0, mkfifo(RootPath("fifo.wav").c_str(), 0644));
    ASSERT_EQ(0, mkdir(RootPath("folder.wav").c_str(), 0755));
    struct Case {
        std::string path;
        MMRESULT result;
        std::string reason;
    };
    // Two groups of results: a readable file with unsuitable contents gives MMSYSERR_ERROR, while
    // a path that is missing or is no ordinary file counts as having no device.
    const Case cases[] = {
        {RootPath("float.wav"), MMSYSERR_ERROR, "not a PCM WAV file (format 3)"},
        {RootPath("extensible.wav"), MMSYSERR_ERROR, "not a PCM WAV file (format 65534)"},
        {RootPath("twelve.wav"), MMSYSERR_ERROR, "PCM of 12 bits is not supported"},
        {RootPath("avi.wav"), MMSYSERR_ERROR, "not a WAV file"},
        {RootPath("fifo.wav"), MMSYSERR_BADDEVICEID, "not an ordinary file (a FIFO)"},
        {"/dev/zero", MMSYSERR_BADDEVICEID, "not an ordinary file (a device)"},
        {RootPath("folder.wav"), MMSYSERR_BADDEVICEID, "not an ordinary file (a directory)"},
        {RootPath("missing.wav"), MMSYSERR_BADDEVICEID,
         "cannot be read (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScopedEnv env("SONAVEL_WAVEIN", "file:" + c.path);
        WAVEFORMATEX format = SpeechFormat();
        HWAVEIN device = nullptr;
        ::testing::internal::CaptureStderr();
        MMRESULT result = waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, result);
        // The line must name the file and the reason, and nothing else may be printed.
        EXPECT_EQ("[WaveIn] file:" + c.path + ": " + c.reason + "\n", said);
    }
    // Nor is a FIFO counted as a device.
    ScopedEnv fifo("SONAVEL_WAVEIN", "file:" + RootPath("fifo.wav"));
    EXPECT_EQ(0u, waveInGetNumDevs());
}

} // namespace
