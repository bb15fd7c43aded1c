// Creating the control through its class factory: its initial state, the base data directory,
// the stored sensitivity, and creations that fail because volumSet cannot be written.
#include "SonavelFixture.h"
#include "support/FifosAndDevices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using testsupport::SonavelTest;

// The capture buffers are one contiguous block inside the object: three half-second buffers.
static_assert(sizeof(CSonavelCtrl::m_captureBuffers) == 3 * 4000, "three buffers of 4000 bytes");
static_assert(sizeof(CSonavelCtrl::m_captureBuffers[0]) == 4000, "a stride of 4000 bytes");

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST_F(SonavelTest, AFirstControlMakesTheDataDirectoryAndStoresTheDefaultSensitivity) {
    ASSERT_FALSE(IsDirectory(RootPath("drive_c/Pelorant")));
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(IsDirectory(RootPath("drive_c/Pelorant")));
    EXPECT_EQ(ReadData("volumSet"), "3\r\n");

    const CSonavelCtrl* ctrl = Ctrl(control);
    EXPECT_EQ(ctrl->m_nThreshold, 109);
    EXPECT_EQ(ctrl->m_pPlayer, nullptr);
    EXPECT_FALSE(ctrl->m_bRecording);
    EXPECT_FALSE(ctrl->m_bPlaying);
    EXPECT_FALSE(ctrl->m_bVoiceDetected);
    EXPECT_FALSE(ctrl->m_bPaused);
    EXPECT_TRUE(ctrl->m_bSaveToFile);
    EXPECT_EQ(ctrl->m_nPlayErrorCode, 0);
    EXPECT_EQ(ctrl->m_waveFormat.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(ctrl->m_waveFormat.nChannels, 1);
    EXPECT_EQ(ctrl->m_waveFormat.nSamplesPerSec, 8000u);
    EXPECT_EQ(ctrl->m_waveFormat.nAvgBytesPerSec, 8000u);
    EXPECT_EQ(ctrl->m_waveFormat.nBlockAlign, 1);
    EXPECT_EQ(ctrl->m_waveFormat.wBitsPerSample, 8);
    EXPECT_EQ(ctrl->m_waveFormat.cbSize, 0);
    // The microphone volume found no mixer (SONAVEL_MIXER=none): the failed open's result stays.
    EXPECT_EQ(ctrl->m_mmResult, static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    EXPECT_STREQ(ctrl->m_pszBaseDir, "C:/Pelorant");
    EXPECT_STREQ(ctrl->m_strTempWavPath, "C:/Pelorant/temp.wav");
    EXPECT_STREQ(ctrl->m_strTempMp3Path, "C:/Pelorant/temp.mp3");
    EXPECT_EQ(ctrl->m_hWavFile, nullptr);
    EXPECT_TRUE(ctrl->m_strFunc1.IsEmpty());
    EXPECT_TRUE(ctrl->m_strFunc2.IsEmpty());
    EXPECT_EQ(ctrl->m_nBufferCount, 3);
    EXPECT_EQ(ctrl->m_nSilentBuffers, 0);

    EXPECT_EQ(CallShort(control, u"GetRecordValve"), 3);
    EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
}

TEST_F(SonavelTest, TheStoredSensitivityIsClampedIntoTheThresholdAndWrittenBack) {
    struct Case {
        const char* stored;
        int threshold;
        const char* rewritten;
    };
    const Case cases[] = {
        {"0\r\n", 100, "0\r\n"}, {"4", 112, "4\r\n"},     {"5\r\n", 115, "5\r\n"},
        {"7", 115, "5\r\n"},     {"8\r\n", 115, "5\r\n"}, {"9", 115, "5\r\n"},
        {"42", 112, "4\r\n"},    {" 4", 109, "3\r\n"},    {"x", 109, "3\r\n"},
        {"-2", 109, "3\r\n"},    {"+1", 109, "3\r\n"},    {"", 109, "3\r\n"},
        {"\r\n", 109, "3\r\n"},
    };
    for (const Case& c : cases) {
        WriteData("volumSet", c.stored);
        IDispatch* control = Create();
        ASSERT_NE(control, nullptr) << c.stored;
        EXPECT_EQ(Ctrl(control)->m_nThreshold, c.threshold) << '"' << c.stored << '"';
        EXPECT_EQ(ReadData("volumSet"), c.rewritten) << '"' << c.stored << '"';
    }
}

TEST_F(SonavelTest, AnExistingDataDirectoryIsKeptWithItsFiles) {
    WriteData("temp.mp3", "earlier recording");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(ReadData("temp.mp3"), "earlier recording");
    EXPECT_EQ(ReadData("volumSet"), "3\r\n");
}

// Each setup leaves volumSet impossible to read or write; the factory then makes no control.
TEST_F(SonavelTest, AVolumSetThatCannotBeWrittenFailsTheCreationCleanly) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        HRESULT result; // the file exception's error; S_OK: any failure
    };
    const Case cases[] = {
        {"volumSet is a directory",
         [&] {
             MakeDataDir();
             ASSERT_EQ(::mkdir(DataPath("volumSet").c_str(), 0755), 0);
         },
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"C:/Pelorant is a file, so neither it nor volumSet can be made",
         [&] {
             ::mkdir(RootPath("drive_c").c_str(), 0755);
             ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/Pelorant"), "x"));
         },
         S_OK},
    };
    for (const Case& c : cases) {
        testsupport::RemoveTree(RootPath("drive_c"));
        c.prepare();
        HRESULT hr = S_OK;
        EXPECT_EQ(Create(&hr), nullptr) << c.what;
        EXPECT_TRUE(FAILED(hr)) << c.what;
        if (c.result != S_OK) {
            EXPECT_EQ(hr, c.result) << c.what;
        }
        EXPECT_EQ(CanUnloadNow(), S_OK) << c.what;
    }
}

