/*
 * Ties the critical section's life to that of the lock object.
 */
#include "memsource/Lock.h"

CLock::CLock() {
    InitializeCriticalSection(&m_section);
}

CLock::~CLock() {
    DeleteCriticalSection(&m_section);
}
