#include "AlsaConfig.h"
#include "WinmmTestSupport.h"
#include "fixtures/Sound.h"
#include "winmm/WaveIn.h"

using namespace winmmtest;

namespace {

class WaveInAlsaTest : public testsupport::TempRootTest {
protected:
    MMRESULT Open(HWAVEIN* device, const WimWindow& window) {
        WAVEFORMATEX format = SpeechFormat();
        return waveInOpen(device, WAVE_MAPPER, &format, window.Callback(), 0, CALLBACK_WINDOW);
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

} // namespace
