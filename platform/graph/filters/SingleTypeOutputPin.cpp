#include "graph/filters/SingleTypeOutputPin.h"

#include "graph/VfwErrors.h"

#include <algorithm>

namespace platform::graph::filters {

SingleTypeOutputPin::SingleTypeOutputPin(BaseFilter* filter, LPCWSTR name)
    : OutputPin(filter, name) {}

HRESULT SingleTypeOutputPin::SetOfferedType(const AM_MEDIA_TYPE& type, LONG count, LONG size) {
    HRESULT hr = m_offered.Set(type);
    m_hasType = SUCCEEDED(hr);
    m_count = std::max<LONG>(1, count);
    m_size = std::max<LONG>(1, size);
    return hr;
}

void SingleTypeOutputPin::ClearOfferedType() {
    m_offered.Clear();
    m_hasType = false;
}

HRESULT SingleTypeOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!m_hasType)
        return S_FALSE;
    return m_offered == mt ? S_OK : S_FALSE;
}

HRESULT SingleTypeOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0 || !m_hasType)
        return VFW_S_NO_MORE_ITEMS;
    return mt->Set(m_offered);
}

HRESULT SingleTypeOutputPin::DecideBufferSize(IMemAllocator* pAlloc,
                                              ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = std::max(request->cBuffers, m_count);
    request->cbBuffer = std::max(request->cbBuffer, m_size);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    HRESULT hr = pAlloc->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cbBuffer < m_size || actual.cBuffers < 1)
        return VFW_E_BUFFER_UNDERFLOW;
    return S_OK;
}

} // namespace platform::graph::filters
