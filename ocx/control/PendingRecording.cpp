// The recording members the control already calls, until the capture engine, the conversion
// and the mixer (recording/) are built and these move there. No capture can start yet, so
// m_bRecording is never set; each member keeps its guard and does nothing more.
#include "control/SonavelCtrl.h"

bool CSonavelCtrl::StartCapture() {
    if (m_bRecording || m_bPlaying)
        return false;
    // Opening the wave-in device and queuing the buffers come with the capture engine.
    return false;
}

void CSonavelCtrl::StopRecordDoNothing() {
    if (!m_bRecording || m_bPlaying)
        return;
    // Closing the device and finishing temp.wav come with the capture engine.
}

LRESULT CSonavelCtrl::OnWaveInData(WPARAM, LPARAM) {
    // Without a capture every returned buffer is dropped; the voice test comes with the
    // capture engine.
    return 0;
}

void CSonavelCtrl::ShutdownMedia() {
    // Ending a running capture comes with the capture engine.
    if (m_pPlayer) {
        if (m_bPlaying)
            m_bPlaying = StopPlayback();
        DeletePlayer();
    }
}

void CSonavelCtrl::RenameTempFile(LPCTSTR) {
    // Copying temp.mp3 comes with the MP3 conversion.
}

void CSonavelCtrl::SetRecordingVolume(DWORD) {
    // Setting the microphone volume comes with the mixer.
}
