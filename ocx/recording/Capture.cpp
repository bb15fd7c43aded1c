// The capture engine: the wave-in device with the control's three buffers, started by the
// automation methods, stopped by the voice detection, the page or the control's destruction.
#include "control/SonavelCtrl.h"

#include "win32/Sync.h"

namespace {

// The pause after a reset before the device is closed.
const DWORD kResetPauseMs = 500;

// Resets and closes a device this control still holds open (a reset or close that failed
// earlier, or a start that failed after the open). Nothing is reported: the failure that left
// it open was.
void ReleaseDevice(CSonavelCtrl& ctrl) {
    if (!ctrl.m_hWaveIn)
        return;
    waveInReset(ctrl.m_hWaveIn);
    if (waveInClose(ctrl.m_hWaveIn) == MMSYSERR_NOERROR)
        ctrl.m_hWaveIn = nullptr;
}

// The stop without its page callback: false (nothing done) when no capture runs, or when a
// playback is open and `despitePlayback` is not set (a dead device cannot wait for its end).
bool EndCapture(CSonavelCtrl& ctrl, bool despitePlayback = false) {
    if (!ctrl.m_bRecording || (ctrl.m_bPlaying && !despitePlayback))
        return false;
    // Buffers the reset hands back are dropped by OnWaveInData from now on.
    ctrl.m_bRecording = false;
    MMRESULT result = waveInReset(ctrl.m_hWaveIn);
    if (result != MMSYSERR_NOERROR) {
        ctrl.ReportWaveInError(result);
    } else {
        Sleep(kResetPauseMs);
        result = waveInClose(ctrl.m_hWaveIn);
        if (result != MMSYSERR_NOERROR)
            ctrl.ReportWaveInError(result);
        else
            ctrl.m_hWaveIn = nullptr;
    }
    if (ctrl.m_bVoiceDetected && ctrl.m_bSaveToFile)
        ctrl.CloseWaveFile();
    else
        ctrl.m_bVoiceDetected = false;
    return true;
}

} // namespace

bool CSonavelCtrl::StartCapture() {
    if (m_bRecording || m_bPlaying)
        return false;
    m_nSilentBuffers = 0;
    // An earlier device whose reset failed still holds the headers about to be reused.
    ReleaseDevice(*this);

    m_mmResult = waveInOpen(&m_hWaveIn, WAVE_MAPPER, &m_waveFormat,
                            reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW);
    if (m_mmResult != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        ReportWaveInError(m_mmResult);
        return false;
    }
    for (int i = 0; i < m_nBufferCount; ++i) {
        WAVEHDR& header = m_waveHeaders[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(m_captureBuffers[i]);
        header.dwBufferLength = kCaptureBufferBytes;
        m_mmResult = waveInPrepareHeader(m_hWaveIn, &header, sizeof(WAVEHDR));
        if (m_mmResult == MMSYSERR_NOERROR)
            m_mmResult = waveInAddBuffer(m_hWaveIn, &header, sizeof(WAVEHDR));
        if (m_mmResult != MMSYSERR_NOERROR) {
            ReportWaveInError(m_mmResult);
            ReleaseDevice(*this);
            return false;
        }
    }
    m_bRecording = true;
    m_bVoiceDetected = false;

    m_mmResult = waveInStart(m_hWaveIn);
    if (m_mmResult != MMSYSERR_NOERROR) {
        // The capture counts as running, so a stop resets and closes the device.
        ReportWaveInError(m_mmResult);
        return false;
    }
    return true;
}

LRESULT CSonavelCtrl::OnWaveInData(WPARAM wParam, LPARAM lParam) {
    if (!m_bRecording || reinterpret_cast<HWAVEIN>(wParam) != m_hWaveIn)
        return 0;
    WAVEHDR* header = reinterpret_cast<WAVEHDR*>(lParam);
    if (ProcessCaptureBuffer(reinterpret_cast<const BYTE*>(header->lpData),
                             static_cast<int>(header->dwBytesRecorded)))
        return 0;
    MMRESULT result = waveInPrepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
    if (result == MMSYSERR_NOERROR)
        result = waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        // The device refuses its buffers (a microphone unplugged, a driver error): shown once,
        // and the capture ends as the silence would have ended it. The buffers it still hands
        // back find the capture over and are dropped.
        ReportWaveInError(result);
        bool afterVoice = m_bVoiceDetected;
        if (EndCapture(*this, true))
            CallPageFunction(afterVoice ? m_strFunc2 : m_strFunc1);
    }
    return 0;
}

void CSonavelCtrl::StopCapture(bool bAfterVoice) {
    if (!EndCapture(*this))
        return;
    CallPageFunction(bAfterVoice ? m_strFunc2 : m_strFunc1);
}

void CSonavelCtrl::StopRecordDoNothing() {
    EndCapture(*this);
}

void CSonavelCtrl::ReportWaveInError(MMRESULT code) {
    if (code == MMSYSERR_NOERROR)
        return;
    char text[100] = "";
    waveInGetErrorText(code, text, sizeof(text));
    AfxMessageBox(text, MB_OK, 0);
}

void CSonavelCtrl::ShutdownMedia() {
    if (m_bRecording) {
        m_bRecording = false;
        waveInReset(m_hWaveIn);
        Sleep(kResetPauseMs);
        if (waveInClose(m_hWaveIn) == MMSYSERR_NOERROR)
            m_hWaveIn = nullptr;
        if (m_bVoiceDetected && m_bSaveToFile)
            CloseWaveFile();
    }
    // The buffers a device still holds live inside this object.
    ReleaseDevice(*this);
    // A file an earlier capture left open gets its sizes; it is not converted.
    if (m_hWavFile)
        FinishWaveFile();

    if (m_pPlayer) {
        if (m_bPlaying)
            m_bPlaying = StopPlayback();
        DeletePlayer();
    }
}
