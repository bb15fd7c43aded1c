// What the control's playback tests share: the recording tests' control in a page (active, with
// a window), the speaker (a WAV file written fast, or the paced null output), sound files made
// on the spot (WAV from the sound fixtures, MP3 by lame, plr by plrtool), what was played, and
// a message loop that notes which message each page call came through.
#pragma once

#include "RecordingFixture.h"
#include "graph/DShow.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace playbacktest {

// A WAV file: its format and the bytes of its data chunk.
struct Wave {
    bool valid = false;
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    std::string data;
};
Wave ParseWave(const std::string& bytes);

// One call of a page function.
struct PageCall {
    std::string name;
    bool onPageThread = false;
    // The message being dispatched when the call came (0 outside the fixture's loop).
    UINT message = 0;
};

class PlaybackTest : public recordingtest::RecordingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plays into played.wav under the root, as fast as it renders, from the next playback on.
    void UseFastFileOutput();
    // The silent output paced by the clock, from the next playback on.
    void UsePacedNullOutput();
    // What the fast file output wrote.
    Wave Played() const;
    // Removes played.wav, so the next playback's output stands alone.
    void ForgetPlayed() const;

    // Files under the root (Linux paths, which the control takes as they stand).
    std::string MakeWav(const std::string& name, const fixtures::Samples& samples) const;
    // An MP3 that lame makes of the samples (8 kHz mono), with its options.
    std::string MakeMp3(const std::string& name, const fixtures::Samples& samples,
                        const std::string& options = "-b 32") const;
    // plrtool IN OUT.
    std::string MakePlr(const std::string& name, const std::string& from) const;
    // The PCM mpg123 decodes from an MP3 file.
    Wave Decoded(const std::string& mp3Path) const;

    // Calls a play method with its string arguments.
    HRESULT Play(const char16_t* method, std::vector<std::u16string> args);
    HRESULT PlayWaveFile(const std::string& path, const char16_t* func = u"f1");
    // Runs the page thread's messages until done() or the time-out; returns done().
    bool Pump(const std::function<bool()>& done, DWORD milliseconds = 30000);
    // Runs messages for a while.
    void PumpFor(DWORD milliseconds);
    bool PumpUntilPageCalls(size_t count) {
        return Pump([&] { return pageCalls.size() >= count; });
    }
    std::vector<std::string> PageCallNames() const;
    // The time of the open playback's reference clock (the renderer's: it stands still while
    // nothing is rendered); -1 without a playback or a clock.
    REFERENCE_TIME PlaybackClockTime() const;
    // The control's window, and a message posted to it as the graph posts its notification.
    HWND Window() const { return State()->m_hWnd; }
    void PostGraphNotify() const;

    // Every call of f1, f2, g and h, in order.
    std::vector<PageCall> pageCalls;
    // Runs inside a call of the named function, after it was noted (set before the call).
    std::map<std::string, std::function<void()>> onCall;

private:
    std::unique_ptr<winmmtest::ScopedEnv> m_speaker;
    DWORD m_pageThread = 0;
};

} // namespace playbacktest
