// The mmio calls: a handle table over open MmioFile objects.
#include "winmm/Mmio.h"

#include "win32/Path.h"
#include "winmm/MmioFile.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

struct MmioTable {
    std::mutex lock;
    // Guarded by lock.
    std::map<uintptr_t, std::unique_ptr<MmioFile>> files;
    uintptr_t next = 0x2000;
};

MmioTable& Table() {
    static MmioTable* table = new MmioTable; // outlives every static destructor
    return *table;
}

// Each handle is used by one thread at a time, so the file is used outside the table's lock;
// only opening and closing change the table.
MmioFile* Find(HMMIO handle) {
    MmioTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.files.find((uintptr_t)handle);
    return it == table.files.end() ? nullptr : it->second.get();
}

} // namespace

HMMIO MmioOpenPath(const std::string& linuxPath, LPMMIOINFO info, DWORD flags) {
    const DWORD known = MMIO_RWMODE | MMIO_SHAREMODE | MMIO_CREATE | MMIO_ALLOCBUF;
    UINT error = MMSYSERR_NOERROR;
    MmioFile* file = nullptr;
    if (flags & ~known)
        error = MMSYSERR_INVALFLAG;
    else
        file = MmioFile::Open(linuxPath, flags, info ? info->cchBuffer : 0, error);
    if (info)
        info->wErrorRet = file ? MMSYSERR_NOERROR : error;
    if (!file)
        return nullptr;
    try {
        MmioTable& table = Table();
        std::lock_guard<std::mutex> lock(table.lock);
        uintptr_t value = table.next;
        while (table.files.count(value))
            value = value >= 0xFFFFFFF0u ? 0x2000 : value + 1;
        table.next = value >= 0xFFFFFFF0u ? 0x2000 : value + 1;
        table.files[value].reset(file);
        if (info)
            info->hmmio = (HMMIO)value;
        return (HMMIO)value;
    } catch (...) {
        delete file;
        if (info)
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
}

} // namespace platform

using namespace platform;

extern "C" {

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags) {
    if (!fileName) {
        if (info)
            info->wErrorRet = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    std::string path;
    try {
        path = MapPathA(fileName);
    } catch (...) {
        if (info)
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
    return MmioOpenPath(path, info, flags);
}

MMRESULT mmioClose(HMMIO mmio, UINT /*flags*/) {
    std::unique_ptr<MmioFile> file;
    {
        MmioTable& table = Table();
        std::lock_guard<std::mutex> lock(table.lock);
        auto it = table.files.find((uintptr_t)mmio);
        if (it == table.files.end())
            return MMSYSERR_INVALHANDLE;
        file = std::move(it->second);
        table.files.erase(it);
    }
    return file->Close() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count) {
    MmioFile* file = Find(mmio);
    if (!file || (!buffer && count > 0))
        return -1;
    return file->Read(buffer, count);
}

LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count) {
    MmioFile* file = Find(mmio);
    if (!file || (!buffer && count > 0))
        return -1;
    try {
        return file->Write(buffer, count);
    } catch (...) {
        return -1;
    }
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    MmioFile* file = Find(mmio);
    return file ? file->Seek(offset, origin) : -1;
}

MMRESULT mmioFlush(HMMIO mmio, UINT /*flags*/) {
    MmioFile* file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    return file->Flush() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO ck, LPCMMCKINFO parent, UINT flags) {
    MmioFile* file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    return file->Descend(*ck, parent, flags);
}

MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT /*flags*/) {
    MmioFile* file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    try {
        return file->Ascend(*ck);
    } catch (...) {
        return MMIOERR_CANNOTWRITE;
    }
}

MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO ck, UINT flags) {
    MmioFile* file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    try {
        return file->CreateChunk(*ck, flags);
    } catch (...) {
        return MMIOERR_CANNOTWRITE;
    }
}

} // extern "C"
