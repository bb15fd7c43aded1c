/*
 * Maps the Win32 calls for page-level memory and system information onto mmap, madvise and
 * sysconf. VirtualAlloc records the base address and rounded size of what it maps in one locked
 * map, and VirtualFree looks blocks up there, so it takes just the exact base address and not one
 * inside a block. Reserving and committing are not told apart: either flag gives memory that is
 * mapped with its protection at once.
 */
#include "win32/Memory.h"

#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/ThreadSafety.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Block sizes by base address, so MEM_RELEASE can unmap what VirtualAlloc mapped.
platform::Mutex g_blocksLock;
std::map<void*, size_t>& Blocks() REQUIRES(g_blocksLock) {
    static auto* blocks = new std::map<void*, size_t>;
    return *blocks;
}

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
} // namespace

extern "C" LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    if (address != nullptr || size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE)) ||
        (protect != PAGE_READWRITE && protect != PAGE_READONLY && protect != PAGE_NOACCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t page = PageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 gives 9095 / 4096 * 4096 = 8192, and
    // 4096 stays 4096.
    size_t rounded = (size + page - 1) / page * page;
    int protection = protect == PAGE_READWRITE  ? PROT_READ | PROT_WRITE
                     : protect == PAGE_READONLY ? PROT_READ
                                                : PROT_NONE;
    void* block = mmap(nullptr, rounded, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    platform::MutexLock guard(g_blocksLock);
    Blocks()[block] = rounded;
    return block;
}

extern "C" BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    platform::MutexLock guard(g_blocksLock);
    auto it = Blocks().find(address);
    if (it == Blocks().end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (freeType == MEM_RELEASE) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, it->second);
        Blocks().erase(it);
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        size_t length = size == 0 ? it->second : size;
        // The pages are dropped but stay mapped and recorded, so they read as zero when touched
        // again and the block still has to be released.
        madvise(address, length, MADV_DONTNEED);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

extern "C" void GetSystemInfo(LPSYSTEM_INFO info) {
    *info = SYSTEM_INFO{};
    info->u.s.wProcessorArchitecture = 9; // PROCESSOR_ARCHITECTURE_AMD64
    info->dwPageSize = static_cast<DWORD>(PageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    // One bit per processor: 8 give (1 << 8) - 1 = 0xFF. From 64 up the shift would be as wide as
    // the type, which C++ leaves undefined, so all bits are set directly.
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwProcessorType = 8664; // PROCESSOR_AMD_X8664
    info->dwAllocationGranularity = 65536;
}
