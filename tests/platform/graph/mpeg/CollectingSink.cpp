#include "CollectingSink.h"

#include "graph/VfwErrors.h"

#include <chrono>
#include <cstring>

SONAVEL_DEFINE_GUID(CLSID_CollectingSink, 0x5B0E7A12, 0x33C4, 0x4D0A, 0x9E, 0x61, 0x0C, 0x7F, 0x2A,
                    0x45, 0x18, 0x90);

CollectingSink::CollectingSink() : BaseFilter(CLSID_CollectingSink), m_pin(this) {}

CollectingSink::~CollectingSink() = default;

platform::graph::BasePin* CollectingSink::GetPin(int n) {
    return n == 0 ? &m_pin : nullptr;
}

bool CollectingSink::WaitForEnd(int ms) {
    platform::UniqueMutexLock lock(m_lock);
    return m_changed.wait_for(lock.native(), std::chrono::milliseconds(ms),
                              [&]() NO_THREAD_SAFETY_ANALYSIS { return m_ends > 0; });
}

std::string CollectingSink::Bytes() {
    platform::MutexLock lock(m_lock);
    return m_bytes;
}

WAVEFORMATEX CollectingSink::Format() {
    platform::MutexLock lock(m_lock);
    return m_format;
}

int CollectingSink::EndCount() {
    platform::MutexLock lock(m_lock);
    return m_ends;
}

CollectingSink::Pin::Pin(CollectingSink* sink) : InputPin(sink, u"In"), m_sink(sink) {}

HRESULT CollectingSink::Pin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    platform::MutexLock lock(m_sink->m_lock);
    std::memcpy(&m_sink->m_format, mt.pbFormat, sizeof(WAVEFORMATEX));
    return S_OK;
}

STDMETHODIMP CollectingSink::Pin::Receive(IMediaSample* sample) {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    platform::MutexLock lock(m_sink->m_lock);
    m_sink->m_bytes.append(reinterpret_cast<const char*>(data), sample->GetActualDataLength());
    return S_OK;
}

STDMETHODIMP CollectingSink::Pin::EndOfStream() {
    InputPin::EndOfStream();
    platform::MutexLock lock(m_sink->m_lock);
    ++m_sink->m_ends;
    m_sink->m_changed.notify_all();
    return S_OK;
}
