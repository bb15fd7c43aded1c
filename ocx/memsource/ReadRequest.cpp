/*
 * Carries out a single positioned read and reduces the stream's various success codes to S_OK or
 * S_FALSE. Prepare must come before Execute, which uses the source without checking it.
 */
#include "memsource/ReadRequest.h"

#include "graph/VfwErrors.h"

CReadRequest::CReadRequest()
    : m_pSource(nullptr), m_llStart(0), m_bMustAlign(FALSE), m_lBytes(0), m_pbTarget(nullptr),
      m_pTag(nullptr), m_dwCookie(0), m_hrResult(VFW_E_TIMEOUT), m_pNextSpilled(nullptr) {}

HRESULT CReadRequest::Prepare(CReaderStream* pSource, LONGLONG llStart, BOOL bMustAlign,
                              LONG lBytes, BYTE* pbTarget, IMediaSample* pTag, DWORD_PTR dwCookie) {
    m_pSource = pSource;
    m_llStart = llStart;
    m_bMustAlign = bMustAlign;
    m_lBytes = lBytes;
    m_pbTarget = pbTarget;
    m_pTag = pTag;
    m_dwCookie = dwCookie;
    m_hrResult = VFW_E_TIMEOUT;
    m_pNextSpilled = nullptr;
    return S_OK;
}

HRESULT CReadRequest::Execute() {
    // The position is shared stream state, so another reader moving it between positioning and
    // reading would yield the wrong bytes.
    m_pSource->LockStream();
    HRESULT hr = m_pSource->SetPosition(m_llStart);
    if (hr != S_OK) {
        m_hrResult = hr;
        m_pSource->UnlockStream();
        return hr;
    }
    DWORD read = 0;
    hr = m_pSource->ReadBytes(m_pbTarget, static_cast<DWORD>(m_lBytes), m_bMustAlign, &read);
    // Without a tag the code simply passes on as a success and is normalised below.
    if (hr == OLE_S_FIRST && m_pTag != nullptr) {
        m_pTag->SetDiscontinuity(TRUE);
        hr = S_OK;
    }
    if (SUCCEEDED(hr)) {
        // If 1000 of 4096 bytes arrive, m_lBytes becomes 1000 and the result S_FALSE.
        if (static_cast<LONG>(read) != m_lBytes) {
            m_lBytes = static_cast<LONG>(read);
            hr = S_FALSE;
        } else {
            hr = S_OK;
        }
    }
    m_hrResult = hr;
    m_pSource->UnlockStream();
    return hr;
}
