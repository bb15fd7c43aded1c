// COlePropertyPage: IPropertyPage over the page's dialog template and data exchange.
#include "afx/OlePropertyPage.h"

#include "afx/DialogTemplate.h"
#include "afx/Exception.h"
#include "afx/ModuleState.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"
#include "win32/Resource.h"

#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(COlePropertyPage, CDialog)

namespace {

LPOLESTR TaskMemString(const char* ansi) {
    std::u16string wide = platform::AnsiToWide(ansi ? ansi : "");
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (out) {
        std::memcpy(out, wide.data(), wide.size() * sizeof(OLECHAR));
        out[wide.size()] = 0;
    }
    return out;
}

const char* ClassNameOfAtom(WORD atom) {
    switch (atom) {
    case 0x80:
        return "BUTTON";
    case 0x81:
        return "EDIT";
    case 0x82:
        return "STATIC";
    case 0x83:
        return "LISTBOX";
    case 0x84:
        return "SCROLLBAR";
    case 0x85:
        return "COMBOBOX";
    default:
        return "";
    }
}

} // namespace

COlePropertyPage::COlePropertyPage(UINT idTemplate, UINT idCaption)
    : CDialog(idTemplate), m_idTemplate(idTemplate), m_idCaption(idCaption) {}

COlePropertyPage::~COlePropertyPage() {
    ReleaseObjects();
}

void COlePropertyPage::OnFinalRelease() {
    ReleaseObjects();
    CDialog::OnFinalRelease();
}

void COlePropertyPage::ReleaseObjects() {
    // The objects are released after the page stops listing them.
    std::vector<platform::ComPtr<IDispatch>> objects;
    objects.swap(m_objects);
    m_objectArray.clear();
}

LPDISPATCH* COlePropertyPage::GetObjectArray(ULONG* pnObjects) {
    if (pnObjects)
        *pnObjects = static_cast<ULONG>(m_objectArray.size());
    return m_objectArray.empty() ? nullptr : m_objectArray.data();
}

void COlePropertyPage::SetModifiedFlag(BOOL bModified) {
    bool changed = (m_bDirty != FALSE) != (bModified != FALSE);
    m_bDirty = bModified;
    if (changed && m_pPageSite)
        m_pPageSite->OnStatusChange(bModified ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

BOOL COlePropertyPage::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void COlePropertyPage::DoDataExchange(CDataExchange* pDX) {
    DDP_PostProcessing(pDX);
}

void DDP_PostProcessing(CDataExchange* pDX) {
    if (!pDX || !pDX->m_bSaveAndValidate)
        return;
    if (auto* page = dynamic_cast<COlePropertyPage*>(pDX->m_pDlgWnd))
        page->SetModifiedFlag(FALSE);
}

BEGIN_INTERFACE_MAP(COlePropertyPage, CDialog)
INTERFACE_PART(COlePropertyPage, IID_IPropertyPage, PropertyPage)
INTERFACE_PART(COlePropertyPage, platform::IID_IPageContent, PageContent)
END_INTERFACE_MAP()

STDMETHODIMP COlePropertyPage::XPropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    pThis->m_pPageSite = platform::ComPtr<IPropertyPageSite>(pPageSite);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::Activate(HWND, LPCRECT, BOOL) {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    if (pThis->m_bActive)
        return E_UNEXPECTED;
    pThis->m_bActive = TRUE;
    return pThis->UpdateData(FALSE) ? S_OK : E_FAIL;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::Deactivate() {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    pThis->m_bActive = FALSE;
    return S_OK;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    if (!pPageInfo)
        return E_POINTER;
    CString caption;
    caption.LoadString(pThis->m_idCaption);
    pPageInfo->pszTitle = TaskMemString(caption);
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    // The template's size in pixels (MS Sans Serif 8: 1.5 x 1.625 pixels per dialog unit).
    platform::DialogTemplate dialog;
    pPageInfo->size.cx = pPageInfo->size.cy = 0;
    if (platform::LoadDialogTemplate(AfxGetResourceHandle(), MAKEINTRESOURCEA(pThis->m_idTemplate),
                                     &dialog)) {
        pPageInfo->size.cx = dialog.cx * 3 / 2;
        pPageInfo->size.cy = dialog.cy * 13 / 8;
    }
    return pPageInfo->pszTitle ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    if (cObjects && !ppUnk)
        return E_POINTER;
    std::vector<platform::ComPtr<IDispatch>> objects;
    std::vector<LPDISPATCH> array;
    try {
        objects.resize(cObjects);
        array.resize(cObjects);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < cObjects; ++i) {
        HRESULT hr =
            ppUnk[i] ? ppUnk[i]->QueryInterface(IID_IDispatch, objects[i].PutVoid()) : E_POINTER;
        if (FAILED(hr))
            return hr;
        array[i] = objects[i].Get();
    }
    pThis->ReleaseObjects();
    pThis->m_objects.swap(objects);
    pThis->m_objectArray.swap(array);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::Show(UINT) {
    return S_OK;
}
STDMETHODIMP COlePropertyPage::XPropertyPage::Move(LPCRECT pRect) {
    return pRect ? S_OK : E_POINTER;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::IsPageDirty() {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    return pThis->m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::Apply() {
    METHOD_PROLOGUE_EX(COlePropertyPage, PropertyPage)
    return pThis->UpdateData(TRUE) ? S_OK : E_FAIL;
}

STDMETHODIMP COlePropertyPage::XPropertyPage::Help(LPCOLESTR) {
    return E_NOTIMPL;
}
STDMETHODIMP COlePropertyPage::XPropertyPage::TranslateAccelerator(MSG*) {
    return S_FALSE;
}

STDMETHODIMP
COlePropertyPage::XPageContent::GetContentItems(std::vector<platform::DialogItem>* items) {
    METHOD_PROLOGUE_EX(COlePropertyPage, PageContent)
    if (!items)
        return E_POINTER;
    platform::DialogTemplate dialog;
    if (!platform::LoadDialogTemplate(AfxGetResourceHandle(), MAKEINTRESOURCEA(pThis->m_idTemplate),
                                      &dialog))
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    for (const platform::DialogControl& control : dialog.controls) {
        platform::DialogItem item;
        item.id = static_cast<int>(static_cast<SHORT>(control.id));
        item.className = control.classAtom ? ClassNameOfAtom(control.classAtom) : control.className;
        item.text = platform::AnsiToUtf8(control.text);
        item.style = control.style;
        item.rect = {control.x, control.y, control.x + control.cx, control.y + control.cy};
        items->push_back(item);
    }
    return S_OK;
}
