// The classes and the interface of the test in-process server (TestServer.dll).
#pragma once

#include "com/ClassObject.h"

// The adder class; its factory refuses aggregation.
SONAVEL_DEFINE_GUID(CLSID_TestAdder, 0x5A1D0001, 0x7E57, 0x4C0D, 0x9E, 0x11, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x01);
// Registered to the server, which does not serve it.
SONAVEL_DEFINE_GUID(CLSID_TestUnserved, 0x5A1D0002, 0x7E57, 0x4C0D, 0x9E, 0x11, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x02);
SONAVEL_DEFINE_GUID(IID_ITestAdder, 0x5A1D0100, 0x7E57, 0x4C0D, 0x9E, 0x11, 0x00, 0x00, 0x00, 0x00,
                    0x01, 0x00);

struct ITestAdder : public IUnknown {
    STDMETHOD(Add)(LONG a, LONG b, LONG* sum) PURE;
    // Objects and server locks alive in the module now.
    STDMETHOD_(LONG, ModuleUsers)() PURE;

protected:
    ~ITestAdder() = default;
};
