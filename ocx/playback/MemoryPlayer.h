// CMemoryPlayer: plays one sound file at a time from memory for the control. PlayFile reads the
// whole file in one read, unscrambles a plr file, serves the bytes through a CMemoryStream and a
// CMemoryReaderFilter in a new filter graph (CLSID_FilterGraph), lets the graph render the
// filter's pin and runs it. The graph posts message 0x40D to the notify window whenever it has
// queued an event; the owner fetches events through GetMediaEvent and calls Stop on completion.
//
// Threads: every member runs on the owner's thread, a single-threaded apartment (PlayFile enters
// it with CoInitializeEx and Stop leaves it again). The graph and the reader filter's worker read
// the stream on threads of their own; the player deletes the stream only after the graph stopped.
#pragma once

#include "graph/DShow.h"
#include "win32/Types.h"

class CMemoryStream;
class CMemoryReaderFilter;

class CMemoryPlayer {
public:
    // The message the graph posts to the notify window (WM_USER + 13).
    static const UINT kNotifyMessage = 0x40D;

    // hwndNotify receives the graph's notifications for the player's whole life.
    explicit CMemoryPlayer(HWND hwndNotify);
    // Stops an open playback.
    ~CMemoryPlayer();
    CMemoryPlayer(const CMemoryPlayer&) = delete;
    CMemoryPlayer& operator=(const CMemoryPlayer&) = delete;

    // Plays the file at path (ANSI): its extension (wav, plr or mp3, in any case) says what it
    // holds. True when the graph runs. False, with the player Idle and everything it took given
    // back, for another extension, a file that cannot be opened or read whole, a file of 4 GiB
    // or more, a graph that cannot be made or that cannot render the file, and while a
    // playback is already open (which is left untouched).
    bool PlayFile(const char* path);
    // Stops the graph and frees the graph, the filter, the stream and the file's bytes. Returns
    // whether a playback is still open afterwards: always false. Harmless when Idle.
    bool Stop();
    // Pauses a running playback, or runs a paused one again; returns the paused state after it
    // (unchanged when Idle).
    bool PauseResume();
    // The graph's event interface, without a reference added; null when Idle.
    IMediaEventEx* GetMediaEvent();

private:
    // Creates the graph into *graph (stored at once, so a later failure leaves it there for the
    // caller to release), adds the filter and renders its output pin. E_POINTER for a null
    // argument, else the first failure or Render's result.
    HRESULT BuildGraph(CMemoryReaderFilter* filter, IFilterGraph** graph);
    // Unscrambles m_pFileData's first length bytes in place.
    void Descramble(DWORD length);
    // Gives back what a failed PlayFile took, in reverse order; leaves the player Idle.
    void ReleaseAfterFailure(bool filterReferenced, HANDLE file, bool comEntered);

    bool m_bGraphActive;
    bool m_bGraphPaused;
    BYTE* m_pFileData;              // owned; the file's bytes
    CMemoryStream* m_pStream;       // owned; over m_pFileData
    CMemoryReaderFilter* m_pFilter; // one reference held (on its IBaseFilter)
    IMediaEventEx* m_pMediaEvent;   // one reference
    IMediaControl* m_pMediaControl; // one reference
    IFilterGraph* m_pGraph;         // one reference
    const HWND m_hwndNotify;
    // The apartment was entered by the open playback's CoInitializeEx (a call that failed, in
    // a thread of another model, is not balanced).
    bool m_bComEntered;
};
