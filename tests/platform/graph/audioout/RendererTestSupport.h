// What the renderer tests drive it with, short of a whole graph: a push source built on the
// platform's own filter framework, standing where a parser's output pin stands, and the
// event sink a graph gives its filters, recording what they tell it.
#pragma once

#include "AudioOutputTestSupport.h"

#include "com/ClassObject.h"
#include "graph/EventCodes.h"
#include "graph/VfwErrors.h"
#include "graph/filters/AudioRenderer.h"
#include "graph/filters/BaseFilter.h"
#include "graph/filters/OutputPin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace audiotest {

using namespace platform::graph;
using namespace platform::graph::filters;

struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// The graph's side of its filters: IMediaEventSink, which filters find by QueryInterface on
// the IFilterGraph they joined. Nothing else of a graph is served.
class EventLog final : public IFilterGraph, public IMediaEventSink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph)
            *ppv = static_cast<IFilterGraph*>(this);
        else if (riid == IID_IMediaEventSink)
            *ppv = static_cast<IMediaEventSink*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back({code, param1, param2});
        }
        m_changed.notify_all();
        return S_OK;
    }

    // Waits up to ten seconds for an event with `code`.
    bool WaitFor(LONG code) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Event& e : m_events)
                if (e.code == code)
                    return true;
            return false;
        });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A source with one push output pin offering `type`; the test pushes its bytes.
class PushSource final : public BaseFilter {
    class SourcePin final : public OutputPin {
    public:
        SourcePin(BaseFilter* filter, const AM_MEDIA_TYPE& type)
            : OutputPin(filter, u"Out"), m_type(type) {}

    protected:
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return m_type == mt ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, MediaType* mt) override {
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            return mt->Set(m_type);
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            ALLOCATOR_PROPERTIES wanted = {4, 65536, 1, 0}, actual{};
            (void)request;
            return allocator->SetProperties(&wanted, &actual);
        }

    private:
        MediaType m_type;
    };

public:
    explicit PushSource(const AM_MEDIA_TYPE& type) : BaseFilter(GUID_NULL), m_pin(this, type) {}

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* Pin() { return m_pin.AsPin(); }

    // Pushes `bytes` in samples of `chunk` bytes; the first result that is not S_OK.
    HRESULT Push(const std::string& bytes, size_t chunk = 4096) {
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            IMediaSample* sample = nullptr;
            HRESULT hr = m_pin.GetDeliveryBuffer(&sample);
            if (FAILED(hr))
                return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            size_t length = std::min(chunk, bytes.size() - at);
            std::memcpy(data, bytes.data() + at, length);
            sample->SetActualDataLength((LONG)length);
            hr = m_pin.Deliver(sample);
            sample->Release();
            if (hr != S_OK)
                return hr;
        }
        return S_OK;
    }
    HRESULT EndOfStream() { return m_pin.DeliverEndOfStream(); }
    HRESULT BeginFlush() { return m_pin.DeliverBeginFlush(); }
    HRESULT EndFlush() { return m_pin.DeliverEndFlush(); }

private:
    SourcePin m_pin;
};

// The media type a producer offers for `format` (MEDIATYPE_Audio, PCM or IEEE float).
inline MediaType AudioType(const void* format, ULONG size, bool isFloat = false) {
    MediaType type(MEDIATYPE_Audio, isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM,
                   FORMAT_WaveFormatEx);
    type.SetFormat(format, size);
    return type;
}

// A renderer made through CoCreateInstance and a source joined to one event log, connected
// and moved through their states in the order a graph uses (renderer first).
class RendererRig {
public:
    explicit RendererRig(const AM_MEDIA_TYPE& type) : m_source(new PushSource(type)) {
        m_created = CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&m_renderer));
        if (SUCCEEDED(m_created)) {
            m_renderer->JoinFilterGraph(&m_log, u"renderer");
            m_source->JoinFilterGraph(&m_log, u"source");
        }
    }
    ~RendererRig() {
        if (m_renderer) {
            Stop();
            m_source->Pin()->Disconnect();
            RendererPin()->Disconnect();
            m_renderer->JoinFilterGraph(nullptr, nullptr);
            m_renderer->Release();
        }
        m_source->JoinFilterGraph(nullptr, nullptr);
        m_source->Release();
    }

    HRESULT Created() const { return m_created; }
    HRESULT Connect() { return m_source->Pin()->Connect(RendererPin(), nullptr); }
    HRESULT Pause() {
        HRESULT hr = m_renderer->Pause();
        return FAILED(hr) ? hr : m_source->Pause();
    }
    HRESULT Run() {
        HRESULT hr = m_renderer->Run(0);
        return FAILED(hr) ? hr : m_source->Run(0);
    }
    HRESULT Stop() {
        HRESULT hr = m_renderer->Stop();
        m_source->Stop();
        return hr;
    }

    IPin* RendererPin() {
        IPin* pin = nullptr;
        if (m_renderer && SUCCEEDED(m_renderer->FindPin(u"Audio Input pin (rendered)", &pin)))
            pin->Release(); // the filter keeps it
        return pin;
    }
    IBaseFilter* Renderer() { return m_renderer; }
    PushSource& Source() { return *m_source; }
    EventLog& Log() { return m_log; }

private:
    EventLog m_log;
    PushSource* m_source;
    IBaseFilter* m_renderer = nullptr;
    HRESULT m_created = E_FAIL;
};

} // namespace audiotest
