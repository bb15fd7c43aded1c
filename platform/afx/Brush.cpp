// CBrush: owned brushes and the per-thread objects of FromHandle.
#include "afx/Brush.h"

#include <map>
#include <memory>

// Wraps GDI brushes: the colour constructor owns its brush and deletes it, while FromHandle keeps
// one non-owning object per handle and thread.
IMPLEMENT_DYNAMIC(CBrush, CObject)

CBrush::CBrush(COLORREF color)
    : m_hObject(CreateSolidBrush(color)), m_bOwned(m_hObject != nullptr) {}

CBrush::~CBrush() {
    if (m_bOwned)
        DeleteObject(m_hObject);
}

CBrush* CBrush::FromHandle(HBRUSH brush) {
    if (!brush)
        return nullptr;
    thread_local std::map<HBRUSH, std::unique_ptr<CBrush>> attached;
    auto& slot = attached[brush];
    if (!slot) {
        // m_bOwned stays false, so cleanup at thread end leaves the caller's brush alone.
        slot.reset(new CBrush);
        slot->m_hObject = brush;
    }
    return slot.get();
}
