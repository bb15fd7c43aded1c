/*
 * Presents the capture volume of one ALSA simple element as a small mixer: a wave-in destination,
 * one microphone source and one volume control. Open() has to succeed first, since it picks the
 * element and records the raw range and channel list that the other calls use. ReadValues() and
 * SetValues() both walk m_channels, so entry i of the control's values belongs to channel
 * m_channels[i]. Each converts between 0..65535 and the raw range on the way.
 */
#include "winmm/MixerAlsa.h"

#include "winmm/AlsaLog.h"
#include "winmm/MixerScale.h"
#include "win32/Trace.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace platform {

namespace {

const DWORD kVolumeControlId = 0;

// The order matters: FindCaptureElement() finds elements only after registration and loading. A
// failure leaves the handle open for Open() to close.
bool Attach(snd_mixer_t* mixer, const char* card) {
    return snd_mixer_attach(mixer, card) == 0 &&
           snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 && snd_mixer_load(mixer) == 0;
}

// The names must match exactly, so "Mic Boost" is passed over. The element belongs to the mixer
// and dies with it.
snd_mixer_elem_t* FindCaptureElement(snd_mixer_t* mixer) {
    for (snd_mixer_elem_t* element = snd_mixer_first_elem(mixer); element;
         element = snd_mixer_elem_next(element)) {
        const char* name = snd_mixer_selem_get_name(element);
        if (name && (std::strcmp(name, "Mic") == 0 || std::strcmp(name, "Capture") == 0) &&
            snd_mixer_selem_is_active(element) && snd_mixer_selem_has_capture_volume(element))
            return element;
    }
    return nullptr;
}

} // namespace

MixerAlsa::~MixerAlsa() {
    if (m_mixer)
        snd_mixer_close(m_mixer);
}

MMRESULT MixerAlsa::Open() {
    QuietAlsaLibrary();
    for (const char* card : {"hw:0", "default"}) {
        if (snd_mixer_open(&m_mixer, 0) < 0) {
            m_mixer = nullptr;
            return MMSYSERR_NOMEM;
        }
        if (Attach(m_mixer, card)) {
            m_element = FindCaptureElement(m_mixer);
            if (m_element)
                break;
        }
        // Clearing the pointer after closing keeps the destructor from closing the same handle
        // twice when no card fits.
        snd_mixer_close(m_mixer);
        m_mixer = nullptr;
    }
    if (!m_element)
        return MMSYSERR_BADDEVICEID;
    snd_mixer_selem_get_capture_volume_range(m_element, &m_minimum, &m_maximum);
    if (snd_mixer_selem_is_capture_mono(m_element)) {
        m_channels.push_back(SND_MIXER_SCHN_MONO);
    } else {
        // Only channels the element has are kept, so a front left and right pair gives {0, 1}.
        for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel)
            if (snd_mixer_selem_has_capture_channel(m_element,
                                                    (snd_mixer_selem_channel_id_t)channel))
                m_channels.push_back(channel);
    }
    if (m_channels.empty())
        m_channels.push_back(SND_MIXER_SCHN_MONO);

    m_description.name = "ALSA Mixer";
    MixerLineInfo destination;
    destination.name = "Recording Control";
    destination.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    destination.channels = (DWORD)m_channels.size();
    MixerLineInfo microphone;
    microphone.isSource = true;
    microphone.name = "Microphone";
    microphone.componentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    microphone.channels = (DWORD)m_channels.size();
    MixerControlInfo volume;
    volume.name = "Microphone Volume";
    microphone.controls.push_back(volume);
    m_description.lines = {destination, microphone};
    // Has to run before ReadValues(), which finds the control by the id given here and writes into
    // values sized here.
    m_description.Number();
    return ReadValues(kVolumeControlId);
}

MMRESULT MixerAlsa::ReadValues(DWORD controlId) {
    MixerControlInfo* control = m_description.ControlById(controlId);
    if (!control)
        return MIXERR_INVALCONTROL;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        long raw = m_minimum;
        if (snd_mixer_selem_get_capture_volume(
                m_element, (snd_mixer_selem_channel_id_t)m_channels[i], &raw) < 0)
            return MMSYSERR_ERROR;
        control->values[i] = MixerVolumeFromRaw(raw, m_minimum, m_maximum);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT MixerAlsa::SetValues(DWORD controlId, const std::vector<DWORD>& values) {
    MixerControlInfo* control = m_description.ControlById(controlId);
    if (!control)
        return MIXERR_INVALCONTROL;
    std::vector<long> raw = MixerRawChannels(values, m_channels.size(), m_minimum, m_maximum);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (snd_mixer_selem_set_capture_volume(
                m_element, (snd_mixer_selem_channel_id_t)m_channels[i], raw[i]) < 0)
            return MMSYSERR_ERROR;
        SONAVEL_TRACE("mixer", "capture channel %d set to %ld of [%ld, %ld]", m_channels[i], raw[i],
                      m_minimum, m_maximum);
    }
    // Reached only once every channel was accepted. The requested volumes are kept, not the
    // rounded ones: over a raw range of 0..31, 40000 is set as 19, which ReadValues() would turn
    // into 40167.
    control->values = values;
    return MMSYSERR_NOERROR;
}

} // namespace platform
