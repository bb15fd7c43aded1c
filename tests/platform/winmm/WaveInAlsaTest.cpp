#include "AlsaConfig.h"
#include "AlsaPipe.h"
#include "WinmmTestSupport.h"
#include "fixtures/Sound.h"
#include "winmm/WaveIn.h"
#include "winmm/WaveInAlsa.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace winmmtest;

namespace {

class WaveInAlsaTest : public testsupport::TempRootTest {
protected:
    MMRESULT Open(HWAVEIN* device, const WimWindow& window) {
        WAVEFORMATEX format = SpeechFormat();
        return waveInOpen(device, WAVE_MAPPER, &format, window.Callback(), 0, CALLBACK_WINDOW);
    }
    // A capture from the pipe microphone through ALSA into three buffers of 400 bytes, its
    // messages going to `window`. Start opens and starts it.
    struct PipeCapture {
        explicit PipeCapture(const std::string& root)
            : microphone(root, SONAVEL_ALSA_PIPE_PLUGIN) {}
        PipeMicrophone microphone;
        ScopedEnv env{"SONAVEL_WAVEIN", "alsa"};
        WimWindow window;
        HWAVEIN device = nullptr;
        Buffers buffers{400};
    };
    void Start(PipeCapture& capture) {
        ASSERT_EQ(MMSYSERR_NOERROR, Open(&capture.device, capture.window));
        ASSERT_EQ(MMSYSERR_NOERROR, capture.buffers.QueueAll(capture.device));
        ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(capture.device));
    }
    // Captures three buffers of `length` from the wave-in device SONAVEL_WAVEIN names.
    std::string CaptureThree(DWORD length) {
        WimWindow window;
        HWAVEIN device = nullptr;
        EXPECT_EQ(MMSYSERR_NOERROR, Open(&device, window));
        if (!device)
            return "";
        Buffers buffers(length);
        EXPECT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
        EXPECT_EQ(MMSYSERR_NOERROR, waveInStart(device));
        EXPECT_TRUE(window.PumpData(3));
        std::string captured;
        for (const WimMessage& m : window.Data()) {
            EXPECT_EQ(length, m.recorded);
            EXPECT_EQ(device, m.device);
            captured += m.data;
        }
        EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(device));
        EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
        return captured;
    }
};

TEST_F(WaveInAlsaTest, CapturesFromTheDefaultOrANamedPcmInOrder) {
    struct Case {
        const char* pcm;     // the PCM the configuration defines
        const char* setting; // SONAVEL_WAVEIN
        fixtures::Samples sound;
        DWORD bufferLength; // three buffers hold the whole sound
    };
    const Case cases[] = {
        {"!default", "alsa",
         fixtures::Join({fixtures::Counting(8000), fixtures::Bursts(4000, 250, 250)}), 4000},
        {"sonavel_mic", "alsa:sonavel_mic", fixtures::Counting(3000), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A configuration file of its own for each case: ALSA reads its configuration again
        // when the list of its files changes, not when a file is rewritten within a second.
        std::string folder = testsupport::MakeTempDir("alsa");
        std::string input = folder + "/input.raw";
        std::string bytes(c.sound.begin(), c.sound.end());
        ASSERT_TRUE(testsupport::WriteFileBytes(input, bytes));
        {
            AlsaConfig config(folder, AlsaConfig::FilePcm(c.pcm, input));
            ScopedEnv env("SONAVEL_WAVEIN", c.setting);
            EXPECT_EQ(bytes, CaptureThree(c.bufferLength));
        }
        testsupport::RemoveTree(folder);
    }
}

TEST_F(WaveInAlsaTest, APcmThatIsNotThereIsNoMicrophone) {
    AlsaConfig config(Root(), "pcm.sonavel_null { type null }\n");
    for (const char* setting : {"alsa", "alsa:sonavel_missing"}) {
        SCOPED_TRACE(setting);
        ScopedEnv env("SONAVEL_WAVEIN", setting);
        WAVEFORMATEX format = SpeechFormat();
        HWAVEIN device = nullptr;
        EXPECT_EQ((MMRESULT)MMSYSERR_BADDEVICEID,
                  waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL));
        EXPECT_EQ(0u, waveInGetNumDevs());
    }
}

