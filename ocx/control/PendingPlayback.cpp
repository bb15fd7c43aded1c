// The control's calls on its player, until the player (playback/) is built and these move
// there. No player can be made yet: m_pPlayer stays null, so every play request fails as a
// playback that cannot start, and the members that need a player are never reached.
#include "control/SonavelCtrl.h"

void CSonavelCtrl::CreatePlayer() {}

bool CSonavelCtrl::StartPlayback(LPCTSTR) {
    return false;
}

bool CSonavelCtrl::StopPlayback() {
    return false;
}

bool CSonavelCtrl::PauseResumePlayback() {
    return m_bPaused;
}

bool CSonavelCtrl::TakeGraphCompletion() {
    return false;
}

void CSonavelCtrl::DeletePlayer() {}
