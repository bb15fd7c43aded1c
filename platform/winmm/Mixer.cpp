// The mixer calls: open mixers by handle, and the structures filled from their descriptions.
#include "winmm/Mixer.h"

#include "win32/Trace.h"
#include "win32/CallBoundary.h"
#include "winmm/HandleTable.h"
#include "winmm/MixerDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Calls on one mixer are made one at a time, under its lock.
struct OpenMixer {
    Mutex lock;
    std::unique_ptr<MixerDevice> device PT_GUARDED_BY(lock);
};

HandleTable<OpenMixer>& Table() {
    static auto* table = new HandleTable<OpenMixer>(0x3000); // outlives every static destructor
    return *table;
}

std::shared_ptr<OpenMixer> FindHandle(uintptr_t value) {
    return Table().Find(value);
}

MMRESULT OpenDevice(std::shared_ptr<OpenMixer>& out) {
    std::unique_ptr<MixerDevice> device = CreateMixerDevice();
    if (!device)
        return MMSYSERR_BADDEVICEID;
    MMRESULT result = device->Open();
    if (result != MMSYSERR_NOERROR)
        return result;
    out = std::make_shared<OpenMixer>();
    out->device = std::move(device);
    return MMSYSERR_NOERROR;
}

// The mixer an object argument names: an open handle, or with MIXER_OBJECTF_MIXER a device
// number (mixer 0, opened for this one call) or an open handle all the same.
MMRESULT Resolve(HMIXEROBJ object, DWORD flags, std::shared_ptr<OpenMixer>& out) {
    DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
    uintptr_t value = (uintptr_t)object;
    if (kind == (DWORD)MIXER_OBJECTF_HMIXER) {
        out = FindHandle(value);
        return out ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }
    if (kind != MIXER_OBJECTF_MIXER)
        return MMSYSERR_NOTSUPPORTED;
    out = FindHandle(value);
    if (out)
        return MMSYSERR_NOERROR;
    return value == 0 ? OpenDevice(out) : MMSYSERR_BADDEVICEID;
}

