/*
 * Keeps a whole mixer in a text file. Open() reads the text and Parse() turns it into
 * m_description, which from then on is the working copy: the file is not read again. SetValues()
 * changes that copy, renders all of it with Format() and replaces the file, so setting one control
 * rewrites every line. Parse() and Format() share the name tables below and have to stay in step,
 * because the next Open() must accept what was written.
 */
#include "winmm/MixerFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

// Pairs a word of the text form with its constant. The tables are searched both ways, by Lookup()
// when parsing and by NameOf() when writing, so a new entry serves both.
struct Named {
    const char* name;
    DWORD value;
};

const Named kComponentTypes[] = {
    {"DST_UNDEFINED", MIXERLINE_COMPONENTTYPE_DST_UNDEFINED},
    {"DST_DIGITAL", MIXERLINE_COMPONENTTYPE_DST_DIGITAL},
    {"DST_LINE", MIXERLINE_COMPONENTTYPE_DST_LINE},
    {"DST_MONITOR", MIXERLINE_COMPONENTTYPE_DST_MONITOR},
    {"DST_SPEAKERS", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
    {"DST_HEADPHONES", MIXERLINE_COMPONENTTYPE_DST_HEADPHONES},
    {"DST_TELEPHONE", MIXERLINE_COMPONENTTYPE_DST_TELEPHONE},
    {"DST_WAVEIN", MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
    {"DST_VOICEIN", MIXERLINE_COMPONENTTYPE_DST_VOICEIN},
    {"SRC_UNDEFINED", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
    {"SRC_DIGITAL", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
    {"SRC_LINE", MIXERLINE_COMPONENTTYPE_SRC_LINE},
    {"SRC_MICROPHONE", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"SRC_SYNTHESIZER", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
    {"SRC_COMPACTDISC", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
    {"SRC_TELEPHONE", MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE},
    {"SRC_PCSPEAKER", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
    {"SRC_WAVEOUT", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
    {"SRC_AUXILIARY", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
    {"SRC_ANALOG", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
};

const Named kControlTypes[] = {
    {"BOOLEAN", MIXERCONTROL_CONTROLTYPE_BOOLEAN},
    {"ONOFF", MIXERCONTROL_CONTROLTYPE_ONOFF},
    {"MUTE", MIXERCONTROL_CONTROLTYPE_MUTE},
    {"FADER", MIXERCONTROL_CONTROLTYPE_FADER},
    {"VOLUME", MIXERCONTROL_CONTROLTYPE_VOLUME},
    {"BASS", MIXERCONTROL_CONTROLTYPE_BASS},
    {"TREBLE", MIXERCONTROL_CONTROLTYPE_TREBLE},
    {"EQUALIZER", MIXERCONTROL_CONTROLTYPE_EQUALIZER},
};

// The match is exact and case-sensitive. `value` is untouched on failure, which lets Parse() try
// ParseNumber() on the same word next.
template <size_t N> bool Lookup(const Named (&table)[N], const std::string& word, DWORD& value) {
    for (const Named& entry : table) {
        if (word == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// A value without a name is written in hexadecimal, for example 4660 as "0x1234", which
// ParseNumber() reads back to the same value. Types given as bare numbers thus survive a rewrite
// of the file.
template <size_t N> std::string NameOf(const Named (&table)[N], DWORD value) {
    for (const Named& entry : table)
        if (entry.value == value)
            return entry.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", (unsigned)value);
    return text;
}

// Base 0 lets the prefix choose the radix: "10" is 10, "0x10" is 16 and "010" is 8. `value` is
// written only on success.
bool ParseNumber(const std::string& word, DWORD& value) {
    // strtoull accepts a minus sign and wraps around, so "-18446744073709551615" would otherwise
    // pass as 1.
    if (word.empty() || word[0] == '-')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long number = std::strtoull(word.c_str(), &end, 0);
    // `end` must have reached the terminator, which refuses trailing text such as "12dB". The last
    // test keeps the cast to 32 bits from dropping high bits.
    if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFull)
        return false;
    value = (DWORD)number;
    return true;
}

// Stripping '\r' as well makes files with Windows line endings parse the same.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads an ordinary file whole; false otherwise, with `reason` set unless the file is missing.
// The open does not block, so a FIFO or a device is refused at once.
bool ReadFile(const std::string& path, std::string& text, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            reason = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat info;
    // Checking the open descriptor rather than the path means the file tested is the very one read
    // below.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode)    ? "not an ordinary file (a directory)"
                 : S_ISFIFO(info.st_mode) ? "not an ordinary file (a FIFO)"
                                          : "not an ordinary file (a device)";
        ::close(fd);
        return false;
    }
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        // An interrupted read delivered nothing, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::string("cannot be read (") + std::strerror(errno) + ")";
            ok = false;
        }
        // Zero is the end of the file; a negative result has already recorded its reason above.
        if (got <= 0)
            break;
        text.append(chunk, (size_t)got);
    }
    ::close(fd);
    return ok;
}

// Writes the whole text to a sibling file and renames it over the path, so a reader sees the
// old text or the new one.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
    // A sibling lies in the same directory, so the rename normally stays within one file system,
    // which rename() requires.
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    // write() may take fewer bytes than offered, so each round resumes at `done`.
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        done += (size_t)written;
    }
    // Some write errors show up only at close, so its result has to be known before the old file
    // is replaced.
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    // On any failure the half-made sibling is removed and the file at `path` keeps its old text.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace

MixerFile::MixerFile(std::string linuxPath) : m_path(std::move(linuxPath)) {}

// Works statement by statement: a property applies to the line or control added last, so a
// property ahead of its owner is an error. `description` is reset first and, on failure, holds
// whatever was read up to the fault. Checks that depend on several statements wait until the whole
// text has been read.
bool MixerFile::Parse(const std::string& text, MixerDescription& description, std::string& error) {
    description = MixerDescription();
    description.name = "Sonavel File Mixer";
    std::istringstream input(text);
    std::string raw;
    int number = 0;
    // Captures the line counter by reference, so the message carries the current line, and returns
    // false so that callers can return its result directly.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(input, raw)) {
        ++number;
        // '#' cuts the line wherever it stands, even inside a name, so no parsed name contains
        // one. Without a '#', find() gives npos and substr() takes the whole line.
        std::string statement = Trim(raw.substr(0, raw.find('#')));
        if (statement.empty())
            continue;
        size_t space = statement.find_first_of(" \t");
        std::string keyword = statement.substr(0, space);
        std::string rest = space == std::string::npos ? "" : Trim(statement.substr(space));
        std::istringstream words(rest);
        // Looked up afresh for each statement, because push_back on either vector can move its
        // elements and leave older pointers dangling.
        MixerLineInfo* line = description.lines.empty() ? nullptr : &description.lines.back();
        MixerControlInfo* control =
            line && !line->controls.empty() ? &line->controls.back() : nullptr;
        if (keyword == "mixer") {
            description.name = rest;
        } else if (keyword == "destination" || keyword == "source") {
            MixerLineInfo added;
            added.isSource = keyword == "source";
            added.componentType = added.isSource ? MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED
                                                 : MIXERLINE_COMPONENTTYPE_DST_UNDEFINED;
            added.name = rest;
            // Refusing this here gives an error with a line number, and guarantees that Number()
            // at the end meets no source without a destination.
            if (added.isSource && description.Destinations() == 0)
                return fail("a source before any destination");
            description.lines.push_back(added);
        } else if (keyword == "component" || keyword == "channels") {
            if (!line)
                return fail(keyword + " before any line");
            DWORD value;
            if (keyword == "component") {
                if (!Lookup(kComponentTypes, rest, value) && !ParseNumber(rest, value))
                    return fail("unknown component type '" + rest + "'");
                line->componentType = value;
            } else {
                if (!ParseNumber(rest, value) || value < 1 || value > 32)
                    return fail("channels must be a number from 1 to 32");
                line->channels = value;
            }
        } else if (keyword == "control") {
            if (!line)
                return fail("a control before any line");
            MixerControlInfo added;
            added.name = rest;
            line->controls.push_back(added);
        } else if (keyword == "type" || keyword == "range" || keyword == "values") {
            if (!control)
                return fail(keyword + " before any control");
            std::vector<DWORD> numbers;
            std::string word;
            // A type is one word or number rather than a list, so it is finished here and skips
            // the number loop below.
            if (keyword == "type") {
                DWORD value;
                if (!Lookup(kControlTypes, rest, value) && !ParseNumber(rest, value))
                    return fail("unknown control type '" + rest + "'");
                control->type = value;
                continue;
            }
            while (words >> word) {
                DWORD value;
                if (!ParseNumber(word, value))
                    return fail("'" + word + "' is not a number");
                numbers.push_back(value);
            }
            if (keyword == "range") {
                // Equal bounds are accepted and leave the control a single possible value.
                if (numbers.size() != 2 || numbers[0] > numbers[1])
                    return fail("range needs a minimum and a maximum");
                control->minimum = numbers[0];
                control->maximum = numbers[1];
            } else {
                if (numbers.empty())
                    return fail("values needs at least one value");
                control->values = numbers;
            }
        } else {
            return fail("unknown statement '" + keyword + "'");
        }
    }
    // Held back until now because `values` may come before the `range` or `channels` it has to
    // agree with. These faults name the control, since no single line is to blame.
    for (const MixerLineInfo& line : description.lines) {
        for (const MixerControlInfo& control : line.controls) {
            // None or one is fine for any channel count, as Number() fills up the rest. A longer
            // list must match exactly: three values on a line of two channels are refused.
            if (control.values.size() > 1 && control.values.size() != line.channels) {
                error = "control '" + control.name + "' needs one value or one per channel";
                return false;
            }
            for (DWORD value : control.values) {
                if (value < control.minimum || value > control.maximum) {
                    error = "a value of control '" + control.name + "' is out of its range";
                    return false;
                }
            }
        }
    }
    // Comes after the checks because it resizes the values to the channel count, which would hide
    // a list of the wrong length.
    description.Number();
    return true;
}

// Lines and controls are written in their stored order, so parsing the result gives them the same
// ids again. Defaults are spelled out too, and the indentation is only for the eye, as Parse()
// trims it.
std::string MixerFile::Format(const MixerDescription& description) {
    std::ostringstream out;
    out << "mixer " << description.name << "\n";
    for (const MixerLineInfo& line : description.lines) {
        out << (line.isSource ? "source " : "destination ") << line.name << "\n";
        out << "  component " << NameOf(kComponentTypes, line.componentType) << "\n";
        out << "  channels " << line.channels << "\n";
        for (const MixerControlInfo& control : line.controls) {
            out << "  control " << control.name << "\n";
            out << "    type " << NameOf(kControlTypes, control.type) << "\n";
            out << "    range " << control.minimum << " " << control.maximum << "\n";
            out << "    values";
            for (DWORD value : control.values)
                out << " " << value;
            out << "\n";
        }
    }
    return out.str();
}

MMRESULT MixerFile::Open() {
    std::string text, reason;
    if (!ReadFile(m_path, text, reason)) {
        // A missing file is a missing mixer; anything else is worth a line.
        if (!reason.empty())
            std::fprintf(stderr, "sonavel: mixer file %s: %s\n", m_path.c_str(), reason.c_str());
        return MMSYSERR_BADDEVICEID;
    }
    std::string error;
    if (!Parse(text, m_description, error)) {
        std::fprintf(stderr, "sonavel: mixer file %s: %s\n", m_path.c_str(), error.c_str());
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

// Format() renders the whole description, so the new values must be in it before the file is
// written. The old ones are kept aside and put back if writing fails, which keeps memory and file
// in agreement.
MMRESULT MixerFile::SetValues(DWORD controlId, const std::vector<DWORD>& values) {
    MixerControlInfo* control = m_description.ControlById(controlId);
    if (!control)
        return MIXERR_INVALCONTROL;
    std::vector<DWORD> previous = control->values;
    control->values = values;
    if (!WriteFileAtomically(m_path, Format(m_description))) {
        control->values = previous;
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

} // namespace platform
