// The recording members the control already calls, until the capture engine, the conversion
// and the mixer (recording/) are built and these move there. No capture can start yet, so
// m_bRecording is never set; each member keeps its guard and does nothing more.
#include "control/SonavelCtrl.h"

bool CSonavelCtrl::StartCapture() {
    if (m_bRecording || m_bPlaying)
        return false;
    return false;
}

void CSonavelCtrl::StopRecordDoNothing() {
    if (!m_bRecording || m_bPlaying)
        return;
}

LRESULT CSonavelCtrl::OnWaveInData(WPARAM, LPARAM) {
    return 0;
}

void CSonavelCtrl::ShutdownMedia() {
    if (m_pPlayer) {
        if (m_bPlaying)
            m_bPlaying = StopPlayback();
        DeletePlayer();
    }
}

void CSonavelCtrl::RenameTempFile(LPCTSTR) {}

void CSonavelCtrl::SetRecordingVolume(DWORD) {}
