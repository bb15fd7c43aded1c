// Interfaces are called through their vtables by objects built elsewhere (the browser host, the
// control module), so each method must sit in its published slot.
#include "hosting/ExDisp.h"
#include "hosting/MsHtml.h"
#include "hosting/OleCtl.h"
#include "hosting/PropertyBag.h"
#include "hosting/ServProv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: the pointer holds
// 1 + the slot's byte offset).
template <class M> size_t Slot(M member) {
    // An Itanium member function pointer is two words, the function word and a this adjustment.
    // With any other size the decoding below would be wrong, so the build stops here.
    static_assert(sizeof(M) == 2 * sizeof(void*), "Itanium member function pointer");
    uintptr_t raw;
    // Only the first word is copied; a member pointer cannot be cast to an integer.
    std::memcpy(&raw, &member, sizeof(raw));
    // A non-virtual function's word is its plain address, which would yield a meaningless slot.
    EXPECT_EQ(raw % sizeof(void*), 1u) << "not a virtual function";
    // With 8-byte pointers a word of 57 gives (57 - 1) / 8 = slot 7.
    return (raw - 1) / sizeof(void*);
}

// Slots count from 0 and include inherited methods. IUnknown fills 0 to 2, so QueryService is 3;
// IDispatch adds four more, so get_Script is 7. A method added to or dropped from a base shifts
// what follows it.
TEST(InterfaceLayout, MethodsSitInTheirPublishedSlots) {
    struct Case {
        const char* name;
        size_t slot;
        size_t expected;
    };
    // A late slot also shows how many methods come before it, though not their order. The cast on
    // TranslateAccelerator fixes the signature that is measured.
    const Case cases[] = {
        {"IHTMLDocument::get_Script", Slot(&IHTMLDocument::get_Script), 7},
        {"IServiceProvider::QueryService", Slot(&IServiceProvider::QueryService), 3},
        {"IWebBrowser::get_Busy", Slot(&IWebBrowser::get_Busy), 31},
        {"IWebBrowserApp::Quit", Slot(&IWebBrowserApp::Quit), 32},
        {"IWebBrowserApp::put_Visible", Slot(&IWebBrowserApp::put_Visible), 41},
        {"IWebBrowser2::get_FullScreen", Slot(&IWebBrowser2::get_FullScreen), 50},
        {"IWebBrowser2::put_FullScreen", Slot(&IWebBrowser2::put_FullScreen), 51},
        {"IWebBrowser2::Navigate2", Slot(&IWebBrowser2::Navigate2), 52},
        {"IWebBrowser2::put_Resizable", Slot(&IWebBrowser2::put_Resizable), 70},
        {"IOleClientSite::GetContainer", Slot(&IOleClientSite::GetContainer), 5},
        {"IOleContainer::LockContainer", Slot(&IOleContainer::LockContainer), 5},
        {"IOleObject::DoVerb", Slot(&IOleObject::DoVerb), 11},
        {"IOleObject::GetMiscStatus", Slot(&IOleObject::GetMiscStatus), 22},
        {"IOleObject::SetColorScheme", Slot(&IOleObject::SetColorScheme), 23},
        {"IOleInPlaceSite::GetWindowContext", Slot(&IOleInPlaceSite::GetWindowContext), 8},
        {"IOleInPlaceSite::OnPosRectChange", Slot(&IOleInPlaceSite::OnPosRectChange), 14},
        {"IOleInPlaceFrame::TranslateAccelerator",
         Slot(static_cast<HRESULT (IOleInPlaceFrame::*)(LPMSG, WORD)>(
             &IOleInPlaceFrame::TranslateAccelerator)),
         14},
        {"IOleInPlaceObject::ReactivateAndUndo", Slot(&IOleInPlaceObject::ReactivateAndUndo), 8},
        {"IViewObject2::GetExtent", Slot(&IViewObject2::GetExtent), 9},
        {"IOleControl::FreezeEvents", Slot(&IOleControl::FreezeEvents), 6},
        {"IPropertyPage::TranslateAccelerator", Slot(&IPropertyPage::TranslateAccelerator), 13},
        {"IPersistStreamInit::InitNew", Slot(&IPersistStreamInit::InitNew), 8},
        {"IPersistPropertyBag::Save", Slot(&IPersistPropertyBag::Save), 6},
        {"IStream::Clone", Slot(&IStream::Clone), 13},
        {"IConnectionPointContainer::FindConnectionPoint",
         Slot(&IConnectionPointContainer::FindConnectionPoint), 4},
    };
    // EXPECT lets the remaining methods be checked after a mismatch, and the name tells which one
    // moved.
    for (const Case& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

} // namespace
