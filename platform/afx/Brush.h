// CBrush: a framework object over a GDI brush.
#pragma once

#include "afx/Object.h"
#include "win32/Gdi.h"

class CBrush : public CObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    // A new solid brush owned by the object.
    explicit CBrush(COLORREF color);
    // Deletes an owned brush; an attached one (FromHandle, Attach) is left alone.
    ~CBrush() override;

    // A brush object for a handle the caller keeps (stock brushes included). The object is the
    // calling thread's and stays valid until the thread ends.
    static CBrush* FromHandle(HBRUSH brush);

    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    HGDIOBJ m_hObject = nullptr;

private:
    bool m_bOwned = false;
};
