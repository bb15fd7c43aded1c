// Arbitrary bytes as a WAV file played through the graph: the WAVE parser reads its chunks
// (or refuses it at connection) and pushes its PCM to the renderer.
#include "FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RenderAndRun(data, size, MEDIASUBTYPE_WAVE);
    return 0;
}
