/*
 * Creates the event on construction and closes it on destruction, skipping a null handle.
 */
#include "memsource/SyncEvent.h"

CSyncEvent::CSyncEvent(BOOL bManualReset)
    : m_hEvent(CreateEventW(nullptr, bManualReset, FALSE, nullptr)) {}

CSyncEvent::~CSyncEvent() {
    if (m_hEvent != nullptr)
        CloseHandle(m_hEvent);
}