TEST_F(WaveInAlsaTest, ResetStopsARunningCaptureAndNothingComesAfterTheClose) {
    // ALSA's null PCM gives sound as fast as it is read, so the device thread is busy reading
    // when the reset comes.
    AlsaConfig config(Root(), "pcm.!default { type null }\n");
    ScopedEnv env("SONAVEL_WAVEIN", "alsa");
    EXPECT_EQ(1u, waveInGetNumDevs());
    WimWindow window;
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, Open(&device, window));
    Buffers buffers(400);
    window.onData = [device](const WimMessage& m) {
        waveInPrepareHeader(device, m.header, sizeof(WAVEHDR));
        waveInAddBuffer(device, m.header, sizeof(WAVEHDR));
    };
    ASSERT_EQ(MMSYSERR_NOERROR, buffers.QueueAll(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(device));
    ASSERT_TRUE(window.PumpData(20));
    window.onData = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(device));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(device));
    ASSERT_TRUE(window.Pump([&] { return window.All().back().message == MM_WIM_CLOSE; }));
    size_t count = window.All().size();
    window.Pump([] { return false; }, 30);
    EXPECT_EQ(count, window.All().size());
    // Buffers came back in the order they were queued: 0, 1, 2, 0, ...
    std::vector<WimMessage> data = window.Data();
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(&buffers.headers[i % 3], data[i].header) << i;
}

// Pumps the window's messages until `until` holds (it is asked every few milliseconds, as it
// may change without a message), for at most ten seconds.
bool Within(WimWindow& window, const std::function<bool()>& until) {
    for (int i = 0; i < 1000; ++i) {
        if (window.Pump(until, 10))
            return true;
    }
    return false;
}

TEST_F(WaveInAlsaTest, ACaptureWaitsInPollForTheMicrophoneAndAResetEndsTheWait) {
    PipeCapture capture(Root());
    ASSERT_NO_FATAL_FAILURE(Start(capture));
    std::string first(400, 'a'), part(100, 'b');
    capture.microphone.Say(first);
    ASSERT_TRUE(capture.window.PumpData(1));
    EXPECT_TRUE(first == capture.window.Data()[0].data);
    // A part of a buffer, then nothing: the device thread waits in poll with it.
    capture.microphone.Say(part);
    ASSERT_TRUE(Within(capture.window, [&] { return capture.microphone.Heard(); }));
    capture.window.Pump([] { return false; }, 50);
    EXPECT_EQ(1u, capture.window.Data().size());
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(capture.device));
    ASSERT_TRUE(capture.window.PumpData(3));
    std::vector<WimMessage> data = capture.window.Data();
    EXPECT_EQ(100u, data[1].recorded);
    EXPECT_TRUE(part == data[1].data);
    EXPECT_EQ(0u, data[2].recorded);
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(capture.device));
}

TEST_F(WaveInAlsaTest, AnOverrunLosesTheMomentAndTheCaptureGoesOn) {
    PipeCapture capture(Root());
    ASSERT_NO_FATAL_FAILURE(Start(capture));
    capture.microphone.Say(std::string(400, 'a'));
    ASSERT_TRUE(capture.window.PumpData(1));
    capture.microphone.Command("X");
    capture.microphone.Say("c"); // wakes the poll: the device finds the overrun
    ASSERT_TRUE(Within(capture.window, [&] { return capture.microphone.Heard(); }));
    capture.microphone.Say(std::string(399, 'd'));
    ASSERT_TRUE(capture.window.PumpData(2));
    EXPECT_TRUE("c" + std::string(399, 'd') == capture.window.Data()[1].data);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(capture.device));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(capture.device));
}

TEST_F(WaveInAlsaTest, ASuspendedMicrophoneIsResumedAndTheCaptureGoesOn) {
    const struct {
        const char* what;
        const char* commands;
    } cases[] = {
        {"the stream resumes running", "SR"},
        {"the stream resumes prepared", "SP"},
        {"the driver cannot resume", "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipeCapture capture(Root());
        ASSERT_NO_FATAL_FAILURE(Start(capture));
        capture.microphone.Say(std::string(400, 'a'));
        ASSERT_TRUE(capture.window.PumpData(1));
        capture.microphone.Command(c.commands);
        std::string after(400, 'e');
        capture.microphone.Say(after);
        ASSERT_TRUE(capture.window.PumpData(2)) << "the capture did not go on after the suspend";
        EXPECT_TRUE(after == capture.window.Data()[1].data);
        EXPECT_EQ((DWORD)(WHDR_DONE | WHDR_PREPARED), capture.window.Data()[1].flags);
        EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(capture.device));
        EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(capture.device));
    }
}

