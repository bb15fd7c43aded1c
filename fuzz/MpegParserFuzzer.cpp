// Arbitrary bytes as an MP3 file played through the graph: the MPEG audio decoder locates the
// stream (or refuses it at connection), decodes it and pushes it to the renderer.
#include "FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RenderAndRun(data, size, MEDIASUBTYPE_MPEG1Audio);
    return 0;
}
