// The host tests' control. Its methods (names compared without case):
//   Echo(text) -> text                 Add(a, b) -> a + b as VT_I4
//   Half(x) -> x / 2 as VT_R8          Negate(flag) -> !flag as VT_BOOL
//   TypeOf(value) -> "VT_I4", ...      Join(...) -> the arguments joined with '|', first first
//   Fail() -> DISP_E_EXCEPTION with a description
//   CallBack(name) -> the HRESULT of calling the page function `name` through client site,
//                     container, IHTMLDocument and its script object
//   GoFull() -> the HRESULT of put_FullScreen(1) on the browser reached through the site's
//               services
//   PostCallBack(name) -> posts a message to the control's window, whose handler calls the
//                         page function `name`
//   WindowInfo() -> "parent=P thread=T": whether the window is a child of the site's window
//                   and belongs to the calling thread
//   Box(text) -> the answer of a message box showing text (converted to the ANSI code page)
//   Greeting() -> "GREETING site=S": the "Greeting" property the page's <param> gave (or
//                 "(new)" when the control was initialised without properties) and whether
//                 the control had its client site when its properties were loaded
#include "HostTestControl.h"

#include "com/ClassObject.h"
#include "com/ModuleClassFactory.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "hosting/ExDisp.h"
#include "hosting/MsHtml.h"
#include "hosting/OleIdl.h"
#include "hosting/PropertyBag.h"
#include "hosting/ServProv.h"
#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/Thread.h"
#include "win32/UiService.h"
#include "win32/Window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<LONG> g_users{0}; // live objects plus server locks
LONG g_controls = 0;          // live controls (page thread only)
const char kWindowClass[] = "HostTestControlWindow";
const UINT kCallBackMessage = WM_USER + 13;

