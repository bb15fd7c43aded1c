// The control's calls on its player.
#include "control/SonavelCtrl.h"

#include "playback/MemoryPlayer.h"

#include <new>

static_assert(CMemoryPlayer::kNotifyMessage == WM_SONAVEL_GRAPHNOTIFY,
              "the player's graph notifies the message the control's map routes");

void CSonavelCtrl::CreatePlayer() {
    m_pPlayer = new (std::nothrow) CMemoryPlayer(m_hWnd);
}

bool CSonavelCtrl::StartPlayback(LPCTSTR path) {
    return m_pPlayer->PlayFile(path);
}

bool CSonavelCtrl::StopPlayback() {
    return m_pPlayer->Stop();
}

bool CSonavelCtrl::PauseResumePlayback() {
    return m_pPlayer->PauseResume();
}

bool CSonavelCtrl::TakeGraphCompletion(HRESULT* status) {
    IMediaEventEx* events = m_pPlayer ? m_pPlayer->GetMediaEvent() : nullptr;
    if (!events)
        return false;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (FAILED(events->GetEvent(&code, &param1, &param2, 0)))
        return false;
    events->FreeEventParams(code, param1, param2);
    *status = static_cast<HRESULT>(param1);
    return code == EC_COMPLETE;
}

void CSonavelCtrl::DeletePlayer() {
    delete m_pPlayer;
    m_pPlayer = nullptr;
}
