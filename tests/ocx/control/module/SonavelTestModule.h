// The exports of the control's test module beyond the server entry points.
#pragma once

#include "com/Dispatch.h"

class CSonavelCtrl;

// The control behind a control's IDispatch (as the class factory handed it out), for the
// tests to read its state. No reference is added.
typedef CSonavelCtrl* (*SonavelTestControlFn)(IDispatch* dispatch);