// A volumSet that is a FIFO or a device fails the creation at once, as one that cannot be
// opened does, and is left as it was.
TEST_F(SonavelTest, AVolumSetThatIsNoOrdinaryFileFailsTheCreationAtOnce) {
    for (testsupport::SpecialKind kind :
         {testsupport::SpecialKind::Fifo, testsupport::SpecialKind::NullDevice}) {
        SCOPED_TRACE(testsupport::NameOf(kind));
        testsupport::RemoveTree(RootPath("drive_c/Pelorant"));
        MakeDataDir();
        if (!testsupport::MakeSpecial(DataPath("volumSet"), kind))
            continue; // device nodes need the right to make them
        const std::string before = testsupport::KindAt(DataPath("volumSet"));
        testsupport::FifoRelease release(DataPath("volumSet"));
        HRESULT hr = S_OK;
        EXPECT_EQ(Create(&hr), nullptr);
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(release.Released());
        EXPECT_EQ(testsupport::KindAt(DataPath("volumSet")), before);
        EXPECT_EQ(CanUnloadNow(), S_OK);
    }
}

TEST_F(SonavelTest, AVolumSetWriteCutOffByTheFileSizeLimitFailsTheCreation) {
    MakeDataDir();
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    HRESULT hr = S_OK;
    IDispatch* control = Create(&hr);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(CanUnloadNow(), S_OK);
    // The emptied file reads as no stored value: the next control stores the default.
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(ReadData("volumSet"), "3\r\n");
}

TEST_F(SonavelTest, ControlsShareVolumSetButKeepTheirOwnThreshold) {
    IDispatch* first = Create();
    IDispatch* second = Create();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(Call(first, u"SetRecordValve", {testsupport::Arg(short(5))}), S_OK);
    EXPECT_EQ(Ctrl(first)->m_nThreshold, 115);
    EXPECT_EQ(Ctrl(second)->m_nThreshold, 109);
    EXPECT_EQ(CallShort(second, u"GetRecordValve"), 5);
    // A control made now starts with the stored value.
    IDispatch* third = Create();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Ctrl(third)->m_nThreshold, 115);
}

} // namespace
