// What the framework tests know of their test module (FrameworkTest.ocx): its classes, the
// interface its widgets implement, and its test exports.
#pragma once

#include "com/Unknwn.h"

// {6C1D8A52-3B7E-4F10-9A2C-5E8B7D4F0A11}
SONAVEL_DEFINE_GUID(LIBID_FrameworkTest, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B, 0x7D,
                    0x4F, 0x0A, 0x11);
// The widget control, its property page, and a class whose constructor throws.
SONAVEL_DEFINE_GUID(CLSID_TestWidget, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B, 0x7D,
                    0x4F, 0x0A, 0x12);
SONAVEL_DEFINE_GUID(CLSID_TestWidgetPage, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B, 0x7D,
                    0x4F, 0x0A, 0x13);
SONAVEL_DEFINE_GUID(CLSID_TestFragile, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B, 0x7D,
                    0x4F, 0x0A, 0x14);
SONAVEL_DEFINE_GUID(IID_ITestWidget, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B, 0x7D, 0x4F,
                    0x0A, 0x15);

#define TEST_WIDGET_PROGID "FrameworkTest.Widget.1"
#define TEST_FRAGILE_PROGID "FrameworkTest.Fragile.1"
#define TEST_WIDGET_MISC_STATUS 0x20191

struct ITestWidget : public IUnknown {
    STDMETHOD(Spin)(LONG turns, LONG* total) PURE;

protected:
    ~ITestWidget() = default;
};

// Exports of the module, with C linkage.
typedef void (*TestModuleObserver)(const char* event);
typedef void (*TestModuleSetObserverFn)(TestModuleObserver observer);
typedef const char* (*TestModuleTextFn)();
typedef LONG (*TestModuleCountFn)();
typedef int (*TestModuleShowFn)(UINT id);
