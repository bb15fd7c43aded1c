// The in-memory stream: bytes shared between a stream and its clones, each with its own seek
// position.
#include "hosting/ObjIdl.h"

#include "com/SimpleObject.h"
#include "win32/ThreadSafety.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace platform {
namespace {

// The state that a stream and its clones have in common. Each holds it through a shared_ptr, so it
// lives until the last of them is released.
struct SharedBytes {
    platform::Mutex lock;
    // Guarded by lock. Not checked: the streams work on it through a local reference taken
    // under the lock, which the analysis cannot follow back to the lock.
    std::vector<BYTE> bytes;
};

class MemoryStream final
    : public platform::SimpleObject<IStream, IID_ISequentialStream, IID_IStream> {
public:
    // Position 0 is for a new stream; Clone passes its own position so that the copy starts where
    // the original stands.
    explicit MemoryStream(std::shared_ptr<SharedBytes> shared, ULONGLONG position = 0)
        : m_shared(std::move(shared)), m_position(position) {}
    virtual ~MemoryStream() = default;

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // A null buffer is accepted for a zero-byte read, which then succeeds with a count of 0.
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        platform::MutexLock guard(m_shared->lock);
        const auto& bytes = m_shared->bytes;
        ULONG count = 0;
        // The position may lie past the end after a Seek or a shrink by any clone; without this
        // test the unsigned subtraction below would wrap. With 10 bytes, position 8 and cb 5,
        // count is 2.
        if (m_position < bytes.size())
            count = static_cast<ULONG>(std::min<ULONGLONG>(cb, bytes.size() - m_position));
        if (count)
            std::memcpy(pv, bytes.data() + m_position, count);
        m_position += count;
        if (pcbRead)
            *pcbRead = count;
        return S_OK;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        // Cleared first so that the failing returns below report nothing written.
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        platform::MutexLock guard(m_shared->lock);
        auto& bytes = m_shared->bytes;
        ULONGLONG end = m_position + cb;
        // Only a write that passes the end grows the vector: with 10 bytes, position 8 and cb 5,
        // end is 13. A position past the old end leaves a gap, which resize fills with zeros.
        if (end > bytes.size()) {
            if (!Resize(bytes, end))
                return STG_E_MEDIUMFULL;
        }
        // data() must be taken after Resize, which may move the bytes to a new block.
        if (cb)
            std::memcpy(bytes.data() + m_position, pv, cb);
        m_position = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    // Moving past the end is allowed and does not change the size. With 100 bytes, END and -10
    // give 90; END and -101 give -1, which is refused with the position left as it was.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        platform::MutexLock guard(m_shared->lock);
        LONGLONG base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(m_shared->bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        // The sum is checked for signed overflow before it is used; an unchecked one would be
        // undefined behaviour.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(target);
        if (newPosition)
            newPosition->QuadPart = m_position;
        return S_OK;
    }

    // Cuts or zero-extends the bytes for all clones and moves no position, so positions can end up
    // past the new end.
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        platform::MutexLock guard(m_shared->lock);
        return Resize(m_shared->bytes, size.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override {
        if (!target)
            return STG_E_INVALIDPOINTER;
        std::vector<BYTE> chunk;
        {
            platform::MutexLock guard(m_shared->lock);
            const auto& bytes = m_shared->bytes;
            ULONGLONG available = m_position < bytes.size() ? bytes.size() - m_position : 0;
            // Capped at the largest ULONG because the chunk goes to the target in one Write, whose
            // count is a ULONG.
            ULONGLONG count = std::min<ULONGLONG>({cb.QuadPart, available, 0xFFFFFFFFull});
            chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                         bytes.begin() + static_cast<std::ptrdiff_t>(m_position + count));
            m_position += count;
        }
        // The target may be a clone of this stream: write after the lock is released.
        ULONG written = 0;
        HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
        // The two counts differ when the target takes less than was read; the position has
        // advanced by the read count.
        if (pcbRead)
            pcbRead->QuadPart = chunk.size();
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return hr;
    }

    // Writes go straight into the shared bytes, so there is nothing to flush here and nothing for
    // Revert to undo.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    // Region locks are not offered, which agrees with the zero grfLocksSupported that Stat
    // reports.
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        // Zeroing first leaves the name null and the times, locks and class id empty. The flag is
        // ignored because there is no name to leave out.
        std::memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        platform::MutexLock guard(m_shared->lock);
        stat->cbSize.QuadPart = m_shared->bytes.size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** clone) override {
        if (!clone)
            return STG_E_INVALIDPOINTER;
        // Held because m_position is guarded by the shared lock; the clone gets a consistent copy
        // of it.
        platform::MutexLock guard(m_shared->lock);
        *clone = new (std::nothrow) MemoryStream(m_shared, m_position);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

    // Copies by length, so zero bytes in the data survive in the string.
    std::string Bytes() {
        platform::MutexLock guard(m_shared->lock);
        return std::string(m_shared->bytes.begin(), m_shared->bytes.end());
    }

private:
    // The caller holds the lock. Sizes stop at 0xFFFFFFFF bytes, and a failed allocation leaves
    // the old contents in place, so a refused Write or SetSize changes nothing.
    static bool Resize(std::vector<BYTE>& bytes, ULONGLONG size) {
        if (size > 0xFFFFFFFFull)
            return false;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Not null: it comes from make_shared or from the stream being cloned.
    std::shared_ptr<SharedBytes> m_shared;
    // Stays within the LONGLONG range, since Seek refuses negative targets and Write ends at
    // 0xFFFFFFFF at most; the casts in Seek rely on this.
    ULONGLONG m_position; // guarded by m_shared->lock
};

} // namespace

HRESULT CreateMemoryStream(const void* data, ULONG size, IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    std::shared_ptr<SharedBytes> shared;
    // Turns a failed allocation into a status code, so that no bad_alloc leaves a function that
    // reports by HRESULT.
    try {
        shared = std::make_shared<SharedBytes>();
        if (data && size) {
            const BYTE* bytes = static_cast<const BYTE*>(data);
            shared->bytes.assign(bytes, bytes + size);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *stream = new (std::nothrow) MemoryStream(std::move(shared));
    return *stream ? S_OK : E_OUTOFMEMORY;
}

std::string MemoryStreamBytes(IStream* stream) {
    // The cast gives null for a null pointer or another IStream class, and both yield an empty
    // string.
    auto* memory = dynamic_cast<MemoryStream*>(stream);
    return memory ? memory->Bytes() : std::string();
}

} // namespace platform
