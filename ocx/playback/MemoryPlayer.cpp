/*
 * Plays one file, held whole in memory, through a DirectShow filter graph. PlayFile picks the
 * media type from the extension, loads the bytes, then builds stream, filter, graph and control
 * interfaces, each resting on the one before. m_bGraphActive turns true only once the graph runs,
 * and it gates Stop and PauseResume. A failure after the file is opened goes through
 * ReleaseAfterFailure, which tells from the non-null members how far the start got.
 */
#include "playback/MemoryPlayer.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "memsource/MediaTypeRecord.h"
#include "memsource/MemoryReaderFilter.h"
#include "playback/MemoryStream.h"
#include "playback/PlrScrambling.h"
#include "win32/File.h"
#include "win32/Trace.h"

#include <cctype>
#include <cstring>

namespace {

// The kind of file an extension names; false for any other.
bool SubtypeForPath(const char* path, GUID* subtype, bool* scrambled) {
    const size_t length = std::strlen(path);
    // The dot must stand exactly fourth from the end: "a.MP3" has length 5 and a dot at index 1,
    // so "mp3" is compared, while "a.mpeg" has 'm' at index 2 and is refused.
    if (length < 4 || path[length - 4] != '.')
        return false;
    char extension[4];
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // ANSI characters above 127 can be.
    for (int i = 0; i < 3; ++i)
        extension[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(path[length - 3 + i])));
    extension[3] = '\0';
    if (std::strcmp(extension, "wav") == 0) {
        *subtype = MEDIASUBTYPE_WAVE;
        *scrambled = false;
    } else if (std::strcmp(extension, "plr") == 0) {
        *subtype = MEDIASUBTYPE_MPEG1Audio;
        *scrambled = true;
    } else if (std::strcmp(extension, "mp3") == 0) {
        *subtype = MEDIASUBTYPE_MPEG1Audio;
        *scrambled = false;
    } else {
        return false;
    }
    return true;
}

} // namespace

CMemoryPlayer::CMemoryPlayer(HWND hwndNotify)
    : m_bGraphActive(false), m_bGraphPaused(false), m_pFileData(nullptr), m_pStream(nullptr),
      m_pFilter(nullptr), m_pMediaEvent(nullptr), m_pMediaControl(nullptr), m_pGraph(nullptr),
      m_hwndNotify(hwndNotify), m_bComEntered(false) {}

CMemoryPlayer::~CMemoryPlayer() {
    Stop();
}

bool CMemoryPlayer::PlayFile(const char* path) {
    if (m_bGraphActive)
        return false;
    // Stop leaves this flag as it was. Without the reset, a playback stopped while paused would
    // make the first PauseResume of the next one call Run instead of Pause.
    m_bGraphPaused = false;

    CMediaTypeRecord mediaType;
    mediaType.majortype = MEDIATYPE_Stream;
    bool scrambled = false;
    if (!path || !SubtypeForPath(path, &mediaType.subtype, &scrambled)) {
        SONAVEL_TRACE("player", "refused %s: not a wav, plr or mp3 path", path ? path : "(null)");
        return false;
    }

    // Sharing for reading only keeps other processes from opening the file for writing, so the
    // size taken below still holds when the bytes are read.
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SONAVEL_TRACE("player", "cannot open %s (error %u)", path, GetLastError());
        return false;
    }
    // The size is a 32-bit count: a file of 4 GiB or more is refused rather than cut short.
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file, &sizeHigh);
    // INVALID_FILE_SIZE is also the true low word of a file of 4,294,967,295 bytes; only
    // GetLastError tells the two apart.
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || sizeHigh != 0) {
        SONAVEL_TRACE("player", "refused %s: its size is unknown or 4 GiB or more", path);
        ReleaseAfterFailure(false, file, false);
        return false;
    }
    // An empty file still gets a one-byte block, and its read of 0 bytes matches size 0, so it
    // goes on to the graph.
    m_pFileData = new (platform::nothrow) BYTE[size > 0 ? size : 1];
    DWORD read = 0;
    // A short read counts as a failure, since the stream would otherwise serve uninitialised bytes
    // at the end.
    if (!m_pFileData || !ReadFile(file, m_pFileData, size, &read, nullptr) || read != size) {
        SONAVEL_TRACE("player", "cannot read %s whole (%u of %u bytes)", path, read, size);
        ReleaseAfterFailure(false, file, false);
        return false;
    }
    CloseHandle(file);
    // The later failure paths pass this variable on; the invalid value keeps ReleaseAfterFailure
    // from closing the handle a second time.
    file = INVALID_HANDLE_VALUE;

    if (scrambled)
        Descramble(size);

    // S_FALSE, for an apartment already entered on this thread, also counts as success and needs
    // its own CoUninitialize.
    const bool comEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    m_pStream = new (platform::nothrow) CMemoryStream(m_pFileData, size, CMemoryStream::kNoPacing);
    if (!m_pStream) {
        ReleaseAfterFailure(false, file, comEntered);
        return false;
    }
    HRESULT hr = S_OK;
    m_pFilter = new (platform::nothrow) CMemoryReaderFilter(m_pStream, &mediaType, &hr);
    if (!m_pFilter || FAILED(hr)) {
        ReleaseAfterFailure(false, file, comEntered);
        return false;
    }
    // The player's own reference. From here on the filter may also be held by the graph, so
    // failures pass true and release it instead of deleting it.
    m_pFilter->BaseFilter()->AddRef();

    hr = BuildGraph(m_pFilter, &m_pGraph);
    if (SUCCEEDED(hr))
        hr =
            m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (SUCCEEDED(hr))
        hr = m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent));
    if (FAILED(hr)) {
        SONAVEL_TRACE("player", "no graph renders %s (0x%08X)", path, static_cast<unsigned>(hr));
        ReleaseAfterFailure(true, file, comEntered);
        return false;
    }
    // Set before Run, so that the events of even a very short file reach the window.
    m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hwndNotify), kNotifyMessage, 0);
    hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        SONAVEL_TRACE("player", "the graph for %s does not run (0x%08X)", path,
                      static_cast<unsigned>(hr));
        // A run that failed half-way may have started some filters.
        m_pMediaControl->Stop();
        ReleaseAfterFailure(true, file, comEntered);
        return false;
    }
    // Handed to the member only on success, when Stop takes over the duty to leave the apartment;
    // the failure paths use the local value.
    m_bComEntered = comEntered;
    m_bGraphActive = true;
    SONAVEL_TRACE("player", "playing %s (%u bytes%s)", path, size,
                  scrambled ? ", unscrambled" : "");
    return true;
}

