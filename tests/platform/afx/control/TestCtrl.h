// A small control built on the framework, used by the framework's tests in-process and, built
// into a module of its own, through the registry and CoCreateInstance.
#pragma once

#include "afx/Framework.h"
#include "afx/OleControl.h"
#include "afx/OlePropertyPage.h"
#include "module/resource.h"

#include <string>
#include <vector>

// Identifiers of the test control's type library.
// {3C1E8A52-6B0F-4D7A-9E21-5A8B0C4D7E11} library, {...12} dispatch, {...13} events,
// {...14} control class, {...15} property page class.
SONAVEL_DEFINE_GUID(LIBID_TestCtrlLib, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B, 0x0C,
                    0x4D, 0x7E, 0x11);
SONAVEL_DEFINE_GUID(DIID_DTestCtrl, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B, 0x0C, 0x4D,
                    0x7E, 0x12);
SONAVEL_DEFINE_GUID(DIID_DTestCtrlEvents, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B, 0x0C,
                    0x4D, 0x7E, 0x13);
SONAVEL_DEFINE_GUID(CLSID_TestCtrl, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B, 0x0C, 0x4D,
                    0x7E, 0x14);
SONAVEL_DEFINE_GUID(CLSID_TestPropPage, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B, 0x0C,
                    0x4D, 0x7E, 0x15);

#define TESTCTRL_PROGID "AfxTest.TestCtrl.1"
#define TESTCTRL_MISCSTATUS 0x20191
#define TESTCTRL_NOTIFY (WM_USER + 13)
// TESTCTRL_NOTIFY's wParam values that make the handler throw std::bad_alloc or a logic error.
#define TESTCTRL_NOTIFY_OUT_OF_MEMORY 0xBAD
#define TESTCTRL_NOTIFY_FAULT 0xBAE

// What the test control's members saw, for the tests to read (the control's own thread); also
// reachable as text through the control's History method.
struct TestCtrlLog {
    std::vector<std::string> calls;
    DWORD notifyThread = 0;
    WPARAM notifyWParam = 0;
    LPARAM notifyLParam = 0;
    int aboutBoxes = 0;
    int pageSaves = 0; // saving passes of the property page's data exchange
    int pageLoads = 0;
};
TestCtrlLog& TheTestCtrlLog();

class CTestCtrl : public COleControl {
    DECLARE_DYNCREATE(CTestCtrl)
public:
    CTestCtrl();
    ~CTestCtrl() override;

    HRESULT GetClassID(LPCLSID pclsid) override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;

    void Echo(LPCTSTR text);
    void Three(LPCTSTR first, short second, LPCTSTR third);
    short Twice(short value);
    void OpenMissing(LPCTSTR path);
    void AboutBox();
    // The calls logged so far, one per line.
    BSTR History();
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    DECLARE_OLETYPELIB(CTestCtrl)
    DECLARE_OLECTLTYPE(CTestCtrl)
    DECLARE_PROPPAGEIDS(CTestCtrl)
    DECLARE_DISPATCH_MAP()
    DECLARE_MESSAGE_MAP()
    DECLARE_EVENT_MAP()
    DECLARE_OLECREATE_EX(CTestCtrl)
};

class CTestPropPage : public COlePropertyPage {
    DECLARE_DYNCREATE(CTestPropPage)
public:
    CTestPropPage();

    DECLARE_OLECREATE_EX(CTestPropPage)

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
