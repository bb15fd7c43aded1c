// The methods of _DSonavel that start and stop activities, and the About box.
#include "control/SonavelCtrl.h"

#include "resources/resource.h"

void CSonavelCtrl::CompelWaveIn(LPCTSTR func1, LPCTSTR func2) {
    m_strFunc1 = func1;
    m_strFunc2 = func2;
    m_bSaveToFile = false;
    StartCapture();
}

void CSonavelCtrl::RecordToTempFile(LPCTSTR func1, LPCTSTR func2) {
    m_strFunc1 = func1;
    m_strFunc2 = func2;
    m_bSaveToFile = true;
    StartCapture();
}

void CSonavelCtrl::PlayTempFile(LPCTSTR func) {
    PlayRequest(m_strTempMp3Path, func, nullptr, false);
}

void CSonavelCtrl::PlayTempFileEx(LPCTSTR func1, LPCTSTR func2) {
    PlayRequest(m_strTempMp3Path, func1, func2, true);
}

void CSonavelCtrl::PlayWaveFile(LPCTSTR fileName, LPCTSTR func) {
    PlayRequest(fileName, func, nullptr, false);
}

void CSonavelCtrl::PlayWaveFileEx(LPCTSTR fileName, LPCTSTR func1, LPCTSTR func2) {
    PlayRequest(fileName, func1, func2, true);
}

void CSonavelCtrl::PlayRequest(LPCTSTR path, LPCTSTR func1, LPCTSTR func2,
                               bool withFailureCallback) {
    if (!m_pPlayer)
        CreatePlayer();
    if (m_bPlaying)
        return;
    m_strFunc1 = func1;
    if (func2)
        m_strFunc2 = func2;
    m_nPlayErrorCode = 0;
    m_strPlayPath = path;
    // Without a player (the memory is exhausted) the playback cannot start.
    m_bPlaying = m_pPlayer && StartPlayback(path);
    if (!m_bPlaying) {
        m_nPlayErrorCode = 1;
        WriteErrorLog(CString("failed to play file ") + path);
        if (withFailureCallback)
            CallPageFunction(m_strFunc2);
    }
}

void CSonavelCtrl::PlayPauseResum() {
    if (m_bPlaying)
        m_bPaused = PauseResumePlayback();
}

void CSonavelCtrl::PlayStop() {
    if (!m_bPlaying)
        return;
    m_bPlaying = StopPlayback();
    CallPageFunction(m_strFunc1);
}

void CSonavelCtrl::PlayStopDoNothing() {
    if (m_bPlaying)
        m_bPlaying = StopPlayback();
}

short CSonavelCtrl::GetPlayErrorCode() {
    return static_cast<short>(m_nPlayErrorCode);
}

void CSonavelCtrl::AboutBox() {
    CDialog dlgAbout(IDD_ABOUTBOX);
    dlgAbout.DoModal();
}
