// CSonavelCtrl: the Sonavel control, driven by page script through _DSonavel. It holds all state
// of recording and playback, calls the page's functions back by name, and paints its area white.
//
// Threads: the control is an apartment object. Every member runs on the thread that created it
// (the page's thread): automation calls, and MM_WIM_DATA and the graph's notification as posted
// messages to its window. Nothing here takes a lock.
//
// The members are defined by subject: control/ (the object, the automation methods, the page
// callbacks, the diagnostics log and the sensitivity), recording/ (capture, voice detection, the
// WAV file, the MP3 conversion, the microphone volume); control/PlayerCalls.cpp holds the calls
// on the player (playback/CMemoryPlayer).
#pragma once

#include "afx/Framework.h"
#include "afx/OleControl.h"
#include "winmm/MmSystem.h"

class CMemoryPlayer;

// The notification message the media graph posts to the control's window.
#define WM_SONAVEL_GRAPHNOTIFY (WM_USER + 13)

class CSonavelCtrl : public COleControl {
    DECLARE_DYNCREATE(CSonavelCtrl)
public:
    // Throws CFileException when volumSet cannot be read or written (the factory then fails the
    // creation).
    CSonavelCtrl();
    // Stops a running capture (finishing a recording in progress) and an open playback without
    // calling the page, and deletes the player.
    ~CSonavelCtrl() override;

    // Framework overrides.
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    HRESULT GetClassID(LPCLSID pclsid) override;

    // _DSonavel, in the order of its DISPIDs. No method reports an error to script: the page
    // learns outcomes from its functions being called and from GetPlayErrorCode.
    void CompelWaveIn(LPCTSTR func1, LPCTSTR func2);
    void PlayTempFile(LPCTSTR func);
    void PlayWaveFile(LPCTSTR fileName, LPCTSTR func);
    void PlayWaveFileEx(LPCTSTR fileName, LPCTSTR func1, LPCTSTR func2);
    void RecordToTempFile(LPCTSTR func1, LPCTSTR func2);
    void PlayPauseResum();
    void PlayStop();
    void RenameTempFile(LPCTSTR toFile);
    void StopRecordDoNothing();
    // Throws CFileException when volumSet cannot be written; the threshold is already changed.
    void SetRecordValve(short value);
    // volumSet read anew: its first digit, or 3. Throws CFileException when it exists but
    // cannot be opened.
    short GetRecordValve();
    void PlayStopDoNothing();
    void FullBrowser();
    short GetPlayErrorCode();
    void PlayTempFileEx(LPCTSTR func1, LPCTSTR func2);
    // Shows the About box (dialog resource 1) modally; returns when it is closed.
    void AboutBox();

    // Page callbacks: calls the page's global function `name` without arguments through the
    // client site's HTML document. An empty or unknown name, or a missing site, document or
    // script, calls nothing; nothing is reported.
    void CallPageFunction(const char* name);

    // Diagnostics log and sensitivity (files in m_pszBaseDir).
    // Appends "MM/DD/YY HH:MM:SS\tmessage" and CR LF to errorDebug.log, emptying it first when
    // it is over 1,000,000 bytes; a file that cannot be opened loses the line.
    void WriteErrorLog(const char* message);
    // The first digit of volumSet (0 to 9), or 3 when it is missing or starts otherwise.
    int LoadSensitivity();
    // Writes "%d\n" (text mode) to volumSet, all or nothing: a failed write keeps the old value
    // and throws CFileException, as does a volumSet that is a folder, a FIFO or a device.
    void SaveSensitivity(int value);

