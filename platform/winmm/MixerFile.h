// A mixer described by a text file, read when opened and written back when a value is set.
//
// The file lists destination lines, each followed by the source lines that feed it; each line
// is followed by its controls. One statement per line, '#' starts a comment, names run to the
// end of the line:
//
//   mixer File Mixer
//   destination Recording Control
//     component DST_WAVEIN
//     channels 2
//   source Microphone
//     component SRC_MICROPHONE        (a name below, or a number)
//     channels 2                      (default 1)
//     control Microphone Volume
//       type VOLUME                   (VOLUME, MUTE, ..., or a number; default VOLUME)
//       range 0 65535                 (default 0 65535)
//       values 43690 43690            (one per channel, or one for all; default the minimum)
//
// Lines and controls are numbered from 0 in file order (their ids). The file is written back
// in this form, without its comments.
#pragma once

#include "winmm/MixerDevice.h"

#include <string>

namespace platform {

class MixerFile : public MixerDevice {
public:
    explicit MixerFile(std::string linuxPath);

    // MMSYSERR_BADDEVICEID when the file cannot be read, MMSYSERR_ERROR (and a line on
    // standard error naming the fault) when it does not describe a mixer.
    MMRESULT Open() override;
    // MMSYSERR_ERROR when the file cannot be written; the value is then not taken.
    MMRESULT SetValues(DWORD controlId, const std::vector<DWORD>& values) override;

    // The text of a description, and the description of a text (false with `error` set).
    static std::string Format(const MixerDescription& description);
    static bool Parse(const std::string& text, MixerDescription& description, std::string& error);

private:
    const std::string m_path;
};

} // namespace platform
