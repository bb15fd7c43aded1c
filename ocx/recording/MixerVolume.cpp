// The microphone's recording volume, set once on the first mixer when the control is made.
#include "control/SonavelCtrl.h"

#include <cstring>

// Opens mixer device 0, finds the volume control of its microphone source line, writes the value
// to it and closes the mixer. The lookup must come before the write, which needs the control id
// the lookup fills in. Opening, lookup and write all leave their status in m_mmResult, so after a
// failed lookup the write is skipped and that error stays readable; the result of mixerClose is
// not kept.
void CSonavelCtrl::SetRecordingVolume(DWORD value) {
    HMIXER mixer = nullptr;
    m_mmResult = mixerOpen(&mixer, 0, 0, 0, 0);
    if (m_mmResult != MMSYSERR_NOERROR)
        return;
    MIXERCONTROL control;
    std::memset(&control, 0, sizeof(control));
    if (GetMixerControl(mixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                        MIXERCONTROL_CONTROLTYPE_VOLUME, &control))
        SetMixerControlValue(mixer, &control, value);
    mixerClose(mixer);
}

bool CSonavelCtrl::GetMixerControl(HMIXER mixer, DWORD componentType, DWORD controlType,
                                   MIXERCONTROL* control) {
    MIXERLINE line;
    std::memset(&line, 0, sizeof(line));
    line.cbStruct = sizeof(line);
    line.dwComponentType = componentType;
    // The line is found by component type; the call fills in dwLineID, which the control query
    // below depends on.
    m_mmResult = mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                                  MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
    if (m_mmResult != MMSYSERR_NOERROR)
        return false;

    MIXERLINECONTROLS controls;
    std::memset(&controls, 0, sizeof(controls));
    controls.cbStruct = sizeof(controls);
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = controlType;
    // Room for one MIXERCONTROL, the caller's own, matching the one-by-type query.
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(MIXERCONTROL);
    controls.pamxctrl = control;
    m_mmResult = mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(mixer), &controls,
                                      MIXER_GETLINECONTROLSF_ONEBYTYPE);
    return m_mmResult == MMSYSERR_NOERROR;
}

bool CSonavelCtrl::SetMixerControlValue(HMIXER mixer, const MIXERCONTROL* control, DWORD value) {
    // One value standing for every channel.
    MIXERCONTROLDETAILS_UNSIGNED detail;
    detail.dwValue = value;
    MIXERCONTROLDETAILS details;
    std::memset(&details, 0, sizeof(details));
    details.cbStruct = sizeof(details);
    details.dwControlID = control->dwControlID;
    details.cChannels = 1;
    details.cMultipleItems = 0;
    // The size of one channel's entry; with cChannels at 1, paDetails needs just this one.
    details.cbDetails = sizeof(detail);
    details.paDetails = &detail;
    m_mmResult = mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details,
                                        MIXER_SETCONTROLDETAILSF_VALUE);
    return m_mmResult == MMSYSERR_NOERROR;
}