    // Capture (recording/).
    // Opens the wave-in device and queues the buffers; false (and nothing done) while a capture
    // or a playback runs.
    bool StartCapture();
    // The automatic stop: closes the device, finishes temp.wav after speech, then calls
    // m_strFunc2 (bAfterVoice) or m_strFunc1.
    void StopCapture(bool bAfterVoice);
    void ReportWaveInError(MMRESULT code);
    // Destruction: ends a capture and the playback without calling the page.
    void ShutdownMedia();
    bool ContainsVoice(const BYTE* data, int length);
    // The voice test and counters for one returned buffer; true when it stopped the capture.
    bool ProcessCaptureBuffer(const BYTE* data, int length);
    bool OpenWaveFile();
    bool WriteWaveData(const BYTE* data, int length);
    void CloseWaveFile();
    // Writes both chunk sizes of the open temp.wav and closes it, without converting it.
    void FinishWaveFile();
    // Runs the encoder on temp.wav for at most 10 s; true when it made temp.mp3 and exited 0.
    // An encoder that cannot start, fails, or is still running then (it is ended) leaves no
    // temp.mp3; nor is one started when temp.mp3 names a FIFO, a device or a folder.
    bool ConvertToMp3();
    // Removes the previous recording's temp.mp3 (the file its name resolves to), so that a
    // recording that then fails leaves none; a FIFO, a device or a folder there stays.
    void DiscardTempMp3();
    bool EnsureDirectory(CString path);
    void SetRecordingVolume(DWORD value);
    bool GetMixerControl(HMIXER mixer, DWORD componentType, DWORD controlType,
                         MIXERCONTROL* control);
    bool SetMixerControlValue(HMIXER mixer, const MIXERCONTROL* control, DWORD value);

    // The calls on the player (control/PlayerCalls.cpp).
    // Makes m_pPlayer for the control's window (m_hWnd, null without one); it stays null when
    // the memory is exhausted.
    void CreatePlayer();
    // PlayFile of m_pPlayer (not null): true when the playback runs.
    bool StartPlayback(LPCTSTR path);
    // Stop of m_pPlayer (not null): false, the playback is torn down.
    bool StopPlayback();
    // PauseResume of m_pPlayer (not null): the new paused state.
    bool PauseResumePlayback();
    // Fetches one event of m_pPlayer's graph without waiting and frees its parameters; true when
    // it was the completion, with *status its first parameter: S_OK after the whole stream was
    // played, or the failure that broke the stream off (the graph queues EC_ERRORABORT with it
    // first). False when no playback is open or no event is queued.
    bool TakeGraphCompletion(HRESULT* status);
    // Deletes m_pPlayer (which stops it) and empties it.
    void DeletePlayer();

    static constexpr int kCaptureBufferBytes = 4000; // 0.5 s at 8000 bytes per second
    static constexpr int kCaptureBufferCount = 3;
    static constexpr int kDefaultSensitivity = 3;

    // State, page thread only.
    CMemoryPlayer* m_pPlayer; // owned; made by the first play request
    bool m_bRecording;
    bool m_bPlaying;
    bool m_bVoiceDetected;
    bool m_bPaused;
    bool m_bSaveToFile;
    int m_nThreshold; // 100 + 3 * sensitivity
    int m_nPlayErrorCode;
    WAVEFORMATEX m_waveFormat;
    HWAVEIN m_hWaveIn = nullptr; // null while no device of this control is open
    MMRESULT m_mmResult;
    CString m_strTempWavPath;
    CString m_strTempMp3Path;
    HMMIO m_hWavFile;
    const char* m_pszBaseDir; // a constant string, not owned
    CString m_strFunc1;
    CString m_strFunc2;
    CString m_strPlayPath; // the file of the playback last started, for its failure's log line
    BYTE m_captureBuffers[kCaptureBufferCount][kCaptureBufferBytes];
    WAVEHDR m_waveHeaders[kCaptureBufferCount];
    int m_nBufferCount;
    int m_nSilentBuffers;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckData;

protected:
    // MM_WIM_DATA (recording/): lParam is the returned WAVEHDR, wParam its device; a buffer of
    // another device than m_hWaveIn, or one returned after a stop, is dropped. A device that
    // refuses the buffer back has failed: its error is shown and the capture ends as the
    // automatic stop ends it, even while a playback is open.
    LRESULT OnWaveInData(WPARAM wParam, LPARAM lParam);
    // The graph's notification: one event per message; on completion the playback is stopped
    // and m_strFunc1 called, after a playback that broke off is reported as a failed start is
    // (play error code 1, "failed to play file PATH" in the log).
    LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);

private:
    // The procedure of the four play methods. func2 null keeps m_strFunc2; withFailureCallback
    // calls m_strFunc2 when the playback cannot start.
    void PlayRequest(LPCTSTR path, LPCTSTR func1, LPCTSTR func2, bool withFailureCallback);

    DECLARE_OLETYPELIB(CSonavelCtrl)
    DECLARE_OLECTLTYPE(CSonavelCtrl)
    DECLARE_PROPPAGEIDS(CSonavelCtrl)
    DECLARE_MESSAGE_MAP()
    DECLARE_DISPATCH_MAP()
    DECLARE_EVENT_MAP()
};
