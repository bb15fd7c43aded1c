// The host tests' control: an in-process server written by hand on the platform's interfaces.
#pragma once

#include "com/Guid.h"

// {72D82F7D-23BB-4C78-8A0E-08C59FC41391}
SONAVEL_DEFINE_GUID(CLSID_HostTestControl, 0x72D82F7D, 0x23BB, 0x4C78, 0x8A, 0x0E, 0x08, 0xC5, 0x9F,
                    0xC4, 0x13, 0x91);
#define HOST_TEST_CONTROL_CLSID "72D82F7D-23BB-4C78-8A0E-08C59FC41391"

// Every creation and destruction of a control appends a line to this file under the machine
// root ($SONAVEL_ROOT): "created", and "destroyed window=W site=S" where W says whether the
// control's window still existed and S whether it still had a client site.
#define HOST_TEST_CONTROL_LOG "host-test-control.log"
