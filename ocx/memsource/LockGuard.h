// CLockGuard: holds a CLock from its construction to the end of its scope, on every path out.
#pragma once

#include "memsource/Lock.h"

class SCOPED_CAPABILITY CLockGuard {
public:
    explicit CLockGuard(CLock* pLock) ACQUIRE(pLock) : m_pLock(pLock) { m_pLock->Enter(); }
    ~CLockGuard() RELEASE() { m_pLock->Leave(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CLock* m_pLock;
};
