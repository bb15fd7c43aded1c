// The backends behind the mixer calls, the mixer they describe, and the one place that picks
// them from the settings.
#pragma once

#include "winmm/Mixer.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct MixerControlInfo {
    DWORD id = 0;
    DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    std::string name;
    DWORD minimum = 0;
    DWORD maximum = 65535;
    std::vector<DWORD> values; // one per channel of its line
};

struct MixerLineInfo {
    DWORD id = 0;
    bool isSource = false;
    DWORD destination = 0; // index of the destination (of the one it feeds, for a source)
    DWORD source = 0;      // index among its destination's sources
    DWORD componentType = MIXERLINE_COMPONENTTYPE_DST_UNDEFINED;
    DWORD channels = 1;
    std::string name;
    std::vector<MixerControlInfo> controls;
};

// Destinations each followed by their sources, in the order of the device.
struct MixerDescription {
    std::string name;
    std::vector<MixerLineInfo> lines;

    // Numbers the lines and controls and fills the destination and source indexes. False
    // when a source comes before any destination.
    bool Number();
    const MixerLineInfo* LineById(DWORD id) const;
    MixerControlInfo* ControlById(DWORD id, const MixerLineInfo** line = nullptr);
    DWORD Destinations() const;
    DWORD Sources(DWORD destination) const;
};

// A mixer backend; one per open handle, used by one thread at a time. Destroying it closes it.
class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    // Finds the device and reads its lines and controls into Description().
    virtual MMRESULT Open() = 0;
    // Makes the device hold `values` (one per channel, within the bounds) for the control;
    // on success the description holds them too.
    virtual MMRESULT SetValues(DWORD controlId, const std::vector<DWORD>& values) = 0;
    // Refreshes the description's values of the control from the device.
    virtual MMRESULT ReadValues(DWORD /*controlId*/) { return MMSYSERR_NOERROR; }

    MixerDescription& Description() { return m_description; }

protected:
    MixerDescription m_description;
};

// The mixer SONAVEL_MIXER names, not yet open; null when there is none.
std::unique_ptr<MixerDevice> CreateMixerDevice();

} // namespace platform
