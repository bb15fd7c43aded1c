#include "memsource/ReadWorker.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/LockGuard.h"
#include "win32/Thread.h"

CReadWorker::CReadWorker(CReaderStream* pSource)
    : m_pSource(pSource), m_bFlushMode(FALSE), m_pSpillHead(nullptr), m_pSpillTail(nullptr),
      m_nRunning(0), m_bFlushWaits(FALSE), m_pendingSignal(TRUE), m_finishedSignal(TRUE),
      m_idleSignal(FALSE), m_quitSignal(TRUE), m_hWorkerThread(nullptr) {}

CReadWorker::~CReadWorker() {
    BeginFlush();
    StopThread();
    for (CListNode* pPosition = m_finished.First(); pPosition != nullptr;)
        delete static_cast<CReadRequest*>(m_finished.NextItem(pPosition));
    m_finished.Clear();
    while (m_pSpillHead != nullptr) {
        CReadRequest* pNext = m_pSpillHead->m_pNextSpilled;
        delete m_pSpillHead;
        m_pSpillHead = pNext;
    }
    m_pSpillTail = nullptr;
}

bool CReadWorker::IsAligned(DWORD_PTR value) {
    DWORD alignment = m_pSource->GetAlignment();
    return (value & static_cast<DWORD_PTR>(alignment - 1)) == 0;
}

bool CReadWorker::IsAlignedRequest(LONGLONG llPosition, LONG lLength, const BYTE* pBuffer) {
    return IsAligned(static_cast<DWORD>(llPosition)) &&
           IsAligned(static_cast<DWORD_PTR>(static_cast<ULONG>(lLength))) &&
           IsAligned(reinterpret_cast<DWORD_PTR>(pBuffer));
}

HRESULT CReadWorker::Request(LONGLONG llPosition, LONG lLength, BOOL bAligned, BYTE* pBuffer,
                             IMediaSample* pContext, DWORD_PTR dwUser) {
    if (llPosition < 0 || lLength < 0)
        return E_INVALIDARG;
    if (bAligned && !IsAlignedRequest(llPosition, lLength, pBuffer))
        return VFW_E_BADALIGN;
    CReadRequest* pRequest = new (platform::nothrow) CReadRequest;
    if (pRequest == nullptr)
        return E_OUTOFMEMORY;
    pRequest->Prepare(m_pSource, llPosition, bAligned, lLength, pBuffer, pContext, dwUser);
    HRESULT hr = Enqueue(pRequest);
    if (FAILED(hr)) {
        delete pRequest;
        return hr;
    }
    return S_OK;
}

HRESULT CReadWorker::Enqueue(CReadRequest* pRequest) {
    CLockGuard guard(&m_queueLock);
    if (m_bFlushMode)
        return VFW_E_WRONG_STATE;
    CListNode* pNode = m_pending.Append(pRequest);
    if (pNode == nullptr)
        return E_OUTOFMEMORY;
    // The signal mirrors the list: it is already set when the list held requests before.
    if (m_pending.Count() == 1)
        SetEvent(m_pendingSignal);
    HRESULT hr = EnsureThread();
    if (FAILED(hr)) {
        m_pending.Unlink(pNode);
        if (m_pending.Count() == 0)
            ResetEvent(m_pendingSignal);
    }
    return hr;
}

CReadRequest* CReadWorker::TakeQueued() {
    CLockGuard guard(&m_queueLock);
    CReadRequest* pRequest = static_cast<CReadRequest*>(m_pending.TakeFirst());
    if (m_pending.Count() == 0)
        ResetEvent(m_pendingSignal);
    return pRequest;
}

bool CReadWorker::HasFinished() const {
    return m_finished.Count() > 0 || m_pSpillHead != nullptr;
}

CReadRequest* CReadWorker::TakeFinished() {
    CLockGuard guard(&m_queueLock);
    CReadRequest* pRequest = static_cast<CReadRequest*>(m_finished.TakeFirst());
    if (pRequest == nullptr && m_pSpillHead != nullptr) {
        pRequest = m_pSpillHead;
        m_pSpillHead = pRequest->m_pNextSpilled;
        if (m_pSpillHead == nullptr)
            m_pSpillTail = nullptr;
        pRequest->m_pNextSpilled = nullptr;
    }
    // A settled flush keeps the signal set so that every waiter wakes and learns of it.
    if (!HasFinished() && !(m_bFlushMode && !m_bFlushWaits))
        ResetEvent(m_finishedSignal);
    return pRequest;
}

void CReadWorker::PostFinished(CReadRequest* pRequest) {
    CLockGuard guard(&m_queueLock);
    const bool wasEmpty = !HasFinished();
    // Once a request has spilled, later ones follow it so that the order is kept.
    if (m_pSpillHead != nullptr || m_finished.Append(pRequest) == nullptr) {
        pRequest->m_pNextSpilled = nullptr;
        if (m_pSpillTail != nullptr)
            m_pSpillTail->m_pNextSpilled = pRequest;
        else
            m_pSpillHead = pRequest;
        m_pSpillTail = pRequest;
    }
    // Requests already finished keep the signal set.
    if (wasEmpty)
        SetEvent(m_finishedSignal);
}

