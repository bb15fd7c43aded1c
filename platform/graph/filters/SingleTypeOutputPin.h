// SingleTypeOutputPin: a push output pin that offers the one media type its filter sets (a
// parser's or decoder's output, known once the input is connected) and asks for a pool of
// samples of a size its filter sets. Until a type is set it offers none and accepts none.
#pragma once

#include "graph/filters/OutputPin.h"

namespace platform::graph::filters {

class SingleTypeOutputPin : public OutputPin {
public:
    SingleTypeOutputPin(BaseFilter* filter, LPCWSTR name);

    // The type to offer, and the samples to ask for (at least `count` of at least `size`
    // bytes). Set under the filter lock, while the pin is unconnected.
    HRESULT SetOfferedType(const AM_MEDIA_TYPE& type, LONG count, LONG size);
    void ClearOfferedType();
    const MediaType& OfferedType() const { return m_offered; }
    bool HasOfferedType() const { return m_hasType; }

protected:
    // S_OK for the offered type (major type, subtype, format type and block equal).
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, MediaType* mt) override;
    // The larger of the input's requirements and the filter's layout; VFW_E_BUFFER_UNDERFLOW
    // when the allocator gives less.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) override;

private:
    MediaType m_offered;
    bool m_hasType = false;
    LONG m_count = 0;
    LONG m_size = 0;
};

} // namespace platform::graph::filters
