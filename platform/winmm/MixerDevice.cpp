// The mixer description's bookkeeping, and the one place where SONAVEL_MIXER picks the mixer.
#include "winmm/MixerDevice.h"

#include "win32/Path.h"
#include "winmm/MixerAlsa.h"
#include "winmm/MixerFile.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

// Control ids run on across lines instead of restarting, so an id alone identifies a control. For
// destination, source, source, destination, source the line ids are 0 to 4, the destination
// indexes 0, 0, 0, 1, 1 and the source indexes 0, 0, 1, 0, 0.
bool MixerDescription::Number() {
    DWORD lineId = 0;
    DWORD controlId = 0;
    DWORD destination = 0;
    DWORD source = 0;
    bool haveDestination = false;
    for (MixerLineInfo& line : lines) {
        if (line.isSource) {
            if (!haveDestination)
                return false;
            // The counter already points past the latest destination, hence the minus one.
            line.destination = destination - 1;
            line.source = source++;
        } else {
            haveDestination = true;
            line.destination = destination++;
            line.source = 0;
            source = 0;
        }
        line.id = lineId++;
        for (MixerControlInfo& control : line.controls) {
            control.id = controlId++;
            // A single value is spread over the line: {43690} on two channels becomes {43690,
            // 43690}. Without values, each channel starts at the minimum.
            control.values.resize(line.channels,
                                  control.values.empty() ? control.minimum : control.values.back());
        }
    }
    return true;
}

const MixerLineInfo* MixerDescription::LineById(DWORD id) const {
    for (const MixerLineInfo& line : lines)
        if (line.id == id)
            return &line;
    return nullptr;
}

// The result points into the description, so adding lines or controls can invalidate it. `owner`
// is left untouched when the id is not found.
MixerControlInfo* MixerDescription::ControlById(DWORD id, const MixerLineInfo** owner) {
    for (MixerLineInfo& line : lines) {
        for (MixerControlInfo& control : line.controls) {
            if (control.id == id) {
                if (owner)
                    *owner = &line;
                return &control;
            }
        }
    }
    return nullptr;
}

DWORD MixerDescription::Destinations() const {
    DWORD count = 0;
    for (const MixerLineInfo& line : lines)
        count += line.isSource ? 0 : 1;
    return count;
}

DWORD MixerDescription::Sources(DWORD destination) const {
    DWORD count = 0;
    for (const MixerLineInfo& line : lines)
        count += line.isSource && line.destination == destination ? 1 : 0;
    return count;
}

// An unset variable means "alsa". "none" gives null silently, while an unknown name, or "file:"
// without a path, gives null with a message.
std::unique_ptr<MixerDevice> CreateMixerDevice() {
    const char* setting = std::getenv("SONAVEL_MIXER");
    std::string value = setting ? setting : "alsa";
    if (value == "alsa")
        return std::make_unique<MixerAlsa>();
    if (value.rfind("file:", 0) == 0 && value.size() > 5)
        return std::make_unique<MixerFile>(MapPathUtf8(value.substr(5)));
    if (value != "none")
        std::fprintf(stderr, "sonavel: SONAVEL_MIXER=%s names no mixer\n", value.c_str());
    return nullptr;
}

} // namespace platform
