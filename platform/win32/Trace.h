// The trace switch: SONAVEL_DEBUG=wavein,graph,… (or `all`) prints one timestamped line per
// notable event of those subsystems on standard error. Off by default; when off a trace point
// costs one load and a branch, and its arguments are not evaluated.
//
//   SONAVEL_TRACE("wavein", "opened %s: %u Hz, %u bits", name, rate, bits);
//
// Subsystem names are short lower-case words, one per platform part or control activity:
// wavein, mmio, mixer, process, registry, com, page, graph, audioout, player, voice, encoder,
// file, host, bridge. A line reads `[trace 12:03:45.123 wavein] opened …`.
#pragma once

namespace platform {
namespace trace {

// True when SONAVEL_DEBUG names any subsystem (read once, at the first question).
bool AnyEnabled();
// True when SONAVEL_DEBUG names `subsystem` or `all`.
bool Enabled(const char* subsystem);
// Writes one line for `subsystem` (a printf format); one write, so lines of threads never mix.
void Print(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads SONAVEL_DEBUG again (tests change it while running).
void Reload();

} // namespace trace
} // namespace platform

#define SONAVEL_TRACE(subsystem, ...)                                                              \
    do {                                                                                           \
        if (::platform::trace::AnyEnabled() && ::platform::trace::Enabled(subsystem))              \
            ::platform::trace::Print(subsystem, __VA_ARGS__);                                      \
    } while (0)
