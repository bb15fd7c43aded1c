// The pixel store behind device contexts: a surface of its own for CreateSurfaceDC, one per
// window for BeginPaint and GetDC. Used by the GDI and the window code only.
#pragma once

#include "win32/ThreadSafety.h"
#include "win32/Types.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Any thread; every member takes the surface's lock.
class Surface {
public:
    Surface(int width, int height);
    // Keeps the pixels that stay inside; new ones are black.
    void Resize(int width, int height);
    int Width() const;
    int Height() const;
    // CLR_INVALID outside the surface.
    COLORREF Pixel(int x, int y) const;
    bool SetPixel(int x, int y, COLORREF color);
    // Fills the part of the rectangle that lies on the surface.
    void Fill(const RECT& rect, COLORREF color);

private:
    mutable platform::Mutex m_lock;
    int m_width GUARDED_BY(m_lock);
    int m_height GUARDED_BY(m_lock);
    std::vector<COLORREF> m_pixels GUARDED_BY(m_lock);
};

// A DC drawing on the surface, clipped to `clip` (surface coordinates, cut to the surface);
// `window` is set for DCs handed out for a window (BeginPaint, GetDC).
HDC CreateDCForSurface(std::shared_ptr<Surface> surface, const RECT& clip, HWND window);
// The window a DC was handed out for, or null (also for an unknown DC).
HWND WindowOfDC(HDC dc);
// Frees any DC; false for an unknown one.
bool FreeDC(HDC dc);

} // namespace platform
