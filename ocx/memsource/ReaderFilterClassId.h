// The class id of the memory reader filter, which IPersist::GetClassID reports.
#pragma once

#include "com/Guid.h"

// {1BE059D2-CD58-4205-BAFE-59C93213B21F}
SONAVEL_DEFINE_GUID(CLSID_MemoryReaderFilter, 0x1BE059D2, 0xCD58, 0x4205, 0xBA, 0xFE, 0x59, 0xC9,
                    0x32, 0x13, 0xB2, 0x1F);
