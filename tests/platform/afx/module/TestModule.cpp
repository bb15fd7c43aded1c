// A module built with the framework for the framework's own tests: an application object, three
// class factories, resources compiled from module.res.txt, the four server exports and a few
// exports through which the tests watch it.
#include "TestModule.h"

#include "afx/Framework.h"
#include "resource.h"

#include <string>

// C linkage keeps the names unmangled for lookup by GetProcAddress; default visibility exports
// them even if the build hides other symbols.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Has to stay above theApp: statics of one file are constructed in order of definition, and the
// constructor of theApp already appends here.
std::string g_events;                    // what happened, in order, ';'-separated
TestModuleObserver g_observer = nullptr; // told of what happens while the module unloads
LONG g_liveWidgets = 0;

// Counts the factories by walking the module's linked list. It asks for the static module state
// directly, so it works whichever state is current.
int FactoryCount() {
    int n = 0;
    for (COleObjectFactory* f = AfxGetStaticModuleState()->m_pFirstFactory; f;
         f = f->GetNextFactory())
        ++n;
    return n;
}

// The text may be a temporary, so the observer has to copy what it wants to keep. Without an
// observer the event is dropped.
void Tell(const std::string& event) {
    if (g_observer)
        g_observer(event.c_str());
}

} // namespace

class CTestApp : public COleControlModule {
public:
    CTestApp() { g_events += "app;"; }
    BOOL InitInstance() override {
        // With the three factories of this file constructed this logs "init:3;". A lower number
        // would mean that InitInstance ran before the static constructors had finished.
        g_events += "init:" + std::to_string(FactoryCount()) + ";";
        return COleControlModule::InitInstance();
    }
    int ExitInstance() override {
        // Goes to the observer rather than to g_events, because that string disappears with the
        // module and could not be read after the unload.
        Tell("exit:" + std::to_string(FactoryCount()));
        return COleControlModule::ExitInstance();
    }
};

CTestApp theApp;

// The widget: a counted object with one interface of its own.
class CTestWidget : public CCmdTarget {
    DECLARE_DYNCREATE(CTestWidget)
    DECLARE_OLECREATE_EX(CTestWidget)
public:
    CTestWidget() { ++g_liveWidgets; }
    ~CTestWidget() override { --g_liveWidgets; }

    BEGIN_INTERFACE_PART(Widget, ITestWidget)
    STDMETHOD(Spin)(LONG turns, LONG* total) override;
    END_INTERFACE_PART(Widget)
    DECLARE_INTERFACE_MAP()

    LONG m_total = 0;
};

// The property page of the widget (registered only).
class CTestWidgetPage : public CCmdTarget {
    DECLARE_DYNCREATE(CTestWidgetPage)
    DECLARE_OLECREATE_EX(CTestWidgetPage)
};

// Its constructor reads a file that is not there, as a control reading its settings would.
class CTestFragile : public CCmdTarget {
    DECLARE_DYNCREATE(CTestFragile)
    DECLARE_OLECREATE(CTestFragile)
public:
    // The member is complete before the body throws, so unwinding has to destroy it. Its text is
    // too long for a string's usual inline buffer and so takes heap memory, which makes a missed
    // destructor show as a leak.
    CTestFragile() : m_name("a member that must be freed when the constructor throws") {
        // Throws CFileException when the file is absent; the read below is then not reached and no
        // object comes into being.
        CStdioFile settings("C:/no-such-settings", CFile::modeRead | CFile::typeText);
        char first[2];
        settings.ReadString(first, sizeof first);
    }
    std::string m_name;
};

IMPLEMENT_DYNCREATE(CTestWidget, CCmdTarget)
IMPLEMENT_DYNCREATE(CTestWidgetPage, CCmdTarget)
IMPLEMENT_DYNCREATE(CTestFragile, CCmdTarget)

BEGIN_INTERFACE_MAP(CTestWidget, CCmdTarget)
INTERFACE_PART(CTestWidget, IID_ITestWidget, Widget)
END_INTERFACE_MAP()

