// What the recording tests share: a control in a test page, active in place so that it has a
// window, a page whose functions f1 and f2 record their calls, the message boxes shown, the
// microphones (a WAV file made from the sound fixtures, or the scripted device), the page
// thread's message loop, and readers for temp.wav and temp.mp3.
#pragma once

#include "SonavelFixture.h"
#include "WinmmTestSupport.h"
#include "fixtures/Sound.h"
#include "win32/UiService.h"
#include "winmm/WaveInScripted.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recordingtest {

using fixtures::Samples;
using platform::testing::WaveInCall;

const int kBuffer = CSonavelCtrl::kCaptureBufferBytes;

bool PathExists(const std::string& path);

// A buffer every sensitivity hears as speech, and one that is silence.
Samples LoudBuffer();
Samples QuietBuffer();

// The message boxes shown while the object lives (texts in UTF-8), each answered with OK.
class BoxRecorder final : public platform::IUiService {
public:
    BoxRecorder() : m_previous(platform::SetUiService(this)) {}
    ~BoxRecorder() override { platform::SetUiService(m_previous); }
    int ShowMessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
        texts.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    INT_PTR ShowDialog(const platform::DialogRequest&) override { return IDOK; }

    std::vector<std::string> texts;
    std::vector<UINT> types;

private:
    platform::IUiService* m_previous;
};

// temp.wav as the control writes it.
struct WavFile {
    bool valid = false; // the header is the control's 46-byte layout
    uint32_t riffSize = 0;
    uint32_t fmtSize = 0;
    WAVEFORMATEX format{};
    uint32_t dataSize = 0;
    std::string samples; // what follows the data chunk's header
    size_t fileSize = 0;
};
WavFile ReadWav(const std::string& bytes);

// A decoded MP3: its first frame's bit rate and the duration of what it decodes to (mpg123).
struct Mp3Facts {
    int kbps = 0;
    double seconds = -1;
};
Mp3Facts ExamineMp3(const std::string& path, const std::string& scratchDir);

class RecordingTest : public testsupport::SonavelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new control in `page`, active in place; released by the fixture.
    IDispatch* MakeControl();
    // A control the test releases itself (Destroy).
    IDispatch* MakeOwnedControl();
    void Destroy(IDispatch* control);
    CSonavelCtrl* State() const { return Ctrl(control); }

    // The microphone: a WAV file of `sound` (8 kHz, 8-bit, mono) that fills each buffer at
    // once and then gives silence.
    void UseMicrophone(const Samples& sound);
    // The scripted device for every capture from now on.
    void UseScriptedDevice();
    // Calls of one kind the scripted device saw so far.
    size_t CountCalls(WaveInCall call) const;
    // Hands the running capture (of `capturing`, else of the fixture's control) one buffer
    // (`recorded` bytes recorded) and runs messages until the control queued it again or
    // stopped.
    void Feed(const Samples& bytes, DWORD recorded, const CSonavelCtrl* capturing = nullptr);
    void Feed(const Samples& bytes) { Feed(bytes, static_cast<DWORD>(bytes.size())); }

    HRESULT Record(const char16_t* f1 = u"f1", const char16_t* f2 = u"f2");
    HRESULT Listen(const char16_t* f1 = u"f1", const char16_t* f2 = u"f2");
    HRESULT StopRecordDoNothing() { return Call(control, u"StopRecordDoNothing"); }

    // Runs the page thread's messages until done() or the time-out; returns done().
    static bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 30000);
    // Runs messages until the page has been called `count` times in all.
    bool PumpUntilCalls(size_t count) {
        return PumpUntil([&] { return page.script.invocations.size() >= count; });
    }
    std::vector<std::string> Calls() const { return page.script.Calls(); }

    // The message of errorDebug.log's lines, in UTF-8.
    std::vector<std::string> LogMessages() const;

    testsupport::TestPage page;
    IDispatch* control = nullptr;
    BoxRecorder boxes;
    std::shared_ptr<platform::testing::WaveInScript> script;
    // Whether temp.mp3 existed, and its size, when f2 was called.
    bool mp3AtF2 = false;

private:
    void Activate(IDispatch* dispatch);
    std::unique_ptr<winmmtest::ScopedEnv> m_microphone;
};

} // namespace recordingtest
