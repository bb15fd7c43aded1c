// Everything of the multimedia layer in one include: wave input, mmio files, the mixer and
// the millisecond clock.
#pragma once

#include "win32/Time.h"
#include "winmm/Mixer.h"
#include "winmm/MmResult.h"
#include "winmm/Mmio.h"
#include "winmm/WaveIn.h"
