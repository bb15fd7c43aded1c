// The control's own identifiers, fixed for the system: the type library SONAVELLib, its two
// dispatch interfaces, the control class and the property page class. The type library
// description is generated from this header at build time, and the code and the registration
// use these constants, so all three always agree.
#pragma once

#include "com/Guid.h"

// {8DD71B0E-6955-4680-833F-A2986FE324DC}
SONAVEL_DEFINE_GUID(LIBID_SONAVELLib, 0x8DD71B0E, 0x6955, 0x4680, 0x83, 0x3F, 0xA2, 0x98, 0x6F,
                    0xE3, 0x24, 0xDC);
// {78C73EF4-1A55-4032-BC57-A903113BD604}
SONAVEL_DEFINE_GUID(DIID__DSonavel, 0x78C73EF4, 0x1A55, 0x4032, 0xBC, 0x57, 0xA9, 0x03, 0x11, 0x3B,
                    0xD6, 0x04);
// {F0ABB1DE-B64B-4AF4-88CD-3BBEE4B0FCA0}
SONAVEL_DEFINE_GUID(DIID__DSonavelEvents, 0xF0ABB1DE, 0xB64B, 0x4AF4, 0x88, 0xCD, 0x3B, 0xBE, 0xE4,
                    0xB0, 0xFC, 0xA0);
// {61C24AB6-A517-4D14-A404-AAAFD559151D}
SONAVEL_DEFINE_GUID(CLSID_Sonavel, 0x61C24AB6, 0xA517, 0x4D14, 0xA4, 0x04, 0xAA, 0xAF, 0xD5, 0x59,
                    0x15, 0x1D);
// {63C941DE-6E10-41AF-83B9-8055A5204429}
SONAVEL_DEFINE_GUID(CLSID_SonavelPropPage, 0x63C941DE, 0x6E10, 0x41AF, 0x83, 0xB9, 0x80, 0x55, 0xA5,
                    0x20, 0x44, 0x29);

// The type library's version.
#define SONAVEL_TYPELIB_MAJOR 1
#define SONAVEL_TYPELIB_MINOR 0
