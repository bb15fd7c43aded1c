// The one place that picks the output: settings that name no output say so.
#include "AudioOutputTestSupport.h"

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using platform::graph::audioout::AudioOutput;

namespace {

class AudioOutputTest : public testsupport::TempRootTest {};

TEST_F(AudioOutputTest, ASettingThatNamesNoOutputIsNamedOnStandardError) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    const struct {
        std::string setting;
        const char* said;
    } cases[] = {
        {"file:", "SONAVEL_WAVEOUT=file: names no file"},
        {"file:,fast", "SONAVEL_WAVEOUT=file:,fast names no file"},
        {"file:" + RootPath("x.wav") + ",slow", "unknown option \"slow\""},
        {"alsa:", "SONAVEL_WAVEOUT=alsa: names no output"},
        {"speaker", "SONAVEL_WAVEOUT=speaker names no output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        std::unique_ptr<AudioOutput> output;
        ::testing::internal::CaptureStderr();
        HRESULT result = OpenWith(c.setting, format, &output);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(E_INVALIDARG, result);
        EXPECT_FALSE(output);
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
    }
    EXPECT_EQ("", testsupport::ReadFileBytes(RootPath("x.wav")));
}

TEST_F(AudioOutputTest, ACommaThatStartsNoOptionBelongsToThePath) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith("file:" + RootPath("a,b.wav") + ",fast", format, &output));
    output.reset();
    EXPECT_NE("", testsupport::ReadFileBytes(RootPath("a,b.wav")));
}

} // namespace