HRESULT CReadWorker::EnsureThread() {
    if (m_hWorkerThread != nullptr)
        return S_OK;
    ResetEvent(m_quitSignal);
    m_hWorkerThread = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
    if (m_hWorkerThread != nullptr)
        return S_OK;
    DWORD error = GetLastError();
    // A failure that names no system error is still a failure: the request was not queued.
    if (error == 0)
        return E_FAIL;
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

HRESULT CReadWorker::StopThread() {
    SetEvent(m_quitSignal);
    if (m_hWorkerThread != nullptr) {
        WaitForSingleObject(m_hWorkerThread, INFINITE);
        CloseHandle(m_hWorkerThread);
        m_hWorkerThread = nullptr;
    }
    return S_OK;
}

DWORD WINAPI CReadWorker::ThreadEntry(LPVOID pWorker) {
    return static_cast<CReadWorker*>(pWorker)->WorkerMain();
}

DWORD CReadWorker::WorkerMain() {
    const HANDLE handles[2] = {m_quitSignal, m_pendingSignal};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        DrainQueue();
    return 0;
}

void CReadWorker::DrainQueue() {
    m_queueLock.Enter();
    for (;;) {
        CReadRequest* pRequest = TakeQueued();
        if (pRequest == nullptr)
            break;
        ++m_nRunning;
        m_queueLock.Leave();
        pRequest->Execute();
        m_queueLock.Enter();
        PostFinished(pRequest);
        if (--m_nRunning == 0 && m_bFlushWaits)
            SetEvent(m_idleSignal);
        // Let other threads in between two requests.
        m_queueLock.Leave();
        m_queueLock.Enter();
    }
    m_queueLock.Leave();
}

HRESULT CReadWorker::WaitForNext(DWORD dwTimeout, IMediaSample** ppContext, DWORD_PTR* pdwUser,
                                 LONG* plBytes) {
    if (ppContext == nullptr || pdwUser == nullptr || plBytes == nullptr)
        return E_POINTER;
    *ppContext = nullptr;
    for (;;) {
        if (WaitForSingleObject(m_finishedSignal, dwTimeout) != WAIT_OBJECT_0)
            return VFW_E_TIMEOUT;
        CReadRequest* pRequest = TakeFinished();
        if (pRequest != nullptr) {
            HRESULT hr = pRequest->m_hrResult;
            if (hr == S_FALSE) {
                LONGLONG total = m_pSource->GetLength(nullptr);
                hr = pRequest->m_llStart + pRequest->m_lBytes == total ? S_OK : E_FAIL;
            }
            *plBytes = pRequest->m_lBytes;
            *ppContext = pRequest->m_pTag;
            *pdwUser = pRequest->m_dwCookie;
            delete pRequest;
            return hr;
        }
        CLockGuard guard(&m_queueLock);
        if (m_bFlushMode && !m_bFlushWaits)
            return VFW_E_WRONG_STATE;
    }
}

HRESULT CReadWorker::SyncReadAligned(LONGLONG llPosition, LONG lLength, BYTE* pBuffer,
                                     LONG* plBytes, IMediaSample* pContext) {
    if (plBytes == nullptr)
        return E_POINTER;
    if (llPosition < 0 || lLength < 0)
        return E_INVALIDARG;
    if (!IsAlignedRequest(llPosition, lLength, pBuffer))
        return VFW_E_BADALIGN;
    CReadRequest request;
    request.Prepare(m_pSource, llPosition, TRUE, lLength, pBuffer, pContext, 0);
    HRESULT hr = request.Execute();
    *plBytes = request.m_lBytes;
    return hr;
}

HRESULT CReadWorker::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (llPosition < 0 || lLength < 0)
        return E_INVALIDARG;
    if (IsAlignedRequest(llPosition, lLength, pBuffer)) {
        LONG bytes = 0;
        return SyncReadAligned(llPosition, lLength, pBuffer, &bytes, nullptr);
    }
    CReadRequest request;
    request.Prepare(m_pSource, llPosition, FALSE, lLength, pBuffer, nullptr, 0);
    return request.Execute();
}

HRESULT CReadWorker::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr)
        return E_POINTER;
    *pTotal = m_pSource->GetLength(pAvailable);
    return S_OK;
}

HRESULT CReadWorker::QueryAlignment(LONG* plAlignment) {
    if (plAlignment == nullptr)
        return E_POINTER;
    *plAlignment = static_cast<LONG>(m_pSource->GetAlignment());
    return S_OK;
}

HRESULT CReadWorker::BeginFlush() {
    m_queueLock.Enter();
    m_bFlushMode = TRUE;
    while (CReadRequest* pRequest = TakeQueued())
        PostFinished(pRequest);
    if (m_nRunning > 0) {
        m_bFlushWaits = TRUE;
        m_queueLock.Leave();
        for (;;) {
            WaitForSingleObject(m_idleSignal, INFINITE);
            m_queueLock.Enter();
            if (m_nRunning == 0)
                break;
            m_queueLock.Leave();
        }
        m_bFlushWaits = FALSE;
    }
    SetEvent(m_finishedSignal);
    m_queueLock.Leave();
    return S_OK;
}

HRESULT CReadWorker::EndFlush() {
    CLockGuard guard(&m_queueLock);
    m_bFlushMode = FALSE;
    if (HasFinished())
        SetEvent(m_finishedSignal);
    else
        ResetEvent(m_finishedSignal);
    return S_OK;
}
