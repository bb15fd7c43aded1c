// The mixer's volume scale, 0..65535, over a sound card's raw range [minimum, maximum].
#pragma once

#include "win32/Types.h"

#include <cstddef>
#include <vector>

namespace platform {

// The raw value nearest to `value`'s share of the range (0 gives minimum, 65535 maximum;
// larger values count as 65535). A range without span (maximum <= minimum) gives minimum.
long MixerRawFromVolume(DWORD value, long minimum, long maximum);
// The volume of a raw value, clamped into the range first; 0 for a range without span.
DWORD MixerVolumeFromRaw(long raw, long minimum, long maximum);
// The raw values of `channels` channels: one volume for them all, or one per channel (a
// channel without a volume of its own takes the last one given). Empty without volumes.
std::vector<long> MixerRawChannels(const std::vector<DWORD>& volumes, size_t channels, long minimum,
                                   long maximum);

} // namespace platform
