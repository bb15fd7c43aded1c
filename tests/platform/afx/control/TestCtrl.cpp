#include "TestCtrl.h"

#include "win32/CodePage.h"
#include "win32/Thread.h"

#include <new>
#include <stdexcept>

// Built on the first call. Appending takes no lock, so callers have to stay on one thread.
TestCtrlLog& TheTestCtrlLog() {
    static TestCtrlLog log;
    return log;
}

IMPLEMENT_DYNCREATE(CTestCtrl, COleControl)

BEGIN_MESSAGE_MAP(CTestCtrl, COleControl)
ON_MESSAGE(TESTCTRL_NOTIFY, OnNotify)
ON_OLEVERB(AFX_IDS_VERB_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CTestCtrl, COleControl)
DISP_FUNCTION(CTestCtrl, "Echo", Echo, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION(CTestCtrl, "Three", Three, VT_EMPTY, VTS_BSTR VTS_I2 VTS_BSTR)
DISP_FUNCTION(CTestCtrl, "Twice", Twice, VT_I2, VTS_I2)
DISP_FUNCTION(CTestCtrl, "OpenMissing", OpenMissing, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION(CTestCtrl, "History", History, VT_BSTR, VTS_NONE)
DISP_STOCKFUNC_ABOUTBOX()
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CTestCtrl, COleControl)
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CTestCtrl, 1)
PROPPAGEID(CLSID_TestPropPage)
END_PROPPAGEIDS(CTestCtrl)

IMPLEMENT_OLECREATE_EX(CTestCtrl, TESTCTRL_PROGID, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A,
                       0x8B, 0x0C, 0x4D, 0x7E, 0x14)

BOOL CTestCtrl::CTestCtrlFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister)
        return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID,
                                          IDS_TESTCTRL, IDB_TESTCTRL, afxRegApartmentThreading,
                                          TESTCTRL_MISCSTATUS, LIBID_TestCtrlLib, 1, 0);
    return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

IMPLEMENT_OLETYPELIB(CTestCtrl, LIBID_TestCtrlLib, 1, 0)
IMPLEMENT_OLECTLTYPE(CTestCtrl, IDS_TESTCTRL, TESTCTRL_MISCSTATUS)

CTestCtrl::CTestCtrl() {
    InitializeIIDs(&DIID_DTestCtrl, &DIID_DTestCtrlEvents);
}

CTestCtrl::~CTestCtrl() {
    // Readable after the control is gone because the log outlives it; a test can thus see that the
    // last reference was dropped.
    TheTestCtrlLog().calls.push_back("destroyed");
}

HRESULT CTestCtrl::GetClassID(LPCLSID pclsid) {
    *pclsid = CLSID_TestCtrl;
    return S_OK;
}

void CTestCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    pdc->FillRect(rcBounds, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
}

void CTestCtrl::DoPropExchange(CPropExchange* pPX) {
    // MAKELONG puts its second argument in the high word, so this is 0x00010000: major 1, minor 0.
    // It comes before the base class exchange, which may depend on the version.
    ExchangeVersion(pPX, MAKELONG(0, 1));
    COleControl::DoPropExchange(pPX);
}

void CTestCtrl::OnResetState() {
    COleControl::OnResetState();
}

void CTestCtrl::Echo(LPCTSTR text) {
    TheTestCtrlLog().calls.push_back(std::string("Echo:") + text);
}

void CTestCtrl::Three(LPCTSTR first, short second, LPCTSTR third) {
    // Three("a", 2, "b") logs "Three:a|2|b". The texts are not escaped.
    TheTestCtrlLog().calls.push_back(std::string("Three:") + first + "|" + std::to_string(second) +
                                     "|" + third);
}

short CTestCtrl::Twice(short value) {
    TheTestCtrlLog().calls.push_back("Twice:" + std::to_string(value));
    // The product is an int and is then narrowed: 21 gives 42, but 20000 gives 40000, which comes
    // back as -25536.
    return static_cast<short>(value * 2);
}

void CTestCtrl::OpenMissing(LPCTSTR path) {
    TheTestCtrlLog().calls.push_back(std::string("OpenMissing:") + path);
    // The constructor throws CFileException when the file cannot be opened, so for a missing path
    // the log stops at the entry above and the exception leaves through the dispatch call.
    CStdioFile file(path, CFile::modeRead);
    TheTestCtrlLog().calls.push_back("opened");
}

void CTestCtrl::AboutBox() {
    ++TheTestCtrlLog().aboutBoxes;
    TheTestCtrlLog().calls.push_back("AboutBox");
}

BSTR CTestCtrl::History() {
    std::string text;
    for (const std::string& call : TheTestCtrlLog().calls)
        text += call + "\n";
    std::u16string wide = platform::AnsiToWide(text);
    // The explicit length makes an empty log an empty string; the caller frees the result.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

LRESULT CTestCtrl::OnNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam == TESTCTRL_NOTIFY_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (wParam == TESTCTRL_NOTIFY_FAULT)
        throw std::logic_error("a fault of the handler");
    TestCtrlLog& log = TheTestCtrlLog();
    log.notifyThread = GetCurrentThreadId();
    log.notifyWParam = wParam;
    log.notifyLParam = lParam;
    return 0;
}

IMPLEMENT_DYNCREATE(CTestPropPage, COlePropertyPage)

IMPLEMENT_OLECREATE_EX(CTestPropPage, nullptr, 0x3C1E8A52, 0x6B0F, 0x4D7A, 0x9E, 0x21, 0x5A, 0x8B,
                       0x0C, 0x4D, 0x7E, 0x15)

BOOL CTestPropPage::CTestPropPageFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister)
        return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_TESTPAGE);
    return AfxOleUnregisterClass(m_clsid, nullptr);
}

CTestPropPage::CTestPropPage() : COlePropertyPage(IDD_TESTPAGE, IDS_TESTPAGE_CAPTION) {}

void CTestPropPage::DoDataExchange(CDataExchange* pDX) {
    TestCtrlLog& log = TheTestCtrlLog();
    // True when data moves from the page's controls to the program, false when the page is being
    // filled.
    if (pDX->m_bSaveAndValidate) {
        ++log.pageSaves;
        log.calls.push_back("page:save");
    } else {
        ++log.pageLoads;
        log.calls.push_back("page:load");
    }
    DDP_PostProcessing(pDX);
}
