// What the multimedia tests share: settings set for one test, and a window that collects the
// wave-in messages it is sent.
#pragma once

#include "support/TestRoot.h"
#include "win32/Window.h"
#include "winmm/WaveIn.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <vector>

namespace winmmtest {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A file-size limit for the life of the object: the disk "fills" there (SIGXFSZ ignored, so
// the write fails instead of the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_signal);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        sigaction(SIGXFSZ, &m_signal, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    struct sigaction m_signal {};
};

// One message as the window received it, with the header as it was at that moment.
struct WimMessage {
    UINT message = 0;
    HWAVEIN device = nullptr;
    WAVEHDR* header = nullptr;
    DWORD flags = 0;
    DWORD recorded = 0;
    std::string data; // the recorded bytes
};

// A message-only window of the calling thread; its messages arrive while Pump runs.
class WimWindow {
public:
    WimWindow() {
        static ATOM atom = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &WimWindow::Proc;
            wc.lpszClassName = "SonavelWimTestWindow";
            return RegisterClassA(&wc);
        }();
        (void)atom;
        m_window = CreateWindowExA(0, "SonavelWimTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, nullptr, nullptr);
        SetWindowLongPtrA(m_window, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~WimWindow() { DestroyWindow(m_window); }
    WimWindow(const WimWindow&) = delete;
    WimWindow& operator=(const WimWindow&) = delete;

    HWND Handle() const { return m_window; }
    DWORD_PTR Callback() const { return (DWORD_PTR)m_window; }

    // Dispatches messages until `done` holds or `milliseconds` pass; returns `done()`.
    bool Pump(const std::function<bool()>& done, DWORD milliseconds = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (done())
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)left.count(), QS_ALLINPUT);
        }
    }
    // Pumps until `count` MM_WIM_DATA messages have arrived in all.
    bool PumpData(size_t count, DWORD milliseconds = 10000) {
        return Pump([&] { return Data().size() >= count; }, milliseconds);
    }

    const std::vector<WimMessage>& All() const { return m_messages; }
    std::vector<WimMessage> Data() const {
        std::vector<WimMessage> data;
        for (const WimMessage& m : m_messages)
            if (m.message == MM_WIM_DATA)
                data.push_back(m);
        return data;
    }
    // Called for each MM_WIM_DATA as it is dispatched (to queue the buffer again, say).
    std::function<void(const WimMessage&)> onData;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = (WimWindow*)GetWindowLongPtrA(window, GWLP_USERDATA);
        if (self && (message == MM_WIM_OPEN || message == MM_WIM_CLOSE || message == MM_WIM_DATA)) {
            WimMessage m;
            m.message = message;
            m.device = (HWAVEIN)wParam;
            m.header = (WAVEHDR*)lParam;
            if (m.header) {
                m.flags = m.header->dwFlags;
                m.recorded = m.header->dwBytesRecorded;
                m.data.assign(m.header->lpData, m.header->dwBytesRecorded);
            }
            self->m_messages.push_back(m);
            if (message == MM_WIM_DATA && self->onData)
                self->onData(m);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
    std::vector<WimMessage> m_messages;
};

// Three capture buffers with their headers, as a capturing program keeps them.
struct Buffers {
    explicit Buffers(DWORD length, int count = 3)
        : storage((size_t)length * count), headers(count) {
        for (int i = 0; i < count; ++i) {
            headers[i] = WAVEHDR{};
            headers[i].lpData = storage.data() + (size_t)i * length;
            headers[i].dwBufferLength = length;
        }
    }
    // Prepares and queues every header; false at the first failure.
    MMRESULT QueueAll(HWAVEIN device) {
        for (WAVEHDR& header : headers) {
            MMRESULT result = waveInPrepareHeader(device, &header, sizeof(WAVEHDR));
            if (result == MMSYSERR_NOERROR)
                result = waveInAddBuffer(device, &header, sizeof(WAVEHDR));
            if (result != MMSYSERR_NOERROR)
                return result;
        }
        return MMSYSERR_NOERROR;
    }
    int IndexOf(const WAVEHDR* header) const { return (int)(header - headers.data()); }

    std::vector<char> storage;
    std::vector<WAVEHDR> headers;
};

// The capture format of the control: 8 kHz, 8-bit, mono PCM.
inline WAVEFORMATEX SpeechFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = 8000;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    return format;
}

} // namespace winmmtest