STDMETHODIMP CTestWidget::XWidget::Spin(LONG turns, LONG* total) {
    // Finds the widget that contains this interface part and names it pThis.
    METHOD_PROLOGUE_EX(CTestWidget, Widget)
    if (!total)
        return E_POINTER;
    // The total runs on across calls: Spin(3) and then Spin(4) return 3 and 7. The null check
    // comes first, so a refused call leaves it unchanged.
    pThis->m_total += turns;
    *total = pThis->m_total;
    return S_OK;
}

// Declared in this order on purpose (not alphabetical): the factory list keeps it.
IMPLEMENT_OLECREATE_EX(CTestWidget, TEST_WIDGET_PROGID, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C,
                       0x5E, 0x8B, 0x7D, 0x4F, 0x0A, 0x12)
IMPLEMENT_OLECREATE(CTestFragile, TEST_FRAGILE_PROGID, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E,
                    0x8B, 0x7D, 0x4F, 0x0A, 0x14)
IMPLEMENT_OLECREATE_EX(CTestWidgetPage, nullptr, 0x6C1D8A52, 0x3B7E, 0x4F10, 0x9A, 0x2C, 0x5E, 0x8B,
                       0x7D, 0x4F, 0x0A, 0x13)

BOOL CTestWidget::CTestWidgetFactory::UpdateRegistry(BOOL bRegister) {
    // Logged before the registry is touched, so the attempt and its place in the order show even
    // when the work fails.
    g_events += std::string(bRegister ? "register:" : "unregister:") + "widget;";
    if (bRegister)
        return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID,
                                          IDS_CONTROL_NAME, IDB_TOOLBOX, afxRegApartmentThreading,
                                          TEST_WIDGET_MISC_STATUS, LIBID_FrameworkTest, 1, 0);
    return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

BOOL CTestWidgetPage::CTestWidgetPageFactory::UpdateRegistry(BOOL bRegister) {
    g_events += std::string(bRegister ? "register:" : "unregister:") + "page;";
    if (bRegister)
        return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_PAGE_NAME);
    // The page was given no ProgID, so there is none to remove.
    return AfxOleUnregisterClass(m_clsid, nullptr);
}

// Destroyed before the factories (constructed after them): tells whether it ran after
// ExitInstance.
struct UnloadWitness {
    // Reports "static:3" while the three factories still exist. An observer that gets this after
    // "exit:" knows that ExitInstance came before the static destructors.
    ~UnloadWitness() { Tell("static:" + std::to_string(FactoryCount())); }
} g_unloadWitness;

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllGetClassObject(clsid, riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}

TEST_EXPORT HRESULT DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_FrameworkTest))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

TEST_EXPORT HRESULT DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleUnregisterTypeLib(LIBID_FrameworkTest, 1, 0, 0))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    return S_OK;
}

// The observer has to stay callable until the module has been unloaded, since a static destructor
// still uses it; null switches the reports off.
TEST_EXPORT void TestModuleSetObserver(TestModuleObserver observer) {
    g_observer = observer;
}

TEST_EXPORT const char* TestModuleEvents() {
    // Points into the live string: a later event may move the text, so callers copy it before
    // causing more.
    return g_events.c_str();
}

TEST_EXPORT const char* TestModuleFactoryOrder() {
    // Static so that the returned text outlives the call; the next call overwrites it.
    static std::string order;
    order.clear();
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // AfxGetModuleState gives this module's list only because the state was switched above. The
    // order of the declarations gives "CTestWidget;CTestFragile;CTestWidgetPage;".
    for (COleObjectFactory* f = AfxGetModuleState()->m_pFirstFactory; f; f = f->GetNextFactory())
        order += std::string(f->m_pRuntimeClass->m_lpszClassName) + ";";
    return order.c_str();
}

TEST_EXPORT const char* TestModuleAppName() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxGetAppName();
}

TEST_EXPORT LONG TestModuleLiveWidgets() {
    return g_liveWidgets;
}

TEST_EXPORT int TestModuleMessage(UINT id) {
    // The id is looked up in the resources of the current module, so without the switch it could
    // name another module's string.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxMessageBox(id);
}

TEST_EXPORT int TestModuleDialog(UINT id) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The dialog template also comes from this module's resources, and the state has to stay
    // switched until DoModal returns.
    CDialog dialog(id);
    return static_cast<int>(dialog.DoModal());
}
