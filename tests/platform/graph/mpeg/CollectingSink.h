// A sink filter for the decoder's output while no graph is around it: one "In" pin taking
// 16-bit PCM that keeps every byte pushed to it and notes EndOfStream.
#pragma once

#include "graph/WaveFormat.h"
#include "graph/filters/BaseFilter.h"
#include "graph/filters/InputPin.h"
#include "win32/ThreadSafety.h"

#include <string>

class CollectingSink : public platform::graph::BaseFilter {
public:
    CollectingSink();
    ~CollectingSink() override;

    int GetPinCount() override { return 1; }
    platform::graph::BasePin* GetPin(int n) override;
    IPin* Input() { return &m_pin; }

    // Waits up to `ms` for EndOfStream; true when it came.
    bool WaitForEnd(int ms);
    std::string Bytes();
    WAVEFORMATEX Format();
    int EndCount();

private:
    class Pin : public platform::graph::InputPin {
    public:
        explicit Pin(CollectingSink* sink);
        STDMETHODIMP Receive(IMediaSample* sample) override;
        STDMETHODIMP EndOfStream() override;

    protected:
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

    private:
        CollectingSink* const m_sink;
    };

    Pin m_pin;
    platform::Mutex m_lock;
    std::condition_variable m_changed;
    std::string m_bytes GUARDED_BY(m_lock);
    int m_ends GUARDED_BY(m_lock) = 0;
    WAVEFORMATEX m_format GUARDED_BY(m_lock) = {};
};
