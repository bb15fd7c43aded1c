// What the graph's tests share: WAV files made in memory, a recording byte stream, a test
// renderer on the platform's filter framework, and a playback fixture that puts the system's
// reader filter over a memory stream into a new graph as the memory player does.
#pragma once

#include "graph/DShow.h"
#include "graph/WaveFormat.h"
#include "graph/filters/BaseFilter.h"
#include "graph/filters/InputPin.h"
#include "graph/filters/MediaType.h"
#include "memsource/MemoryReaderFilter.h"
#include "playback/MemoryStream.h"
#include "support/TestRoot.h"
#include "support/ThreadCount.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace graphtest {

// PCM bytes of a pattern that changes from byte to byte (so a lost or doubled block shows).
std::string PcmPattern(size_t bytes, unsigned seed = 1);

// A RIFF/WAVE file: a fmt chunk from the fields given (16 bytes, or 40 with an extensible
// tail), then `extra` chunks, then a data chunk holding `data` (a pad byte after an odd one).
struct WavSpec {
    WORD tag = WAVE_FORMAT_PCM;
    WORD channels = 1;
    DWORD rate = 8000;
    WORD bits = 8;
    // WAVE_FORMAT_EXTENSIBLE only.
    WORD validBits = 0;
    GUID subFormat = KSDATAFORMAT_SUBTYPE_PCM;
    DWORD channelMask = 0;
};
std::string MakeWav(const WavSpec& spec, const std::string& data,
                    const std::string& chunksBeforeData = "");
// One chunk: id, size (or the size given), body and its pad byte.
std::string Chunk(const char* id, const std::string& body, long sizeOverride = -1);

// A CReaderStream over a CMemoryStream that records every call and can be told that from now
// on calls are not expected: CallsAfterMark counts those.
class RecordingStream : public CReaderStream {
public:
    RecordingStream(const BYTE* buffer, LONGLONG total);
    HRESULT SetPosition(LONGLONG position) override;
    HRESULT ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) override;
    LONGLONG GetLength(LONGLONG* available) override;
    DWORD GetAlignment() override;
    void LockStream() override;
    void UnlockStream() override;

    void Mark() { m_marked = true; }
    int CallsAfterMark() const { return m_afterMark; }
    int Calls() const { return m_calls; }

private:
    void Count();
    CMemoryStream m_inner;
    std::atomic<bool> m_marked{false};
    std::atomic<int> m_calls{0};
    std::atomic<int> m_afterMark{0};
};

// A renderer for the graph's tests, registered with the mapper for audio while a
// RendererRegistration lives: it keeps the PCM it receives and reports EC_COMPLETE at the end
// of the stream. It can hold every Receive until it is stopped (a renderer waiting for its
// due time), or fail its Receive after a number of bytes (a device that fails).
class CollectingRenderer final : public platform::graph::filters::BaseFilter {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);
    // The renderer made last, and how many are alive.
    static CollectingRenderer* Last();
    static int Alive();

    int GetPinCount() override { return 1; }
    platform::graph::filters::BasePin* GetPin(int n) override;
    // Stop releases a held Receive; it stays released until the next Pause.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    std::string Received();
    platform::graph::filters::MediaType ConnectionType();
    int EndOfStreams() const { return m_endOfStreams; }
    // Waits until a Receive is held (or ms pass); whether one is.
    bool WaitUntilHeld(int ms);
    // Waits until at least `bytes` have arrived (or ms pass); whether they did.
    bool WaitForBytes(size_t bytes, int ms);

    // Lets held Receive calls go on, and holds no more.
    void LetGo();

    // Set before the graph runs.
    std::atomic<bool> holdReceive{false};
    std::atomic<long> failAfterBytes{-1};

private:
    class Pin;
    CollectingRenderer();
    ~CollectingRenderer() override;
    HRESULT OnReceive(IMediaSample* sample);
    void OnEndOfStream();

    std::unique_ptr<Pin> m_pin;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_received;
    bool m_stopping = false;
    bool m_held = false;
    std::atomic<int> m_endOfStreams{0};
};

SONAVEL_DEFINE_GUID(CLSID_CollectingRenderer, 0x7A11C0DE, 0x44E2, 0x4B61, 0x9D, 0x3A, 0x1F, 0x20,
                    0x5E, 0x6B, 0x70, 0x01);

// Registers the CollectingRenderer for MEDIATYPE_Audio (rendered input) with the given merit,
// and takes it away again when it goes.
class RendererRegistration {
public:
    explicit RendererRegistration(DWORD merit = MERIT_PREFERRED + 0x100);
    ~RendererRegistration();
};

using testsupport::ThreadCount;
// Waits up to ms for the thread count to come down to `count`; the count then.
int WaitForThreadCount(int count, int ms);

// One playback as the memory player builds it: the bytes, a stream over them (recording when
// asked), the system's reader filter offering MEDIATYPE_Stream with the subtype, and a new
// graph holding the filter. Releasing the graph is the test's or the destructor's.
class Playback {
public:
    Playback(std::string file, REFGUID subtype = MEDIASUBTYPE_WAVE, bool recording = false);
    ~Playback();

    HRESULT Render();
    // The reader's output pin is connected.
    bool SourceConnected();
    // The graph's filters' names.
    std::vector<std::u16string> FilterNames();
    // Releases every interface on the graph; the reader filter stays referenced by the
    // playback (ReleaseReader gives what its last Release answered).
    void ReleaseGraph();
    ULONG ReleaseReader();
    // Waits for an event with the code (GetEvent with the time-out); other events are kept in
    // `seen` as they pass.
    bool WaitForEvent(LONG code, int ms);

    std::string bytes;
    std::unique_ptr<RecordingStream> recorder;
    std::unique_ptr<CMemoryStream> stream;
    IBaseFilter* reader = nullptr; // the CMemoryReaderFilter, counted by the playback
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    std::vector<LONG> seen;
};

} // namespace graphtest