// Serves a failure at any stage: after a failed size query the members are still null and only the
// file is closed, while after a failed Run the interfaces, graph, filter, stream and bytes go in
// turn.
void CMemoryPlayer::ReleaseAfterFailure(bool filterReferenced, HANDLE file, bool comEntered) {
    if (m_pMediaEvent) {
        m_pMediaEvent->Release();
        m_pMediaEvent = nullptr;
    }
    if (m_pMediaControl) {
        m_pMediaControl->Release();
        m_pMediaControl = nullptr;
    }
    if (m_pGraph) {
        m_pGraph->Release();
        m_pGraph = nullptr;
    }
    if (m_pFilter) {
        // Once referenced the filter is only released (the graph may still hold it); a filter
        // whose construction failed was never referenced and is deleted here.
        if (filterReferenced)
            m_pFilter->BaseFilter()->Release();
        else
            delete m_pFilter;
        m_pFilter = nullptr;
    }
    // Goes after the graph and the filter, which read from the stream, and before the bytes it
    // points into.
    delete m_pStream;
    m_pStream = nullptr;
    delete[] m_pFileData;
    m_pFileData = nullptr;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    // Comes after the interface releases, which still need COM on this thread.
    if (comEntered)
        CoUninitialize();
    m_bGraphActive = false;
}

HRESULT CMemoryPlayer::BuildGraph(CMemoryReaderFilter* filter, IFilterGraph** graph) {
    if (!filter || !graph)
        return E_POINTER;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         IID_IFilterGraph, reinterpret_cast<void**>(graph));
    // CoCreateInstance stores null in *graph when it fails, so the caller finds nothing to
    // release.
    if (FAILED(hr))
        return hr;
    hr = (*graph)->AddFilter(filter->BaseFilter(), nullptr);
    if (FAILED(hr))
        return hr;
    IGraphBuilder* builder = nullptr;
    hr = (*graph)->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder));
    if (FAILED(hr))
        return hr;
    CPinBase* pin = filter->PinAt(0);
    hr = builder->Render(pin ? static_cast<IPin*>(pin) : nullptr);
    // Released whether or not Render succeeded; the graph lives on through *graph.
    builder->Release();
    // Render can also return a success code other than S_OK, such as for a partly rendered stream;
    // PlayFile tests with SUCCEEDED and accepts it.
    return hr;
}

void CMemoryPlayer::Descramble(DWORD length) {
    ScramblePlr(m_pFileData, length);
}

bool CMemoryPlayer::Stop() {
    if (!m_bGraphActive)
        return false;
    // Cleared first, so a call arriving while the graph is being stopped returns at the test
    // above.
    m_bGraphActive = false;
    // Stopped before anything is released, so no read of the stream is in progress afterwards.
    m_pMediaControl->Stop();
    m_pMediaControl->Release();
    m_pMediaControl = nullptr;
    if (m_pMediaEvent) {
        m_pMediaEvent->Release();
        m_pMediaEvent = nullptr;
    }
    // The graph still holds the filter.
    m_pFilter->BaseFilter()->Release();
    delete m_pStream;
    m_pStream = nullptr;
    m_pFilter = nullptr;
    if (m_pGraph) {
        m_pGraph->Release();
        m_pGraph = nullptr;
    }
    // Freed after the stream and the graph, as the stream only points into this block.
    delete[] m_pFileData;
    m_pFileData = nullptr;
    if (m_bComEntered)
        CoUninitialize();
    m_bComEntered = false;
    SONAVEL_TRACE("player", "stopped");
    return m_bGraphActive;
}

bool CMemoryPlayer::PauseResume() {
    if (!m_bGraphActive || !m_pMediaControl)
        return m_bGraphPaused;
    // The flag alone picks the direction. Run also resumes a paused graph, which goes on from
    // where it was paused.
    if (m_bGraphPaused) {
        m_pMediaControl->Run();
        m_bGraphPaused = false;
    } else {
        m_pMediaControl->Pause();
        m_bGraphPaused = true;
    }
    return m_bGraphPaused;
}

IMediaEventEx* CMemoryPlayer::GetMediaEvent() {
    // The pointer is good until Stop or the destructor releases it; a caller that needs it longer
    // must add its own reference.
    return m_pMediaEvent;
}
