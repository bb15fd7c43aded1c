// Message maps: the tables that route a control's window messages to member handlers and name
// its OLE verbs.
//
//   BEGIN_MESSAGE_MAP(CMyCtrl, COleControl)
//       ON_MESSAGE(WM_USER + 13, OnGraphNotify)   // LRESULT OnGraphNotify(WPARAM, LPARAM)
//       ON_OLEVERB(AFX_IDS_VERB_PROPERTIES, OnProperties)
//   END_MESSAGE_MAP()
//
// The derived map is searched first, then its base maps; a message that no map handles goes to
// the window's default handling.
#pragma once

#include "afx/Wnd.h"
#include "win32/Window.h"

typedef LRESULT (CWnd::*AFX_PMSGW)(WPARAM, LPARAM);
typedef BOOL (CWnd::*AFX_PMSGVERB)(LPMSG, HWND, LPCRECT);

// A window message with its handler, or (pfn null) an OLE verb whose name is string resource
// nVerbNameID, served by pfnVerb.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nVerbNameID;
    AFX_PMSGW pfn;
    AFX_PMSGVERB pfnVerb;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)(); // null for the root map
    const AFX_MSGMAP_ENTRY* lpEntries;    // ends with an entry whose pfn and pfnVerb are null
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        typedef theClass ThisClass;                                                                \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define ON_MESSAGE(message, memberFxn)                                                             \
    {message, 0, static_cast<AFX_PMSGW>(&ThisClass::memberFxn), nullptr},

// An OLE verb named by a string resource; handler BOOL memberFxn(LPMSG, HWND, LPCRECT).
#define ON_OLEVERB(idsVerbName, memberFxn)                                                         \
    {0, idsVerbName, nullptr, static_cast<AFX_PMSGVERB>(&ThisClass::memberFxn)},

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, nullptr, nullptr }                                                                     \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                     \
    return &map;                                                                                   \
    }
