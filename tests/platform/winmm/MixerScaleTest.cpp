// The ALSA mixer's volume scale: 0..65535 spread over a card's raw range, whatever its start,
// span or channels.
#include "winmm/MixerScale.h"

#include <gtest/gtest.h>

namespace {

using platform::MixerRawChannels;
using platform::MixerRawFromVolume;
using platform::MixerVolumeFromRaw;

// 0xAAAA is 43690, exactly two thirds of 65535, so over 0..31 it gives 20.67 and rounds to 21.
// Over -6400..0 it gives 4266.67 steps, so -6400 + 4267 = -2133. An empty or reversed range yields
// its minimum, and a volume above 65535 counts as the top.
TEST(MixerScale, AVolumeGoesToTheNearestRawStep) {
    const struct {
        DWORD volume;
        long minimum, maximum, raw;
    } cases[] = {
        {0, 0, 31, 0},         {65535, 0, 31, 31},         {0xAAAA, 0, 31, 21},
        {0, 10, 40, 10},       {65535, 10, 40, 40},        {32768, 10, 40, 25},
        {32768, -100, 100, 0}, {0, -6400, 0, -6400},       {0xAAAA, -6400, 0, -2133},
        {32767, 0, 1, 0},      {32768, 0, 1, 1},           {0xAAAA, 0, 127, 85},
        {0xAAAA, 5, 5, 5},     {65535, 5, 5, 5},           {0xAAAA, 9, 3, 9},
        {70000, 0, 31, 31},    {0xAAAA, 0, 65535, 0xAAAA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.volume << " over [" << c.minimum << ", " << c.maximum << "]");
        EXPECT_EQ(c.raw, MixerRawFromVolume(c.volume, c.minimum, c.maximum));
    }
}

// The inverse scale rounds too: 21 of 31 is 44394.7, read as 44395. Raw values outside the range
// read as 0 or 65535, and a range without span reads as 0.
TEST(MixerScale, ARawValueReadsAsItsShareOfTheRangeClampedIntoIt) {
    const struct {
        long raw, minimum, maximum;
        DWORD volume;
    } cases[] = {
        {0, 0, 31, 0},       {31, 0, 31, 65535},    {21, 0, 31, 44395},
        {25, 10, 40, 32768}, {0, -100, 100, 32768}, {50, 10, 40, 65535},
        {-3, 10, 40, 0},     {5, 5, 5, 0},          {1, 0, 1, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.raw << " in [" << c.minimum << ", " << c.maximum << "]");
        EXPECT_EQ(c.volume, MixerVolumeFromRaw(c.raw, c.minimum, c.maximum));
    }
}

// With at most 300 steps, each step is over 218 volume units wide, so rounding to a whole volume
// cannot move a value to its neighbour.
TEST(MixerScale, EveryRawStepReadsBackAsItself) {
    for (long minimum : {0L, 7L, -64L}) {
        for (long span = 1; span <= 300; ++span) {
            for (long raw = minimum; raw <= minimum + span; ++raw) {
                DWORD volume = MixerVolumeFromRaw(raw, minimum, minimum + span);
                ASSERT_EQ(raw, MixerRawFromVolume(volume, minimum, minimum + span))
                    << "span " << span << ", minimum " << minimum;
            }
        }
    }
}

// When volumes run out, the last one serves the remaining channels; surplus volumes are ignored.
// An empty list gives no raw values at all, whatever the channel count.
TEST(MixerScale, OneVolumeSetsEveryChannelAndEachChannelItsOwn) {
    const struct {
        const char* what;
        std::vector<DWORD> volumes;
        size_t channels;
        std::vector<long> raw;
    } cases[] = {
        {"mono", {0xAAAA}, 1, {21}},
        {"one volume, stereo", {0xAAAA}, 2, {21, 21}},
        {"stereo", {0, 65535}, 2, {0, 31}},
        {"more volumes than channels", {65535, 0}, 1, {31}},
        {"fewer volumes than channels", {0, 65535}, 3, {0, 31, 31}},
        {"no volume", {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.raw, MixerRawChannels(c.volumes, c.channels, 0, 31));
    }
}

} // namespace
