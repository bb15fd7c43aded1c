#include "graph/mpeg/MpegDecoder.h"

#include "graph/VfwErrors.h"
#include "win32/Errors.h"
#include "win32/Trace.h"

#include <mpg123.h>

#include <atomic>
#include <mutex>

namespace platform::graph::mpeg {
namespace {

HRESULT FromMpg123(int error) {
    switch (error) {
    case MPG123_OK:
        return S_OK;
    case MPG123_OUT_OF_MEM:
        return E_OUTOFMEMORY;
    case MPG123_BAD_DECODER:
    case MPG123_BAD_RATE:
    case MPG123_BAD_CHANNEL:
    case MPG123_BAD_PARAM:
    case MPG123_BAD_OUTFORMAT:
        return E_INVALIDARG;
    default:
        return E_FAIL;
    }
}

// Setup calls left until the armed failure (0: disarmed).
std::atomic<int> g_setupFailCountdown{0};

// Whether this setup call is the one armed to fail.
bool SetupCallFails() {
    int left = g_setupFailCountdown.load();
    while (left > 0) {
        if (g_setupFailCountdown.compare_exchange_weak(left, left - 1))
            return left == 1;
    }
    return false;
}

int InitLibrary() {
    static std::once_flag once;
    static int result = MPG123_ERR;
    std::call_once(once, [] { result = mpg123_init(); });
    return result;
}

} // namespace

MpegDecoder::~MpegDecoder() {
    Close();
}

HRESULT MpegDecoder::Open(unsigned rate, unsigned channels, const char* decoderName,
                          bool singleFrame) {
    if (m_handle != nullptr)
        return E_UNEXPECTED;
    if (channels != 1 && channels != 2)
        return E_INVALIDARG;
    int error = InitLibrary();
    if (error != MPG123_OK)
        return FromMpg123(error);
    mpg123_handle* handle = nullptr;
    if (SetupCallFails())
        error = MPG123_OUT_OF_MEM;
    else
        handle = mpg123_new(decoderName, &error);
    if (handle == nullptr) {
        SONAVEL_TRACE("graph", "mpeg: mpg123_new failed: %s", mpg123_plain_strerror(error));
        return error == MPG123_OK ? E_FAIL : FromMpg123(error);
    }
    bool simulated = false;
    auto call = [&](auto&& setup) {
        if (error != MPG123_OK)
            return;
        simulated = SetupCallFails();
        error = simulated ? MPG123_OUT_OF_MEM : setup();
    };
    const long flags = MPG123_GAPLESS | MPG123_QUIET | (singleFrame ? MPG123_NO_READAHEAD : 0);
    call([&] { return mpg123_param(handle, MPG123_ADD_FLAGS, flags, 0); });
    call([&] { return mpg123_format_none(handle); });
    call([&] {
        return mpg123_format(handle, (long)rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                             MPG123_ENC_SIGNED_16);
    });
    call([&] { return mpg123_open_feed(handle); });
    if (error != MPG123_OK) {
        if (!simulated)
            error = mpg123_errcode(handle);
        SONAVEL_TRACE("graph", "mpeg: decoder setup for %u Hz, %u channel(s) failed: %s", rate,
                      channels, mpg123_plain_strerror(error));
        mpg123_delete(handle);
        return error == MPG123_OK ? E_FAIL : FromMpg123(error);
    }
    m_handle = handle;
    m_channels = channels;
    m_inputEnded = false;
    m_finished = false;
    m_failed = false;
    return S_OK;
}

HRESULT MpegDecoder::Feed(const uint8_t* data, size_t size) {
    if (m_handle == nullptr || m_inputEnded)
        return E_UNEXPECTED;
    if (size == 0)
        return S_OK;
    if (mpg123_feed(m_handle, data, size) != MPG123_OK)
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT MpegDecoder::Read(uint8_t* buffer, size_t size, size_t* written) {
    *written = 0;
    if (m_handle == nullptr)
        return E_UNEXPECTED;
    if (m_failed)
        return VFW_E_INVALID_FILE_FORMAT;
    if (m_finished)
        return S_FALSE;
    size -= size % BlockAlign();
    size_t total = 0;
    while (total < size) {
        size_t done = 0;
        int result = mpg123_read(m_handle, buffer + total, size - total, &done);
        total += done;
        if (result == MPG123_OK)
            continue;
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            if ((unsigned)channels != m_channels || encoding != MPG123_ENC_SIGNED_16) {
                m_failed = true;
                break;
            }
            continue;
        }
        if (result == MPG123_NEED_MORE) {
            if (m_inputEnded)
                m_finished = true;
            break;
        }
        if (result == MPG123_DONE) {
            m_finished = true;
            break;
        }
        SONAVEL_TRACE("graph", "mpeg: decoding failed: %s", mpg123_strerror(m_handle));
        m_failed = true;
        break;
    }
    *written = total;
    if (total > 0)
        return S_OK;
    return m_failed ? VFW_E_INVALID_FILE_FORMAT : S_FALSE;
}

void MpegDecoder::Close() {
    if (m_handle != nullptr) {
        mpg123_delete(m_handle);
        m_handle = nullptr;
    }
    m_channels = 0;
    m_inputEnded = false;
    m_finished = false;
    m_failed = false;
}

namespace testing {
void FailMpegSetupCall(int k) {
    g_setupFailCountdown.store(k > 0 ? k : 0);
}
int PendingMpegSetupFailure() {
    return g_setupFailCountdown.load();
}
} // namespace testing

} // namespace platform::graph::mpeg