void CopyName(char* target, size_t size, const std::string& name) {
    size_t length = std::min(name.size(), size - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

void FillLine(const MixerDescription& mixer, const MixerLineInfo& info, MIXERLINEA& line) {
    DWORD size = line.cbStruct;
    std::memset(&line, 0, sizeof line);
    line.cbStruct = size;
    line.dwDestination = info.destination;
    line.dwSource = info.isSource ? info.source : 0;
    line.dwLineID = info.id;
    line.fdwLine = MIXERLINE_LINEF_ACTIVE | (info.isSource ? MIXERLINE_LINEF_SOURCE : 0);
    line.dwComponentType = info.componentType;
    line.cChannels = info.channels;
    line.cConnections = info.isSource ? 0 : mixer.Sources(info.destination);
    line.cControls = (DWORD)info.controls.size();
    CopyName(line.szShortName, sizeof line.szShortName, info.name);
    CopyName(line.szName, sizeof line.szName, info.name);
    if (info.componentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN ||
        info.componentType == MIXERLINE_COMPONENTTYPE_DST_VOICEIN)
        line.Target.dwType = MIXERLINE_TARGETTYPE_WAVEIN;
    CopyName(line.Target.szPname, sizeof line.Target.szPname, mixer.name);
}

void FillControl(const MixerControlInfo& info, MIXERCONTROLA& control) {
    std::memset(&control, 0, sizeof control);
    control.cbStruct = sizeof control;
    control.dwControlID = info.id;
    control.dwControlType = info.type;
    CopyName(control.szShortName, sizeof control.szShortName, info.name);
    CopyName(control.szName, sizeof control.szName, info.name);
    control.Bounds.dwMinimum = info.minimum;
    control.Bounds.dwMaximum = info.maximum;
    control.Metrics.cSteps = info.maximum - info.minimum;
}

MMRESULT GetLineInfo(MixerDescription& mixer, MIXERLINEA& line, DWORD query) {
    const MixerLineInfo* found = nullptr;
    for (const MixerLineInfo& info : mixer.lines) {
        bool match = false;
        switch (query) {
        case MIXER_GETLINEINFOF_DESTINATION:
            match = !info.isSource && info.destination == line.dwDestination;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            match = info.isSource && info.destination == line.dwDestination &&
                    info.source == line.dwSource;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            match = info.id == line.dwLineID;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            match = info.componentType == line.dwComponentType;
            break;
        default:
            return MMSYSERR_INVALFLAG;
        }
        if (match) {
            found = &info;
            break;
        }
    }
    if (!found)
        return MIXERR_INVALLINE;
    FillLine(mixer, *found, line);
    return MMSYSERR_NOERROR;
}

MMRESULT GetLineControls(MixerDescription& mixer, MIXERLINECONTROLSA& controls, DWORD query) {
    if (!controls.pamxctrl || controls.cbmxctrl < sizeof(MIXERCONTROLA) || controls.cControls < 1)
        return MMSYSERR_INVALPARAM;
    if (query == MIXER_GETLINECONTROLSF_ONEBYID) {
        const MixerLineInfo* owner = nullptr;
        MixerControlInfo* control = mixer.ControlById(controls.dwControlID, &owner);
        if (!control)
            return MIXERR_INVALCONTROL;
        controls.dwLineID = owner->id;
        FillControl(*control, *controls.pamxctrl);
        return MMSYSERR_NOERROR;
    }
    if (query != MIXER_GETLINECONTROLSF_ALL && query != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_INVALFLAG;
    const MixerLineInfo* line = mixer.LineById(controls.dwLineID);
    if (!line)
        return MIXERR_INVALLINE;
    if (query == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
        for (const MixerControlInfo& control : line->controls) {
            if (control.type == controls.dwControlType) {
                FillControl(control, *controls.pamxctrl);
                return MMSYSERR_NOERROR;
            }
        }
        return MIXERR_INVALCONTROL;
    }
    if (controls.cControls != line->controls.size())
        return MMSYSERR_INVALPARAM;
    BYTE* out = reinterpret_cast<BYTE*>(controls.pamxctrl);
    for (const MixerControlInfo& control : line->controls) {
        FillControl(control, *reinterpret_cast<MIXERCONTROLA*>(out));
        out += controls.cbmxctrl;
    }
    return MMSYSERR_NOERROR;
}

// The control a details structure names and its checked channel count.
MMRESULT CheckDetails(MixerDescription& mixer, const MIXERCONTROLDETAILS& details,
                      MixerControlInfo*& control, DWORD& channels) {
    const MixerLineInfo* line = nullptr;
    control = mixer.ControlById(details.dwControlID, &line);
    if (!control)
        return MIXERR_INVALCONTROL;
    if (details.cMultipleItems != 0 || !details.paDetails ||
        details.cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    if (details.cChannels != 1 && details.cChannels != line->channels)
        return MMSYSERR_INVALPARAM;
    channels = line->channels;
    return MMSYSERR_NOERROR;
}

DWORD& DetailAt(const MIXERCONTROLDETAILS& details, DWORD index) {
    return reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(
               reinterpret_cast<BYTE*>(details.paDetails) + (size_t)index * details.cbDetails)
        ->dwValue;
}

// Runs `call` (of the call named `name`) on the mixer the object names, under its lock.
template <class Call>
MMRESULT WithMixer(const char* name, HMIXEROBJ object, DWORD flags, Call call) {
    return CallBoundary(name, (MMRESULT)MMSYSERR_NOMEM, (MMRESULT)MMSYSERR_ERROR, [&] {
        std::shared_ptr<OpenMixer> mixer;
        MMRESULT result = Resolve(object, flags, mixer);
        if (result != MMSYSERR_NOERROR)
            return result;
        MutexLock lock(mixer->lock);
        return (MMRESULT)call(*mixer->device);
    });
}

} // namespace
} // namespace platform

using namespace platform;

extern "C" {

UINT mixerGetNumDevs(void) {
    return CallBoundary("mixerGetNumDevs", 0u, 0u, [] {
        std::shared_ptr<OpenMixer> mixer;
        return OpenDevice(mixer) == MMSYSERR_NOERROR ? 1u : 0u;
    });
}

MMRESULT mixerOpen(LPHMIXER mixer, UINT mixerId, DWORD_PTR /*callback*/, DWORD_PTR /*instance*/,
                   DWORD flags) {
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    if ((flags & MIXER_OBJECTF_TYPEMASK) != MIXER_OBJECTF_MIXER)
        return MMSYSERR_NOTSUPPORTED;
    if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL)
        return MMSYSERR_NOTSUPPORTED;
    if (flags & ~(DWORD)(MIXER_OBJECTF_TYPEMASK | CALLBACK_TYPEMASK))
        return MMSYSERR_INVALFLAG;
    return CallBoundary("mixerOpen", (MMRESULT)MMSYSERR_NOMEM, (MMRESULT)MMSYSERR_ERROR, [&] {
        std::shared_ptr<OpenMixer> open;
        MMRESULT result = mixerId == 0 ? OpenDevice(open) : MMSYSERR_BADDEVICEID;
        if (result != MMSYSERR_NOERROR)
            return result;
        *mixer = (HMIXER)Table().Add(std::move(open));
        return (MMRESULT)MMSYSERR_NOERROR;
    });
}

MMRESULT mixerClose(HMIXER mixer) {
    return Table().Remove((uintptr_t)mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ object, LPMIXERLINEA line, DWORD flags) {
    if (!line || line->cbStruct < sizeof(MIXERLINEA))
        return MMSYSERR_INVALPARAM;
    if (flags & ~(DWORD)(MIXER_OBJECTF_TYPEMASK | MIXER_GETLINEINFOF_QUERYMASK))
        return MMSYSERR_INVALFLAG;
    return WithMixer("mixerGetLineInfo", object, flags, [&](MixerDevice& device) {
        return GetLineInfo(device.Description(), *line, flags & MIXER_GETLINEINFOF_QUERYMASK);
    });
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ object, LPMIXERLINECONTROLSA controls, DWORD flags) {
    if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSA))
        return MMSYSERR_INVALPARAM;
    if (flags & ~(DWORD)(MIXER_OBJECTF_TYPEMASK | MIXER_GETLINECONTROLSF_QUERYMASK))
        return MMSYSERR_INVALFLAG;
    return WithMixer("mixerGetLineControls", object, flags, [&](MixerDevice& device) {
        return GetLineControls(device.Description(), *controls,
                               flags & MIXER_GETLINECONTROLSF_QUERYMASK);
    });
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    if (flags & ~(DWORD)(MIXER_OBJECTF_TYPEMASK | MIXER_GETCONTROLDETAILSF_QUERYMASK))
        return MMSYSERR_INVALFLAG;
    if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE)
        return MMSYSERR_NOTSUPPORTED;
    return WithMixer("mixerGetControlDetails", object, flags, [&](MixerDevice& device) {
        MixerControlInfo* control = nullptr;
        DWORD channels = 0;
        MMRESULT result = CheckDetails(device.Description(), *details, control, channels);
        if (result == MMSYSERR_NOERROR)
            result = device.ReadValues(control->id);
        if (result != MMSYSERR_NOERROR)
            return result;
        for (DWORD i = 0; i < details->cChannels; ++i)
            DetailAt(*details, i) = control->values[i];
        return (MMRESULT)MMSYSERR_NOERROR;
    });
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    if (flags & ~(DWORD)(MIXER_OBJECTF_TYPEMASK | MIXER_SETCONTROLDETAILSF_QUERYMASK))
        return MMSYSERR_INVALFLAG;
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE)
        return MMSYSERR_NOTSUPPORTED;
    return WithMixer("mixerSetControlDetails", object, flags, [&](MixerDevice& device) {
        MixerControlInfo* control = nullptr;
        DWORD channels = 0;
        MMRESULT result = CheckDetails(device.Description(), *details, control, channels);
        if (result != MMSYSERR_NOERROR)
            return result;
        std::vector<DWORD> values(channels);
        for (DWORD i = 0; i < channels; ++i) {
            DWORD value = DetailAt(*details, details->cChannels == 1 ? 0 : i);
            if (value < control->minimum || value > control->maximum)
                return (MMRESULT)MMSYSERR_INVALPARAM;
            values[i] = value;
        }
        result = device.SetValues(control->id, values);
        SONAVEL_TRACE("mixer", "control %u set to %u on %u channels: %u", (unsigned)control->id,
                      (unsigned)values[0], (unsigned)channels, (unsigned)result);
        return result;
    });
}

} // extern "C"
