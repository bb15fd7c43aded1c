/*
 * Converts between volumes and raw steps with integer arithmetic, rounding to the nearest in both
 * directions. A raw value inside its range therefore survives the trip to a volume and back, as
 * long as the range spans at most 65535 steps.
 */
#include "winmm/MixerScale.h"

#include <algorithm>

namespace platform {

namespace {
const long long kFullScale = 65535;
} // namespace

long MixerRawFromVolume(DWORD value, long minimum, long maximum) {
    if (maximum <= minimum)
        return minimum;
    long long span = (long long)maximum - minimum;
    long long share = std::min<long long>(value, kFullScale);
    // Rounded to the nearest step, halves away from the minimum.
    return (long)(minimum + (share * span * 2 + kFullScale) / (2 * kFullScale));
}

DWORD MixerVolumeFromRaw(long raw, long minimum, long maximum) {
    if (maximum <= minimum)
        return 0;
    long long span = (long long)maximum - minimum;
    long long steps = std::clamp<long long>((long long)raw - minimum, 0, span);
    // Adding half the divisor before dividing rounds to nearest: raw 19 in 0..31 gives 2490361 /
    // 62, which is 40167.
    return (DWORD)((steps * kFullScale * 2 + span) / (2 * span));
}

std::vector<long> MixerRawChannels(const std::vector<DWORD>& volumes, size_t channels, long minimum,
                                   long maximum) {
    std::vector<long> raw;
    if (volumes.empty())
        return raw;
    for (size_t i = 0; i < channels; ++i)
        raw.push_back(
            MixerRawFromVolume(volumes[std::min(i, volumes.size() - 1)], minimum, maximum));
    return raw;
}

} // namespace platform
