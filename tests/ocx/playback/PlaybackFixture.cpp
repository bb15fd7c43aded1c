#include "PlaybackFixture.h"

#include "GraphRun.h"

#include "control/SonavelCtrl.h"
#include "graph/DShow.h"
#include "playback/MemoryPlayer.h"
#include "win32/Thread.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace playbacktest {

namespace {

// The message the fixture's loop is dispatching.
UINT g_dispatching = 0;

bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

Wave ParseWave(const std::string& bytes) {
    const fixtures::WavContent content = fixtures::ParseWav(bytes);
    Wave wave;
    if (!content.wave)
        return wave;
    wave.formatTag = content.formatTag;
    wave.channels = content.channels;
    wave.rate = content.rate;
    wave.bits = content.bits;
    wave.data = content.pcm;
    wave.valid = content.format && content.data;
    return wave;
}

void PlaybackTest::SetUp() {
    RecordingTest::SetUp();
    m_pageThread = GetCurrentThreadId();
    for (const char* name : {"f1", "f2", "g", "h"}) {
        std::string function = name;
        page.script.Define(function, [this, function] {
            pageCalls.push_back({function, GetCurrentThreadId() == m_pageThread, g_dispatching});
            if (function == "f2")
                mp3AtF2 = !ReadData("temp.mp3").empty();
            auto extra = onCall.find(function);
            if (extra != onCall.end() && extra->second)
                extra->second();
        });
    }
    UseFastFileOutput();
}

void PlaybackTest::TearDown() {
    onCall.clear();
    RecordingTest::TearDown();
    m_speaker.reset();
}

void PlaybackTest::UseFastFileOutput() {
    m_speaker.reset();
    m_speaker = std::make_unique<winmmtest::ScopedEnv>("SONAVEL_WAVEOUT",
                                                       "file:" + RootPath("played.wav") + ",fast");
}

void PlaybackTest::UsePacedNullOutput() {
    m_speaker.reset();
    m_speaker = std::make_unique<winmmtest::ScopedEnv>("SONAVEL_WAVEOUT", "null");
}

Wave PlaybackTest::Played() const {
    return ParseWave(testsupport::ReadFileBytes(RootPath("played.wav")));
}

void PlaybackTest::ForgetPlayed() const {
    std::remove(RootPath("played.wav").c_str());
}

std::string PlaybackTest::MakeWav(const std::string& name, const fixtures::Samples& samples) const {
    std::string path = RootPath(name);
    EXPECT_TRUE(testsupport::WriteFileBytes(path, fixtures::WavBytes(samples))) << path;
    return path;
}

std::string PlaybackTest::MakeMp3(const std::string& name, const fixtures::Samples& samples,
                                  const std::string& options) const {
    std::string wav = MakeWav(name + ".source.wav", samples);
    std::string path = RootPath(name);
    EXPECT_TRUE(RunQuietly("lame --quiet " + options + " '" + wav + "' '" + path + "'")) << path;
    return path;
}

std::string PlaybackTest::MakePlr(const std::string& name, const std::string& from) const {
    std::string path = RootPath(name);
    EXPECT_TRUE(RunQuietly(std::string("'") + PLRTOOL_PROGRAM + "' '" + from + "' '" + path + "'"))
        << path;
    return path;
}

Wave PlaybackTest::Decoded(const std::string& mp3Path) const {
    std::string decoded = RootPath("decoded.wav");
    std::remove(decoded.c_str());
    EXPECT_TRUE(RunQuietly("mpg123 -q -w '" + decoded + "' '" + mp3Path + "'")) << mp3Path;
    return ParseWave(testsupport::ReadFileBytes(decoded));
}

HRESULT PlaybackTest::Play(const char16_t* method, std::vector<std::u16string> args) {
    std::vector<VARIANT> variants;
    for (const std::u16string& arg : args)
        variants.push_back(testsupport::Arg(arg));
    return Call(control, method, variants);
}

HRESULT PlaybackTest::PlayWaveFile(const std::string& path, const char16_t* func) {
    std::u16string wide(path.begin(), path.end());
    return Play(u"PlayWaveFile", {wide, func});
}

bool PlaybackTest::Pump(const std::function<bool()>& done, DWORD milliseconds) {
    return PumpUntil(done, milliseconds, 20, [](const MSG& msg) {
        g_dispatching = msg.message;
        DispatchMessageA(&msg);
        g_dispatching = 0;
    });
}

void PlaybackTest::PumpFor(DWORD milliseconds) {
    Pump([] { return false; }, milliseconds);
}

std::vector<std::string> PlaybackTest::PageCallNames() const {
    std::vector<std::string> names;
    for (const PageCall& call : pageCalls)
        names.push_back(call.name);
    return names;
}

REFERENCE_TIME PlaybackTest::PlaybackClockTime() const {
    IReferenceClock* clock =
        graphrun::GraphClock(State()->m_pPlayer ? State()->m_pPlayer->GetMediaEvent() : nullptr);
    REFERENCE_TIME time = -1;
    if (clock) {
        clock->GetTime(&time);
        clock->Release();
    }
    return time;
}

void PlaybackTest::PostGraphNotify() const {
    EXPECT_TRUE(PostMessageA(Window(), WM_SONAVEL_GRAPHNOTIFY, 0, 0));
}

} // namespace playbacktest
