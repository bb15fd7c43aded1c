#include "RecordingFixture.h"

#include "com/ClassObject.h"
#include "control/SonavelIds.h"
#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace recordingtest {

bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Samples LoudBuffer() {
    return fixtures::Bursts(kBuffer, 200, 300);
}

Samples QuietBuffer() {
    return fixtures::Silence(kBuffer);
}

namespace {

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

} // namespace

WavFile ReadWav(const std::string& bytes) {
    WavFile wav;
    wav.fileSize = bytes.size();
    if (bytes.size() < 46 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(38, 4, "data") != 0)
        return wav;
    wav.valid = true;
    wav.riffSize = Le32(bytes, 4);
    wav.fmtSize = Le32(bytes, 16);
    std::memcpy(&wav.format, bytes.data() + 20, sizeof(WAVEFORMATEX));
    wav.dataSize = Le32(bytes, 42);
    wav.samples = bytes.substr(46);
    return wav;
}

Mp3Facts ExamineMp3(const std::string& path, const std::string& scratchDir) {
    Mp3Facts facts;
    std::string mp3 = testsupport::ReadFileBytes(path);
    size_t at = 0;
    if (mp3.compare(0, 3, "ID3") == 0 && mp3.size() >= 10) {
        size_t tag = 0;
        for (int i = 6; i < 10; ++i)
            tag = (tag << 7) | (static_cast<uint8_t>(mp3[i]) & 0x7F);
        at = 10 + tag;
    }
    for (; at + 4 <= mp3.size(); ++at) {
        auto b1 = static_cast<uint8_t>(mp3[at]), b2 = static_cast<uint8_t>(mp3[at + 1]);
        if (b1 != 0xFF || (b2 & 0xE0) != 0xE0)
            continue;
        int version = (b2 >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
        int layer = (b2 >> 1) & 3;   // 1: layer III
        int index = static_cast<uint8_t>(mp3[at + 2]) >> 4;
        if (layer != 1 || version == 1 || index == 0 || index == 15)
            continue;
        static const int mpeg1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
        static const int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        facts.kbps = version == 3 ? mpeg1[index] : mpeg2[index];
        break;
    }
    std::string decoded = scratchDir + "/decoded.wav";
    std::string command = "mpg123 -q -w '" + decoded + "' '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return facts;
    std::string wav = testsupport::ReadFileBytes(decoded);
    // mpg123 writes a canonical header: fmt at 12, data after it.
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0)
        return facts;
    size_t chunk = 12;
    uint32_t rate = 0, blockAlign = 0;
    while (chunk + 8 <= wav.size()) {
        uint32_t size = Le32(wav, chunk + 4);
        if (wav.compare(chunk, 4, "fmt ") == 0) {
            rate = Le32(wav, chunk + 12);
            blockAlign = static_cast<uint8_t>(wav[chunk + 20]) |
                         (static_cast<uint8_t>(wav[chunk + 21]) << 8);
        } else if (wav.compare(chunk, 4, "data") == 0) {
            size_t data = std::min<size_t>(size, wav.size() - chunk - 8);
            if (rate && blockAlign)
                facts.seconds = static_cast<double>(data) / blockAlign / rate;
            break;
        }
        chunk += 8 + size + (size & 1);
    }
    return facts;
}

void RecordingTest::SetUp() {
    SonavelTest::SetUp();
    page.script.Define("f1");
    page.script.Define("f2", [this] { mp3AtF2 = !ReadData("temp.mp3").empty(); });
    control = MakeControl();
    ASSERT_NE(control, nullptr);
}

void RecordingTest::TearDown() {
    SonavelTest::TearDown();
    if (script)
        platform::testing::RemoveScriptedWaveIn();
    m_microphone.reset();
}

void RecordingTest::Activate(IDispatch* dispatch) {
    SetSite(dispatch, &page.site);
    // The page's site has no in-place support: the control gets a hidden window of this
    // thread for its messages.
    ASSERT_EQ(Ctrl(dispatch)->DoVerb(OLEIVERB_INPLACEACTIVATE), S_OK);
    ASSERT_NE(Ctrl(dispatch)->m_hWnd, nullptr);
}

IDispatch* RecordingTest::MakeControl() {
    IDispatch* made = Create();
    if (made)
        Activate(made);
    return made;
}

IDispatch* RecordingTest::MakeOwnedControl() {
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddress(Module(), "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!getClassObject || getClassObject(CLSID_Sonavel, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory)) != S_OK)
        return nullptr;
    IDispatch* made = nullptr;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&made));
    factory->Release();
    if (made)
        Activate(made);
    return made;
}

void RecordingTest::Destroy(IDispatch* owned) {
    SetSite(owned, nullptr);
    EXPECT_EQ(owned->Release(), 0u);
}

void RecordingTest::UseMicrophone(const Samples& sound) {
    std::string path = RootPath("microphone.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, fixtures::WavBytes(sound)));
    // The setting before the test's is what a replaced one gives back.
    m_microphone.reset();
    m_microphone =
        std::make_unique<winmmtest::ScopedEnv>("SONAVEL_WAVEIN", "file:" + path + ",fast");
}

void RecordingTest::UseScriptedDevice() {
    script = platform::testing::InstallScriptedWaveIn();
}

size_t RecordingTest::CountCalls(WaveInCall call) const {
    size_t count = 0;
    for (WaveInCall made : script->Calls())
        count += made == call;
    return count;
}

void RecordingTest::Feed(const Samples& bytes, DWORD recorded, const CSonavelCtrl* capturing) {
    if (!capturing)
        capturing = State();
    size_t queued = CountCalls(WaveInCall::AddBuffer);
    script->Fill(bytes, recorded);
    EXPECT_TRUE(PumpUntil([&] {
        return CountCalls(WaveInCall::AddBuffer) > queued || !capturing->m_bRecording;
    })) << "the buffer did not come back";
}

HRESULT RecordingTest::Record(const char16_t* f1, const char16_t* f2) {
    return Call(control, u"RecordToTempFile", {testsupport::Arg(f1), testsupport::Arg(f2)});
}

HRESULT RecordingTest::Listen(const char16_t* f1, const char16_t* f2) {
    return Call(control, u"CompelWaveIn", {testsupport::Arg(f1), testsupport::Arg(f2)});
}

bool RecordingTest::PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (done())
                return true;
        }
        if (done())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>(std::min<long>(left.count(), 50)), QS_ALLINPUT);
    }
}

std::vector<std::string> RecordingTest::LogMessages() const {
    std::vector<testsupport::LogLine> lines;
    EXPECT_TRUE(testsupport::ParseLog(ReadData("errorDebug.log"), &lines));
    std::vector<std::string> messages;
    for (const testsupport::LogLine& line : lines)
        messages.push_back(platform::AnsiToUtf8(line.message));
    return messages;
}

} // namespace recordingtest
