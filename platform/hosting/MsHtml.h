// IHTMLDocument: the browser's document object, which leads to the page's script.
#pragma once

#include "com/Dispatch.h"

SONAVEL_DEFINE_GUID(IID_IHTMLDocument, 0x626FC520, 0xA41E, 0x11CF, 0xA7, 0x31, 0x00, 0xA0, 0xC9,
                    0x08, 0x26, 0x37);

struct IHTMLDocument : public IDispatch {
    // The IDispatch of the page's script: its global functions are reached by name through
    // GetIDsOfNames and called with Invoke. The caller releases it.
    STDMETHOD(get_Script)(IDispatch** p) PURE;

protected:
    ~IHTMLDocument() = default;
};
