// The mmio calls: a handle table over open MmioFile objects.
#include "winmm/Mmio.h"

#include "win32/CodePage.h"
#include "win32/Path.h"
#include "win32/Trace.h"
#include "win32/CallBoundary.h"
#include "winmm/HandleTable.h"
#include "winmm/MmioFile.h"

#include <memory>

namespace platform {
namespace {

HandleTable<MmioFile>& Table() {
    static auto* table = new HandleTable<MmioFile>(0x2000); // outlives every static destructor
    return *table;
}

// Each handle is used by one thread at a time, so the file is used outside the table's lock;
// only opening and closing change the table.
std::shared_ptr<MmioFile> Find(HMMIO handle) {
    return Table().Find((uintptr_t)handle);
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
    if (!file) {
        SONAVEL_TRACE("mmio", "%s not opened (flags 0x%X): %u", linuxPath.c_str(), (unsigned)flags,
                      error);
        return nullptr;
    }
    // Closed again when it cannot be entered in the table.
    std::unique_ptr<MmioFile> owned(file);
    uintptr_t value = CallBoundary("mmioOpen", (uintptr_t)0, (uintptr_t)0, [&] {
        return Table().Add(std::shared_ptr<MmioFile>(std::move(owned)));
    });
    if (info) {
        info->hmmio = (HMMIO)value;
        if (!value)
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
    }
    SONAVEL_TRACE("mmio", "%s opened (flags 0x%X) as %p", linuxPath.c_str(), (unsigned)flags,
                  (void*)value);
    return (HMMIO)value;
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
    MappedPath path;
    bool mapped = CallBoundary("mmioOpen", false, false, [&] {
        path = MapPathDetailed(AnsiToUtf8(fileName));
        return true;
    });
    if (!mapped) {
        if (info)
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
    if (path.error == ERROR_INVALID_NAME) {
        // Nothing is opened or made under a name Windows refuses.
        SONAVEL_TRACE("mmio", "%s not opened: an invalid name", fileName);
        if (info)
            info->wErrorRet = MMIOERR_INVALIDFILE;
        return nullptr;
    }
    return MmioOpenPath(path.linuxPath, info, flags);
}

MMRESULT mmioClose(HMMIO mmio, UINT /*flags*/) {
    std::shared_ptr<MmioFile> file = Table().Remove((uintptr_t)mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    return file->Close() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file || (!buffer && count > 0))
        return -1;
    return file->Read(buffer, count);
}

LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file || (!buffer && count > 0))
        return -1;
    return CallBoundary("mmioWrite", (LONG)-1, (LONG)-1,
                        [&] { return file->Write(buffer, count); });
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    return file ? file->Seek(offset, origin) : -1;
}

MMRESULT mmioFlush(HMMIO mmio, UINT /*flags*/) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    return file->Flush() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO ck, LPCMMCKINFO parent, UINT flags) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    return file->Descend(*ck, parent, flags);
}

MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT /*flags*/) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    return CallBoundary("mmioAscend", (MMRESULT)MMIOERR_OUTOFMEMORY, (MMRESULT)MMIOERR_CANNOTWRITE,
                        [&] { return file->Ascend(*ck); });
}

MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO ck, UINT flags) {
    std::shared_ptr<MmioFile> file = Find(mmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    if (!ck)
        return MMSYSERR_INVALPARAM;
    return CallBoundary("mmioCreateChunk", (MMRESULT)MMIOERR_OUTOFMEMORY,
                        (MMRESULT)MMIOERR_CANNOTWRITE,
                        [&] { return file->CreateChunk(*ck, flags); });
}

} // extern "C"
