// One fuzz input played as the memory player plays a file: a CMemoryStream over the bytes, the
// system's reader filter offering MEDIATYPE_Stream with the parser's subtype, a new graph that
// renders its pin and runs to the file output at /dev/null without pacing, until EC_COMPLETE.
// A playback that never completes is a hang and traps.
#pragma once

#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "graph/Control.h"
#include "graph/EventCodes.h"
#include "graph/MediaTypes.h"
#include "memsource/MemoryReaderFilter.h"
#include "playback/MemoryStream.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzing {

// The fuzzer's machine: a private root and the silent file output.
inline void Initialise() {
    char root[] = "/tmp/sonavel-fuzz-XXXXXX";
    setenv("SONAVEL_ROOT", mkdtemp(root), 1);
    setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
    setenv("SONAVEL_WAVEIN", "none", 1);
    setenv("SONAVEL_MIXER", "none", 1);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

inline void RenderAndRun(const uint8_t* data, size_t size, const GUID& subtype) {
    CMemoryStream stream(data, (LONGLONG)size, CMemoryStream::kNoPacing);
    CMediaTypeRecord type;
    type.majortype = MEDIATYPE_Stream;
    type.subtype = subtype;
    HRESULT hr = S_OK;
    CMemoryReaderFilter* filter = new CMemoryReaderFilter(&stream, &type, &hr);
    filter->BaseFilter()->AddRef();
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        __builtin_trap();
    graph->AddFilter(filter->BaseFilter(), nullptr);
    if (SUCCEEDED(graph->Render(filter->OutputPin()->AsPin()))) {
        IMediaControl* control = nullptr;
        IMediaEventEx* events = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        if (SUCCEEDED(control->Run())) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            for (int seen = 0;; ++seen) {
                if (events->GetEvent(&code, &p1, &p2, 10000) != S_OK) {
                    std::fprintf(stderr, "no EC_COMPLETE within 10 s, after %d event(s)\n", seen);
                    __builtin_trap(); // the playback hangs
                }
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE)
                    break;
            }
        }
        control->Stop();
        control->Release();
        events->Release();
    }
    filter->BaseFilter()->Release();
    graph->Release();
}

} // namespace fuzzing
