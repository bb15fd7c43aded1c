#include "graph/DShow.h"

#include <gtest/gtest.h>

namespace {

// The identifiers in their registry form, as the platform publishes them.
TEST(GraphIdentifiers, HaveTheirPublishedValues) {
    struct Case {
        const GUID& guid;
        const char* text;
    };
    const Case cases[] = {
        {IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IMemAllocator, "{56A8689C-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IAsyncReader, "{56A868AA-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IMediaEventEx, "{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}"},
        {IID_IMediaSample2, "{36B73884-C2C8-11CF-8B46-00805F6CEF60}"},
        {IID_IMemAllocatorCallbackTemp, "{379A0CF0-C1DE-11D2-ABF5-00A0C905F375}"},
        {IID_IAMovieSetup, "{A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}"},
        {IID_IPersist, "{0000010C-0000-0000-C000-000000000046}"},
        {CLSID_FilterGraph, "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
        {CLSID_FilterMapper, "{E436EBB2-524F-11CE-9F53-0020AF0BA770}"},
        {MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
        {MEDIASUBTYPE_WAVE, "{E436EB8B-524F-11CE-9F53-0020AF0BA770}"},
        {MEDIASUBTYPE_MPEG1Audio, "{E436EB87-524F-11CE-9F53-0020AF0BA770}"},
        {MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"},
        {MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
        {FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::GuidToString(c.guid), c.text);
}

// The result codes are in the interface facility, with their published severities.
static_assert(HRESULT_FACILITY(VFW_E_TIMEOUT) == FACILITY_ITF, "");
static_assert(VFW_S_NO_MORE_ITEMS ==
                  MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, ERROR_NO_MORE_ITEMS),
              "");
static_assert(SUCCEEDED(VFW_S_NO_STOP_TIME) && FAILED(VFW_E_NO_TRANSPORT), "");

} // namespace
