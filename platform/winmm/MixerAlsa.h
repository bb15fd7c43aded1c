// The mixer of the first ALSA card: its microphone's capture volume as the microphone line.
#pragma once

#include "winmm/MixerDevice.h"

typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

namespace platform {

class MixerAlsa : public MixerDevice {
public:
    ~MixerAlsa() override;

    // Attaches to "hw:0", else "default", and takes the first simple element named "Mic" or
    // "Capture" that has a capture volume. It appears as the microphone source of a wave-in
    // destination, with one volume control whose 0..65535 is spread over the element's range.
    // MMSYSERR_BADDEVICEID when there is no such mixer or element.
    MMRESULT Open() override;
    MMRESULT SetValues(DWORD controlId, const std::vector<DWORD>& values) override;
    MMRESULT ReadValues(DWORD controlId) override;

private:
    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_element = nullptr;
    long m_minimum = 0;
    long m_maximum = 0;
    std::vector<int> m_channels; // the element's capture channels, in the control's order
};

} // namespace platform
