// Speech kept as telephones and dictation machines keep it, in coded WAV files made with sox,
// played by a page through the control: what reaches the speaker is what sox decodes.
#include "PlaybackFixture.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace playbacktest {
namespace {

class CodedWavPlayback : public PlaybackTest {};

TEST_F(CodedWavPlayback, CodedWavFilesPlayAsSoxDecodesThem) {
    for (const char* encoding : {"u-law", "ima-adpcm"}) {
        SCOPED_TRACE(encoding);
        const std::string path = RootPath(std::string("speech-") + encoding + ".wav");
        const std::string reference = RootPath("speech.raw");
        std::string make = "sox -n -r 8000 -c 1 -e " + std::string(encoding) + " '" + path +
                           "' synth 0.8 sine 300-3000 vol 0.7 2>/dev/null && sox '" + path +
                           "' -t raw -e signed-integer -b 16 -L '" + reference + "' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        ForgetPlayed();
        pageCalls.clear();
        ASSERT_EQ(PlayWaveFile(path), S_OK);
        ASSERT_TRUE(PumpUntilPageCalls(1));
        Wave played = Played();
        ASSERT_TRUE(played.valid);
        EXPECT_EQ(played.formatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(played.channels, 1);
        EXPECT_EQ(played.rate, 8000u);
        EXPECT_EQ(played.bits, 16);
        EXPECT_TRUE(played.data == testsupport::ReadFileBytes(reference))
            << "played " << played.data.size() << " bytes";
    }
    EXPECT_TRUE(LogMessages().empty());
}

} // namespace
} // namespace playbacktest
