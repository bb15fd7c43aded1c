// One fuzz input played as the memory player plays a file (graphrun::PlayBytes), to the file
// output at /dev/null without pacing. A graph that cannot be made, or a playback that never
// completes, is a fault and traps.
#pragma once

#include "GraphRun.h"

#include "com/ComInit.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzing {

// The fuzzer's machine: a private root (with the registry's machine part in it) and the silent
// file output.
inline void Initialise() {
    char root[] = "/tmp/sonavel-fuzz-XXXXXX";
    setenv("SONAVEL_ROOT", mkdtemp(root), 1);
    setenv("SONAVEL_MACHINE_REGISTRY", (std::string(root) + "/machine-registry").c_str(), 1);
    setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
    setenv("SONAVEL_WAVEIN", "none", 1);
    setenv("SONAVEL_MIXER", "none", 1);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

inline void RenderAndRun(const uint8_t* data, size_t size, const GUID& subtype) {
    const graphrun::RunResult result = graphrun::PlayBytes(data, size, subtype, 10000);
    switch (result.outcome) {
    case graphrun::RunResult::Outcome::NoGraph:
        __builtin_trap();
    case graphrun::RunResult::Outcome::NoComplete:
        std::fprintf(stderr, "no EC_COMPLETE within 10 s, after %d event(s)\n", result.events);
        __builtin_trap(); // the playback hangs
    default:
        break;
    }
}

} // namespace fuzzing
