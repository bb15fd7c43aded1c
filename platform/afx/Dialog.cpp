/*
 * Turns a dialog template resource into a request for the UI service and passes back the code the
 * service answers with. The constructors store the template's name or number, and nothing is
 * loaded until DoModal runs. DoModal reads the template, copies its texts as UTF-8 into the
 * request, gives OnInitDialog its turn and then shows the dialog. EndDialog and DoModal share
 * m_nModalResult, where -1 means the dialog has not been ended.
 */
#include "afx/Dialog.h"

#include "afx/DialogTemplate.h"
#include "afx/ModuleState.h"
#include "afx/ResourceFormat.h"
#include "win32/CodePage.h"
#include "win32/Resource.h"
#include "win32/UiService.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

// The control's own class name counts just when its atom matches none of the cases.
std::string ClassNameOf(const platform::DialogControl& control) {
    switch (control.classAtom) {
    case platform::resfmt::kClassButton:
        return "BUTTON";
    case platform::resfmt::kClassEdit:
        return "EDIT";
    case platform::resfmt::kClassStatic:
        return "STATIC";
    case platform::resfmt::kClassListBox:
        return "LISTBOX";
    case platform::resfmt::kClassScrollBar:
        return "SCROLLBAR";
    case platform::resfmt::kClassComboBox:
        return "COMBOBOX";
    default:
        return platform::AnsiToUtf8(control.className);
    }
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_nIDHelp(templateId),
      m_pParentWnd(parent) {}

CDialog::CDialog(LPCTSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
}

INT_PTR CDialog::DoModal() {
    platform::DialogTemplate dialog;
    if (!m_lpszTemplateName ||
        !platform::LoadDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName, &dialog))
        return -1;
    platform::DialogRequest request;
    // A numeric id travels inside the name pointer itself, so template 130 yields 130; a template
    // known by a string is sent as 0.
    request.resourceId = IS_INTRESOURCE(m_lpszTemplateName)
                             ? static_cast<int>(reinterpret_cast<ULONG_PTR>(m_lpszTemplateName))
                             : 0;
    request.title = platform::AnsiToUtf8(dialog.caption);
    request.style = dialog.style;
    request.owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    for (const platform::DialogControl& control : dialog.controls) {
        platform::DialogItem item;
        item.id = static_cast<int>(control.id);
        item.className = ClassNameOf(control);
        item.text = platform::AnsiToUtf8(control.text);
        item.style = control.style;
        // The template holds a corner and a size, the rectangle holds edges: x 10 with cx 50 gives
        // a right edge of 60, still in dialog units.
        item.rect = {control.x, control.y, control.x + control.cx, control.y + control.cy};
        request.items.push_back(std::move(item));
    }
    // Cleared before OnInitDialog, or the result of an earlier DoModal would look like an early
    // end.
    m_nModalResult = -1;
    // The request is complete by now, so members changed in OnInitDialog do not alter what is
    // shown. Its return value is not used.
    OnInitDialog();
    if (m_nModalResult != -1)
        return m_nModalResult; // ended before it was shown
    INT_PTR result = platform::GetUiService()->ShowDialog(request);
    m_nModalResult = static_cast<int>(result);
    return result;
}
