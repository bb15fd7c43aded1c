/*
 * Keeps a per-thread count and model of COM initialisations, without creating any real apartment.
 */
#include "com/ComInit.h"

namespace {
// The calling thread's apartment: how many initialisations it holds and in which model.
thread_local int t_initCount = 0;
// Means something only while the count is above zero; the next first initialisation overwrites it.
thread_local DWORD t_model = COINIT_MULTITHREADED;

constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
} // namespace

extern "C" HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr || (coInit & ~kKnownFlags) != 0)
        return E_INVALIDARG;
    // Only this bit decides the model, so 0x6 and 0x2 agree.
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0) {
        if (model != t_model)
            return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_model = model;
    t_initCount = 1;
    return S_OK;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

extern "C" void CoUninitialize(void) {
    // Surplus calls are ignored, so the count never goes negative.
    if (t_initCount > 0)
        --t_initCount;
}

namespace platform {
int ComInitCount() {
    return t_initCount;
}
} // namespace platform
