#include "graph/audioout/AudioOutputFile.h"

#include "win32/File.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::graph::audioout {

namespace {

void PutTag(std::vector<BYTE>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

void PutDword(std::vector<BYTE>& out, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out.push_back((BYTE)(value >> (8 * i)));
}

DWORD Clamp32(ULONGLONG value) {
    return (DWORD)std::min<ULONGLONG>(value, 0xFFFFFFFFu);
}

HRESULT LastError() {
    return HRESULT_FROM_WIN32(ErrorFromErrno(errno));
}

} // namespace

AudioOutputFile::AudioOutputFile(std::string linuxPath, bool fast, const AudioFormat& format)
    : m_path(std::move(linuxPath)), m_format(format), m_pacer(format.rate, !fast) {}

AudioOutputFile::~AudioOutputFile() {
    if (m_fd >= 0) {
        FinishHeader();
        ::close(m_fd);
    }
}

HRESULT AudioOutputFile::Open() {
    // Not blocking in the open, so that a pipe without a reader in the file's place fails
    // instead of waiting for one.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_fd < 0) {
        HRESULT failure = HRESULT_FROM_WIN32(ErrorForPath(errno, m_path));
        SONAVEL_TRACE("audioout", "file %s does not open: %s", m_path.c_str(),
                      std::strerror(errno));
        return failure;
    }
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<BYTE> header;
    PutTag(header, "RIFF");
    PutDword(header, 0);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    PutDword(header, (DWORD)m_format.waveFormat.size());
    header.insert(header.end(), m_format.waveFormat.begin(), m_format.waveFormat.end());
    if (m_format.waveFormat.size() % 2)
        header.push_back(0);
    PutTag(header, "data");
    PutDword(header, 0);
    m_headerBytes = header.size();
    HRESULT result = WriteAt(header.data(), header.size(), 0);
    if (FAILED(result))
        return result;
    result = FinishHeader();
    if (SUCCEEDED(result))
        SONAVEL_TRACE("audioout", "file %s: %u Hz, %u bits, %u channels", m_path.c_str(),
                      (unsigned)m_format.rate, (unsigned)m_format.bitsPerSample,
                      (unsigned)m_format.channels);
    return result;
}

HRESULT AudioOutputFile::WriteAt(const BYTE* data, size_t bytes, ULONGLONG offset) {
    while (bytes) {
        ssize_t wrote = ::pwrite(m_fd, data, bytes, (off_t)offset);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (wrote == 0)
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        data += wrote;
        bytes -= (size_t)wrote;
        offset += (ULONGLONG)wrote;
    }
    return S_OK;
}

HRESULT AudioOutputFile::FinishHeader() {
    ULONGLONG pad = m_dataBytes % 2;
    if (pad) {
        const BYTE zero = 0;
        HRESULT result = WriteAt(&zero, 1, m_headerBytes + m_dataBytes);
        if (FAILED(result))
            return result;
    }
    std::vector<BYTE> size;
    PutDword(size, Clamp32(m_headerBytes - 8 + m_dataBytes + pad));
    HRESULT result = WriteAt(size.data(), 4, 4);
    if (FAILED(result))
        return result;
    size.clear();
    PutDword(size, Clamp32(m_dataBytes));
    result = WriteAt(size.data(), 4, m_headerBytes - 4);
    if (FAILED(result))
        return result;
    struct stat status;
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode))
        ::ftruncate(m_fd, (off_t)(m_headerBytes + m_dataBytes + pad));
    return S_OK;
}

HRESULT AudioOutputFile::Write(const BYTE* data, ULONG bytes) {
    if ((!data && bytes) || bytes % m_format.blockAlign)
        return E_INVALIDARG;
    if (FAILED(m_failure))
        return m_failure;
    const WORD block = m_format.blockAlign;
    ULONGLONG frames = bytes / block;
    while (frames) {
        ULONGLONG piece = std::min(frames, m_pacer.BufferFrames());
        if (!m_pacer.AwaitRoom(piece))
            return S_FALSE;
        HRESULT result = WriteAt(data, (size_t)(piece * block), m_headerBytes + m_dataBytes);
        if (FAILED(result)) {
            SONAVEL_TRACE("audioout", "file %s: write failed (0x%08x)", m_path.c_str(),
                          (unsigned)result);
            m_failure = result;
            return result;
        }
        m_dataBytes += piece * block;
        m_pacer.Written(piece);
        data += piece * block;
        frames -= piece;
    }
    return S_OK;
}

HRESULT AudioOutputFile::Drain() {
    if (FAILED(m_failure))
        return m_failure;
    if (!m_pacer.AwaitPlayed())
        return S_FALSE;
    HRESULT result = FinishHeader();
    if (FAILED(result))
        m_failure = result;
    return result;
}

void AudioOutputFile::Pause() {
    m_pacer.Pause();
}

void AudioOutputFile::Resume() {
    m_pacer.Resume();
}

ULONGLONG AudioOutputFile::Position() {
    return m_pacer.Position();
}

void AudioOutputFile::Abort() {
    m_pacer.Abort();
}

void AudioOutputFile::Reset() {
    m_pacer.Reset();
    // The file keeps what was played: the frames the clock had not reached are dropped.
    m_dataBytes = std::min(m_dataBytes, m_pacer.Position() * m_format.blockAlign);
}

} // namespace platform::graph::audioout
