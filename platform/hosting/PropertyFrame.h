// What a property frame shows of a page: pages made by the platform's control framework offer
// IPageContent besides IPropertyPage, and the frame (OleCreatePropertyFrame) hands those items
// to the UI service inside its own dialog.
#pragma once

#include "hosting/OleCtl.h"
#include "win32/UiService.h"

// The Apply button of a property frame.
#define ID_APPLY_NOW 0x3021

namespace platform {

SONAVEL_DEFINE_GUID(IID_IPageContent, 0x5B2E6A41, 0x7C1D, 0x4E0B, 0x9A, 0x53, 0x2F, 0x61, 0xC8,
                    0x0D, 0x44, 0x17);

struct IPageContent : public IUnknown {
    // Appends the page's controls (its dialog template's items, texts in UTF-8) to *items.
    STDMETHOD(GetContentItems)(std::vector<DialogItem>* items) PURE;

protected:
    ~IPageContent() = default;
};

} // namespace platform