TEST_F(WaveInAlsaTest, ADeviceThatCannotBeOpenedGivesTheSystemsCodeForWhy) {
    WAVEFORMATEX cdQuality{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    const struct {
        const char* what;
        const char* options;
        WAVEFORMATEX format;
        MMRESULT result;
    } cases[] = {
        {"in use", "error 16", SpeechFormat(), MMSYSERR_ALLOCATED},
        {"out of memory", "error 12", SpeechFormat(), MMSYSERR_NOMEM},
        {"gone", "error 19", SpeechFormat(), MMSYSERR_BADDEVICEID},
        {"a format it does not take", "", cdQuality, WAVERR_BADFORMAT},
        {"the format it takes", "", SpeechFormat(), MMSYSERR_NOERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipeMicrophone microphone(Root(), SONAVEL_ALSA_PIPE_PLUGIN, c.options);
        ScopedEnv env("SONAVEL_WAVEIN", "alsa");
        HWAVEIN device = nullptr;
        EXPECT_EQ(c.result, waveInOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL));
        if (c.result == MMSYSERR_NOERROR) {
            EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(device));
        }
    }
}

TEST_F(WaveInAlsaTest, AnUnpluggedMicrophoneHandsBackEveryBufferAndTakesNoMore) {
    PipeCapture capture(Root());
    ASSERT_NO_FATAL_FAILURE(Start(capture));
    std::string part(150, 'p');
    capture.microphone.Say(part);
    ASSERT_TRUE(Within(capture.window, [&] { return capture.microphone.Heard(); }));
    capture.microphone.Command("U");
    capture.microphone.Say("u"); // wakes the poll: the device finds itself gone
    ASSERT_TRUE(capture.window.PumpData(3));
    std::vector<WimMessage> data = capture.window.Data();
    EXPECT_TRUE(part == data[0].data) << "the buffer being filled comes back with what it has";
    EXPECT_EQ(0u, data[1].recorded);
    EXPECT_EQ(0u, data[2].recorded);
    EXPECT_EQ((MMRESULT)MMSYSERR_NODRIVER,
              waveInAddBuffer(capture.device, &capture.buffers.headers[0], sizeof(WAVEHDR)));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(capture.device));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(capture.device));
}

// A driver that is not ready to resume says -EAGAIN (no plugin can say it through libasound's
// I/O plugin layer, so the driver is played by a function): the capture tries again, and a
// reset or close does not wait for the driver meanwhile.
TEST_F(WaveInAlsaTest, AResumeIsTriedUntilTheDriverIsReadyOrTheDeviceIsInterrupted) {
    const struct {
        const char* what;
        int notReady;    // -EAGAIN answers before the last one
        int last;        // the driver's answer then
        int interruptAt; // the attempt during which the device is interrupted (0: never)
        std::optional<int> result;
        int attempts;
    } cases[] = {
        {"ready at once", 0, 0, 0, 0, 1},
        {"ready on the third attempt", 2, 0, 0, 0, 3},
        {"the driver cannot resume", 1, -ENOSYS, 0, -ENOSYS, 2},
        {"interrupted while the driver is not ready", 3, 0, 1, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ASSERT_GE(wake, 0);
        int attempts = 0;
        std::optional<int> result = platform::ResumeWhenReady(
            [&] {
                ++attempts;
                if (attempts == c.interruptAt)
                    eventfd_write(wake, 1);
                return attempts <= c.notReady ? -EAGAIN : c.last;
            },
            wake, c.interruptAt ? 200 : 1);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.attempts, attempts);
        eventfd_t left = 0;
        EXPECT_NE(0, eventfd_read(wake, &left)) << "the wake is drained";
        ::close(wake);
    }
}

} // namespace
