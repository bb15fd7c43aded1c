// COlePropertyPage: a property page of a control, built on a dialog template. It is a COM
// object (IPropertyPage) made by a class factory and shown by a property frame, which reads
// the template's controls through platform::IPageContent. The page runs its data exchange
// when activated (to the page) and when the frame applies it (from the page, closed by
// DDP_PostProcessing).
#pragma once

#include "afx/DataExchange.h"
#include "afx/Dialog.h"
#include "afx/String.h"
#include "com/ComPtr.h"
#include "com/Dispatch.h"
#include "hosting/PropertyFrame.h"

#include <vector>

class COlePropertyPage : public CDialog {
    DECLARE_DYNAMIC(COlePropertyPage)
public:
    // idTemplate: the page's dialog resource; idCaption: the string resource of its caption.
    COlePropertyPage(UINT idTemplate, UINT idCaption);
    ~COlePropertyPage() override;

    // The objects the page edits, as the frame gave them (no references added).
    LPDISPATCH* GetObjectArray(ULONG* pnObjects);
    void SetModifiedFlag(BOOL bModified = TRUE);
    BOOL IsModified() const { return m_bDirty; }
    // Runs DoDataExchange in one direction; FALSE when a framework exception ended it.
    BOOL UpdateData(BOOL bSaveAndValidate);

    UINT m_idTemplate;
    UINT m_idCaption;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnFinalRelease() override;

public:
    BEGIN_INTERFACE_PART(PropertyPage, IPropertyPage)
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) override;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) override;
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) override;
    STDMETHOD(Show)(UINT nCmdShow) override;
    STDMETHOD(Move)(LPCRECT pRect) override;
    STDMETHOD(IsPageDirty)() override;
    STDMETHOD(Apply)() override;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) override;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) override;
    END_INTERFACE_PART(PropertyPage)

    BEGIN_INTERFACE_PART(PageContent, platform::IPageContent)
    STDMETHOD(GetContentItems)(std::vector<platform::DialogItem>* items) override;
    END_INTERFACE_PART(PageContent)

    DECLARE_INTERFACE_MAP()

private:
    void ReleaseObjects();

    platform::ComPtr<IPropertyPageSite> m_pPageSite;
    std::vector<platform::ComPtr<IDispatch>> m_objects;
    std::vector<LPDISPATCH> m_objectArray; // m_objects' pointers, as GetObjectArray hands them
    BOOL m_bDirty = FALSE;
    BOOL m_bActive = FALSE;
};

// The closing step of a page's data exchange: after a saving pass the page holds no unapplied
// change.
void DDP_PostProcessing(CDataExchange* pDX);
