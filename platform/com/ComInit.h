// Apartment initialisation, counted per thread.
#pragma once

#include "win32/Errors.h"
#include "win32/Types.h"

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

extern "C" {
// S_OK for a thread's first initialisation, S_FALSE for each further one in the same model,
// RPC_E_CHANGED_MODE (not counted) for a different model.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Balances one successful CoInitialize(Ex); the last one leaves the apartment.
void CoUninitialize(void);
}

namespace platform {
// How many successful initialisations the calling thread holds (0: not in an apartment).
int ComInitCount();
} // namespace platform
