// The memory player on its own: which paths it opens, the failures that leave it Idle with the
// apartment balanced and no thread behind, and a graph that cannot be made.
#include "PlayerTestSupport.h"
#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "fixtures/Sound.h"
#include "playback/MemoryPlayer.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using playertest::OpenWatch;
using playertest::ThreadCount;
using playertest::WaitForThreadCount;

std::string ToneWav() {
    return fixtures::WavBytes(fixtures::Tone(4000, 440, 60));
}

class MemoryPlayerTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        apartment = platform::ComInitCount();
    }
    void TearDown() override {
        CoUninitialize();
        TempRootTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = RootPath(name);
        EXPECT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path;
        return path;
    }
    // PlayFile failed and left the player Idle, the apartment as it was.
    void ExpectRefused(CMemoryPlayer& player, const std::string& path) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(player.PlayFile(path.c_str()));
        EXPECT_EQ(player.GetMediaEvent(), nullptr);
        EXPECT_EQ(platform::ComInitCount(), apartment);
        EXPECT_FALSE(player.Stop());
    }

    int apartment = 0;
};

TEST_F(MemoryPlayerTest, TheExtensionDecidesWhetherTheFileIsOpenedAtAll) {
    struct Case {
        const char* name;
        bool opened;
    };
    const Case cases[] = {
        {"x.WAV", true},  {"x.Mp3", true}, {"x.PLR", true}, {".mp3", true}, {"x.wave", false},
        {"x.ogg", false}, {"abc", false},  {"x.mp", false}, {"mp3", false}, {"x_mp3", false},
    };
    // Empty files: those that pass the test are opened, and then no graph can play them.
    for (const Case& c : cases)
        Write(c.name, "");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(Root().c_str()), 0);
    CMemoryPlayer player(nullptr);
    {
        OpenWatch watch(Root());
        for (const Case& c : cases) {
            ExpectRefused(player, c.name);
            EXPECT_EQ(watch.Opened(),
                      c.opened ? std::vector<std::string>{c.name} : std::vector<std::string>{})
                << c.name;
        }
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(MemoryPlayerTest, AFileThatCannotPlayLeavesThePlayerIdleWithNothingBehind) {
    ASSERT_EQ(::mkdir(RootPath("folder.wav").c_str(), 0755), 0);
    // A WAV followed by a hole up to 4 GiB and beyond: a size cut to 32 bits would leave
    // exactly the WAV, which would play.
    std::string wav = ToneWav();
    ASSERT_TRUE(playertest::MakeSparseFile(RootPath("huge.wav"), wav, (1ull << 32) + wav.size()));
    const std::string paths[] = {
        RootPath("missing.wav"),
        "",
        RootPath("folder.wav"),
        Write("empty.mp3", ""),
        // No frame sync anywhere.
        Write("garbage.mp3", std::string(20000, '\x5A')),
        Write("garbage.plr", std::string(20000, '\x5A')),
        Write("text.wav", "not a RIFF file at all"),
        RootPath("huge.wav"),
    };
    const int threads = ThreadCount();
    CMemoryPlayer player(nullptr);
    for (const std::string& path : paths)
        ExpectRefused(player, path);
    EXPECT_LE(WaitForThreadCount(threads), threads);
}

TEST_F(MemoryPlayerTest, APlaybackHoldsTheApartmentOnceUntilItStops) {
    // A minute of sound to the paced null output: it stays open through the test.
    const std::string path =
        Write("long.wav", fixtures::WavBytes(fixtures::Tone(8000 * 60, 200, 40)));
    const int threads = ThreadCount();
    {
        CMemoryPlayer player(nullptr);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(player.PlayFile(path.c_str()));
            EXPECT_NE(player.GetMediaEvent(), nullptr);
            EXPECT_EQ(platform::ComInitCount(), apartment + 1);
            // A second request leaves the open playback alone.
            EXPECT_FALSE(player.PlayFile(path.c_str()));
            EXPECT_NE(player.GetMediaEvent(), nullptr);
            EXPECT_TRUE(player.PauseResume());
            EXPECT_FALSE(player.PauseResume());
            EXPECT_TRUE(player.PauseResume());
            EXPECT_FALSE(player.Stop());
            EXPECT_EQ(player.GetMediaEvent(), nullptr);
            EXPECT_EQ(platform::ComInitCount(), apartment);
            EXPECT_FALSE(player.Stop());
            EXPECT_EQ(platform::ComInitCount(), apartment);
        }
        // Destroyed while playing: the destructor stops it.
        ASSERT_TRUE(player.PlayFile(path.c_str()));
    }
    EXPECT_EQ(platform::ComInitCount(), apartment);
    EXPECT_LE(WaitForThreadCount(threads), threads);
}

TEST_F(MemoryPlayerTest, StopAndPauseWhenIdleDoNothing) {
    CMemoryPlayer player(nullptr);
    EXPECT_FALSE(player.Stop());
    EXPECT_FALSE(player.Stop());
    EXPECT_FALSE(player.PauseResume());
    EXPECT_EQ(player.GetMediaEvent(), nullptr);
    EXPECT_EQ(platform::ComInitCount(), apartment);
}

TEST_F(MemoryPlayerTest, AThreadOfTheOtherModelKeepsItsOwnInitialisation) {
    // CoInitializeEx fails there (RPC_E_CHANGED_MODE) and so must not be balanced.
    const std::string path = Write("tone.wav", ToneWav());
    const std::string garbage = Write("garbage.mp3", std::string(20000, '\x5A'));
    std::thread worker([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CMemoryPlayer player(nullptr);
        player.PlayFile(garbage.c_str());
        EXPECT_EQ(platform::ComInitCount(), 1);
        player.PlayFile(path.c_str());
        player.Stop();
        EXPECT_EQ(platform::ComInitCount(), 1);
        CoUninitialize();
    });
    worker.join();
}

HRESULT RefuseToCreate(IUnknown*, REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return E_OUTOFMEMORY;
}

// The graph class is replaced for the rest of the process, so this runs in a child of its own.
TEST_F(MemoryPlayerTest, AGraphThatCannotBeMadeFailsThePlaybackAndBalancesTheApartment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = Write("tone.wav", ToneWav());
    EXPECT_EXIT(
        {
            platform::RegisterBuiltinClass(CLSID_FilterGraph, RefuseToCreate);
            CMemoryPlayer player(nullptr);
            bool played = player.PlayFile(path.c_str());
            bool balanced = platform::ComInitCount() == apartment;
            bool idle = player.GetMediaEvent() == nullptr && !player.Stop();
            std::fprintf(stderr, "played %d balanced %d idle %d\n", played, balanced, idle);
            std::_Exit(!played && balanced && idle ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "played 0 balanced 1 idle 1");
}

} // namespace