void Log(const std::string& line) {
    const char* root = std::getenv("SONAVEL_ROOT");
    if (!root)
        return;
    std::string path = std::string(root) + "/" HOST_TEST_CONTROL_LOG;
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::u16string Wide(const char* text) {
    return platform::Utf8ToWide(text);
}

BSTR NewBstr(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const char* VarTypeName(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
        return "VT_EMPTY";
    case VT_NULL:
        return "VT_NULL";
    case VT_I4:
        return "VT_I4";
    case VT_R8:
        return "VT_R8";
    case VT_BSTR:
        return "VT_BSTR";
    case VT_BOOL:
        return "VT_BOOL";
    case VT_DISPATCH:
        return "VT_DISPATCH";
    default:
        return "other";
    }
}

enum Member {
    kEcho = 1,
    kAdd,
    kHalf,
    kNegate,
    kTypeOf,
    kJoin,
    kFail,
    kCallBack,
    kGoFull,
    kPostCallBack,
    kWindowInfo,
    kBox,
    kGreeting,
    kPlace,
};

struct MemberName {
    const char* name;
    Member id;
    int argc; // -1: any number
};

const MemberName kMembers[] = {
    {"echo", kEcho, 1},
    {"add", kAdd, 2},
    {"half", kHalf, 1},
    {"negate", kNegate, 1},
    {"typeof", kTypeOf, 1},
    {"join", kJoin, -1},
    {"fail", kFail, 0},
    {"callback", kCallBack, 1},
    {"gofull", kGoFull, 0},
    {"postcallback", kPostCallBack, 1},
    {"windowinfo", kWindowInfo, 0},
    {"box", kBox, 1},
    {"greeting", kGreeting, 0},
    {"place", kPlace, 0},
};

class Control final : public IDispatch,
                      public IOleObject,
                      public IOleInPlaceObject,
                      public IPersistPropertyBag {
public:
    Control() {
        ++g_users;
        ++g_controls;
        Log("created");
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IOleObject)
            *ppv = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
            *ppv = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IPersist || riid == IID_IPersistPropertyBag)
            *ppv = static_cast<IPersistPropertyBag*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                               DISPID* rgDispId) override {
        if (!rgszNames || !rgDispId || cNames == 0)
            return E_INVALIDARG;
        for (UINT i = 0; i < cNames; ++i)
            rgDispId[i] = DISPID_UNKNOWN;
        std::string name = Lower(
            platform::WideToUtf8(std::u16string(rgszNames[0], platform::WideLength(rgszNames[0]))));
        for (const MemberName& member : kMembers) {
            if (name == member.name) {
                rgDispId[0] = member.id;
                return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* info, UINT* argError) override {
        const MemberName* member = nullptr;
        for (const MemberName& candidate : kMembers) {
            if (candidate.id == id)
                member = &candidate;
        }
        if (!member || !(wFlags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (!params)
            return E_INVALIDARG;
        if (params->cNamedArgs)
            return DISP_E_NONAMEDARGS;
        const UINT argc = params->cArgs;
        if (member->argc >= 0 && argc != static_cast<UINT>(member->argc))
            return DISP_E_BADPARAMCOUNT;
        // Argument n (0 = first) of the call; DISPPARAMS keeps them last first.
        auto arg = [&](UINT n) -> VARIANT& { return params->rgvarg[argc - 1 - n]; };
        auto convert = [&](UINT n, VARTYPE vt, VARIANT* out) {
            VariantInit(out);
            HRESULT hr = VariantChangeType(out, &arg(n), 0, vt);
            if (FAILED(hr) && argError)
                *argError = argc - 1 - n;
            return hr;
        };
        VARIANT value;
        VARIANT other;
        VariantInit(&value);
        VariantInit(&other);
        HRESULT hr = S_OK;
        VARIANT out;
        VariantInit(&out);
        switch (member->id) {
        case kEcho:
            if (SUCCEEDED(hr = convert(0, VT_BSTR, &value))) {
                out.vt = VT_BSTR;
                out.bstrVal = value.bstrVal;
                value.vt = VT_EMPTY;
            }
            break;
        case kAdd:
            if (SUCCEEDED(hr = convert(0, VT_I4, &value)) &&
                SUCCEEDED(hr = convert(1, VT_I4, &other))) {
                out.vt = VT_I4;
                out.lVal = value.lVal + other.lVal;
            }
            break;
        case kHalf:
            if (SUCCEEDED(hr = convert(0, VT_R8, &value))) {
                out.vt = VT_R8;
                out.dblVal = value.dblVal / 2;
            }
            break;
        case kNegate:
            if (SUCCEEDED(hr = convert(0, VT_BOOL, &value))) {
                out.vt = VT_BOOL;
                out.boolVal = value.boolVal ? VARIANT_FALSE : VARIANT_TRUE;
            }
            break;
        case kTypeOf:
            out.vt = VT_BSTR;
            out.bstrVal = NewBstr(Wide(VarTypeName(arg(0).vt)));
            break;
        case kJoin: {
            std::u16string joined;
            for (UINT n = 0; n < argc && SUCCEEDED(hr); ++n) {
                if (SUCCEEDED(hr = convert(n, VT_BSTR, &value))) {
                    if (n)
                        joined += u'|';
                    joined.append(value.bstrVal, SysStringLen(value.bstrVal));
                    VariantClear(&value);
                }
            }
            out.vt = VT_BSTR;
            out.bstrVal = NewBstr(joined);
            break;
        }
        case kFail:
            if (info) {
                std::memset(info, 0, sizeof(*info));
                info->bstrSource = NewBstr(u"HostTestControl");
                info->bstrDescription = NewBstr(u"the test control failed on purpose");
                info->scode = E_FAIL;
            }
            hr = DISP_E_EXCEPTION;
            break;
        case kCallBack:
            if (SUCCEEDED(hr = convert(0, VT_BSTR, &value))) {
                out.vt = VT_I4;
                out.lVal = CallPageFunction(value.bstrVal);
            }
            break;
        case kGoFull:
            out.vt = VT_I4;
            out.lVal = FullBrowser();
            break;
        case kPostCallBack:
            if (SUCCEEDED(hr = convert(0, VT_BSTR, &value))) {
                m_posted.assign(value.bstrVal, SysStringLen(value.bstrVal));
                out.vt = VT_BOOL;
                out.boolVal = m_window && PostMessageA(m_window, kCallBackMessage, 0, 0)
                                  ? VARIANT_TRUE
                                  : VARIANT_FALSE;
            }
            break;
        case kBox:
            if (SUCCEEDED(hr = convert(0, VT_BSTR, &value))) {
                std::string text = platform::WideToAnsi(
                    std::u16string(value.bstrVal, SysStringLen(value.bstrVal)));
                out.vt = VT_I4;
                out.lVal = MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK);
            }
            break;
        case kGreeting:
            out.vt = VT_BSTR;
            out.bstrVal = NewBstr(m_greeting + (m_siteAtLoad ? u" site=1" : u" site=0"));
            break;
        case kPlace: {
            // Where the site put the control: "left top right bottom".
            const std::string text =
                std::to_string(m_position.left) + " " + std::to_string(m_position.top) + " " +
                std::to_string(m_position.right) + " " + std::to_string(m_position.bottom);
            out.vt = VT_BSTR;
            out.bstrVal = NewBstr(Wide(text.c_str()));
            break;
        }
        case kWindowInfo: {
            HWND siteWindow = nullptr;
            if (m_inPlaceSite)
                m_inPlaceSite->GetWindow(&siteWindow);
            bool child = m_window && siteWindow && GetParent(m_window) == siteWindow;
            bool thread =
                m_window && GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId();
            std::string text =
                std::string("parent=") + (child ? "1" : "0") + " thread=" + (thread ? "1" : "0");
            out.vt = VT_BSTR;
            out.bstrVal = NewBstr(Wide(text.c_str()));
            break;
        }
        }
        VariantClear(&value);
        VariantClear(&other);
        if (SUCCEEDED(hr) && result)
            *result = out;
        else
            VariantClear(&out);
        return hr;
    }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override {
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override {
        if (!site)
            return E_POINTER;
        *site = m_site;
        if (m_site)
            m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override { return InPlaceDeactivate(); }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override {
        if (data)
            *data = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                        LPCRECT rect) override {
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            return Activate(activeSite ? activeSite : m_site, parent, rect);
        case OLEIVERB_HIDE:
            return S_OK;
        default:
            return OLEOBJ_S_INVALIDVERB;
        }
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override {
        if (verbs)
            *verbs = nullptr;
        return OLE_S_USEREG;
    }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_HostTestControl;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* type) override {
        if (type)
            *type = nullptr;
        return OLE_S_USEREG;
    }
    STDMETHODIMP SetExtent(DWORD, SIZEL* size) override {
        if (!size)
            return E_POINTER;
        m_extent = *size;
        return S_OK;
    }
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override {
        if (!size)
            return E_POINTER;
        *size = m_extent;
        return S_OK;
    }
    STDMETHODIMP Advise(IAdviseSink*, DWORD* connection) override {
        if (connection)
            *connection = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override {
        if (advise)
            *advise = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
        if (!status)
            return E_POINTER;
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersist, IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
    STDMETHODIMP InitNew() override {
        m_greeting = u"(new)";
        m_siteAtLoad = m_site != nullptr;
        return S_OK;
    }
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override {
        if (!bag)
            return E_POINTER;
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = bag->Read(u"Greeting", &value, log);
        if (SUCCEEDED(hr) && SUCCEEDED(hr = VariantChangeType(&value, &value, 0, VT_BSTR)))
            m_greeting.assign(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
        m_siteAtLoad = m_site != nullptr;
        return hr;
    }
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = m_window;
        return m_window ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override {
        if (m_window) {
            HWND window = m_window;
            m_window = nullptr;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
        if (m_inPlaceSite) {
            IOleInPlaceSite* site = m_inPlaceSite;
            m_inPlaceSite = nullptr;
            site->OnInPlaceDeactivate();
            site->Release();
        }
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override {
        if (!position)
            return E_POINTER;
        if (m_window)
            MoveWindow(m_window, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

private:
    ~Control() {
        bool window = m_window && IsWindow(m_window);
        bool site = m_site != nullptr;
        Log(std::string("destroyed window=") + (window ? "1" : "0") +
            " site=" + (site ? "1" : "0"));
        InPlaceDeactivate();
        SetClientSite(nullptr);
        if (--g_controls == 0)
            UnregisterClassA(kWindowClass, platform::ModuleFromAddress(&g_controls));
        --g_users;
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        Control* control = reinterpret_cast<Control*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (control && message == kCallBackMessage) {
            control->AddRef();
            BSTR name = NewBstr(control->m_posted);
            control->CallPageFunction(name);
            SysFreeString(name);
            control->Release();
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HRESULT Activate(IOleClientSite* site, HWND parentHint, LPCRECT rectHint) {
        if (m_window)
            return S_OK;
        if (!site)
            return E_UNEXPECTED;
        IOleInPlaceSite* inPlace = nullptr;
        HRESULT hr = site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace));
        if (FAILED(hr))
            return hr;
        if (inPlace->CanInPlaceActivate() != S_OK) {
            inPlace->Release();
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        HWND parent = nullptr;
        if (FAILED(inPlace->GetWindow(&parent)))
            parent = parentHint;
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        RECT position{0, 0, 100, 50};
        RECT clip{0, 0, 100, 50};
        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof(frameInfo);
        if (FAILED(inPlace->GetWindowContext(&frame, &document, &position, &clip, &frameInfo)) &&
            rectHint)
            position = *rectHint;
        if (frame)
            frame->Release();
        if (document)
            document->Release();
        m_position = position;

        HINSTANCE instance = platform::ModuleFromAddress(&g_controls);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &Control::WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        WNDCLASSA existing;
        if (!GetClassInfoA(instance, kWindowClass, &existing))
            RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, kWindowClass, nullptr, WS_CHILD | WS_VISIBLE, position.left,
                                   position.top, position.right - position.left,
                                   position.bottom - position.top, parent, nullptr, instance, this);
        if (!m_window) {
            inPlace->OnInPlaceDeactivate();
            inPlace->Release();
            return E_FAIL;
        }
        m_inPlaceSite = inPlace;
        return S_OK;
    }

    // The page's global function `name`, called without arguments; the HRESULT of the first
    // step that failed, else that of Invoke.
    HRESULT CallPageFunction(BSTR name) {
        if (!m_site)
            return E_UNEXPECTED;
        IOleContainer* container = nullptr;
        HRESULT hr = m_site->GetContainer(&container);
        if (FAILED(hr))
            return hr;
        IHTMLDocument* document = nullptr;
        hr = container->QueryInterface(IID_IHTMLDocument, reinterpret_cast<void**>(&document));
        container->Release();
        if (FAILED(hr))
            return hr;
        IDispatch* script = nullptr;
        hr = document->get_Script(&script);
        document->Release();
        if (FAILED(hr))
            return hr;
        std::u16string wide(name ? name : u"", SysStringLen(name));
        LPOLESTR names[1] = {&wide[0]};
        DISPID id = DISPID_UNKNOWN;
        hr = script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
        if (SUCCEEDED(hr)) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            hr = script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                                nullptr, nullptr);
        }
        script->Release();
        return hr;
    }

    HRESULT FullBrowser() {
        if (!m_site)
            return E_UNEXPECTED;
        IServiceProvider* provider = nullptr;
        HRESULT hr =
            m_site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider));
        if (FAILED(hr))
            return hr;
        IServiceProvider* topLevel = nullptr;
        hr = provider->QueryService(SID_STopLevelBrowser, IID_IServiceProvider,
                                    reinterpret_cast<void**>(&topLevel));
        provider->Release();
        if (FAILED(hr))
            return hr;
        IWebBrowser2* browser = nullptr;
        hr = topLevel->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                    reinterpret_cast<void**>(&browser));
        topLevel->Release();
        if (FAILED(hr))
            return hr;
        hr = browser->put_FullScreen(1);
        browser->Release();
        return hr;
    }

    std::atomic<ULONG> m_refs{1};
    IOleClientSite* m_site = nullptr;
    IOleInPlaceSite* m_inPlaceSite = nullptr;
    HWND m_window = nullptr;
    RECT m_position{0, 0, 0, 0}; // as the site gave it at activation
    SIZEL m_extent{2646, 1323};
    std::u16string m_posted;
    std::u16string m_greeting = u"(not initialised)";
    bool m_siteAtLoad = false;
};

platform::ModuleClassFactory<Control, IDispatch> g_factory(g_users);

const char kClassKey[] = "CLSID\\{" HOST_TEST_CONTROL_CLSID "}";

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_HostTestControl)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_users == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    char path[4096];
    DWORD length = GetModuleFileNameA(platform::ModuleFromAddress(&g_users), path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return E_FAIL;
    HKEY classKey = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &classKey, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const char name[] = "Sonavel host test control";
    LONG status = RegSetValueExA(classKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 sizeof(name));
    HKEY serverKey = nullptr;
    if (status == ERROR_SUCCESS)
        status = RegCreateKeyExA(classKey, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &serverKey, nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(serverKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                length + 1);
    const char model[] = "Apartment";
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(serverKey, "ThreadingModel", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(model), sizeof(model));
    if (serverKey)
        RegCloseKey(serverKey);
    RegCloseKey(classKey);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    LONG status = platform::RegDeleteTree(HKEY_CLASSES_ROOT, kClassKey);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}
