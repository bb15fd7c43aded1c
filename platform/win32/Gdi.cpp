#include "win32/Gdi.h"

#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Surface.h"
#include "win32/ThreadSafety.h"

#include <algorithm>
#include <map>

namespace platform {

Surface::Surface(int width, int height)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height, 0) {}

void Surface::Resize(int width, int height) {
    platform::MutexLock guard(m_lock);
    if (width == m_width && height == m_height)
        return;
    std::vector<COLORREF> pixels(static_cast<size_t>(width) * height, 0);
    const int w = std::min(width, m_width);
    const int h = std::min(height, m_height);
    for (int y = 0; y < h; ++y)
        std::copy_n(&m_pixels[static_cast<size_t>(y) * m_width], w,
                    &pixels[static_cast<size_t>(y) * width]);
    m_pixels.swap(pixels);
    m_width = width;
    m_height = height;
}

int Surface::Width() const {
    platform::MutexLock guard(m_lock);
    return m_width;
}

int Surface::Height() const {
    platform::MutexLock guard(m_lock);
    return m_height;
}

COLORREF Surface::Pixel(int x, int y) const {
    platform::MutexLock guard(m_lock);
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

bool Surface::SetPixel(int x, int y, COLORREF color) {
    platform::MutexLock guard(m_lock);
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    m_pixels[static_cast<size_t>(y) * m_width + x] = color;
    return true;
}

void Surface::Fill(const RECT& rect, COLORREF color) {
    platform::MutexLock guard(m_lock);
    const LONG left = std::max<LONG>(rect.left, 0);
    const LONG top = std::max<LONG>(rect.top, 0);
    const LONG right = std::min<LONG>(rect.right, m_width);
    const LONG bottom = std::min<LONG>(rect.bottom, m_height);
    for (LONG y = top; y < bottom; ++y)
        for (LONG x = left; x < right; ++x)
            m_pixels[static_cast<size_t>(y) * m_width + x] = color;
}

namespace {

// Colours of the classic default scheme, by COLOR_ index.
const COLORREF kSysColors[] = {RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209),
                               RGB(191, 205, 219), RGB(240, 240, 240), RGB(255, 255, 255),
                               RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),
                               RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
                               RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255),
                               RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109),
                               RGB(0, 0, 0),       RGB(67, 78, 84),    RGB(255, 255, 255)};
constexpr int kSysColorCount = sizeof(kSysColors) / sizeof(kSysColors[0]);

struct GdiObject {
    DWORD type = 0;
    bool stock = false;
    bool hollow = false; // null brush or pen
    COLORREF color = 0;  // brushes and pens
    // DCs only (a DC is used by one thread at a time).
    std::shared_ptr<Surface> surface;
    RECT clip{};
    HWND window = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
};

// Object values start above the stock objects and the system-colour brush values (1..31).
struct GdiTable {
    platform::Mutex lock;
    uintptr_t next GUARDED_BY(lock) = 0x10000;
    std::map<uintptr_t, std::shared_ptr<GdiObject>> objects GUARDED_BY(lock);
    // Filled once as the table is made, then only read.
    uintptr_t stock[DEFAULT_GUI_FONT + 1] = {};
    uintptr_t sysBrushes[kSysColorCount] = {};
};

uintptr_t InsertLocked(GdiTable& table, std::shared_ptr<GdiObject> object) REQUIRES(table.lock) {
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return value;
}

std::shared_ptr<GdiObject> Solid(DWORD type, COLORREF color, bool hollow, bool stock) {
    auto object = std::make_shared<GdiObject>();
    object->type = type;
    object->color = color;
    object->hollow = hollow;
    object->stock = stock;
    return object;
}

GdiTable& Table() {
    static GdiTable* table = [] {
        auto* t = new GdiTable; // never destroyed: DCs may be released during exit
        const struct {
            int id;
            DWORD type;
            COLORREF color;
            bool hollow;
        } stock[] = {
            {WHITE_BRUSH, OBJ_BRUSH, RGB(255, 255, 255), false},
            {LTGRAY_BRUSH, OBJ_BRUSH, RGB(192, 192, 192), false},
            {GRAY_BRUSH, OBJ_BRUSH, RGB(128, 128, 128), false},
            {DKGRAY_BRUSH, OBJ_BRUSH, RGB(64, 64, 64), false},
            {BLACK_BRUSH, OBJ_BRUSH, RGB(0, 0, 0), false},
            {NULL_BRUSH, OBJ_BRUSH, 0, true},
            {WHITE_PEN, OBJ_PEN, RGB(255, 255, 255), false},
            {BLACK_PEN, OBJ_PEN, RGB(0, 0, 0), false},
            {NULL_PEN, OBJ_PEN, 0, true},
            {OEM_FIXED_FONT, OBJ_FONT, 0, false},
            {ANSI_FIXED_FONT, OBJ_FONT, 0, false},
            {ANSI_VAR_FONT, OBJ_FONT, 0, false},
            {SYSTEM_FONT, OBJ_FONT, 0, false},
            {DEVICE_DEFAULT_FONT, OBJ_FONT, 0, false},
            {SYSTEM_FIXED_FONT, OBJ_FONT, 0, false},
            {DEFAULT_GUI_FONT, OBJ_FONT, 0, false},
        };
        platform::MutexLock guard(t->lock); // not shared yet; taken for the contract
        for (const auto& s : stock)
            t->stock[s.id] = InsertLocked(*t, Solid(s.type, s.color, s.hollow, true));
        for (int i = 0; i < kSysColorCount; ++i)
            t->sysBrushes[i] = InsertLocked(*t, Solid(OBJ_BRUSH, kSysColors[i], false, true));
        return t;
    }();
    return *table;
}

std::shared_ptr<GdiObject> Find(const void* handle) {
    GdiTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<GdiObject> FindDC(HDC dc) {
    auto object = Find(dc);
    return object && (object->type == OBJ_DC || object->type == OBJ_MEMDC) ? object : nullptr;
}

bool InClip(const GdiObject& dc, int x, int y) {
    return x >= dc.clip.left && x < dc.clip.right && y >= dc.clip.top && y < dc.clip.bottom;
}

// The colour a brush argument paints with; false for a hollow or unknown brush.
bool BrushColor(HBRUSH brush, COLORREF* color, bool* known) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount)) {
        *known = true;
        *color = kSysColors[value - 1];
        return true;
    }
    auto object = Find(brush);
    *known = object && object->type == OBJ_BRUSH;
    if (!*known || object->hollow)
        return false;
    *color = object->color;
    return true;
}

} // namespace

HDC CreateDCForSurface(std::shared_ptr<Surface> surface, const RECT& clip, HWND window) {
    auto dc = std::make_shared<GdiObject>();
    dc->type = window ? OBJ_DC : OBJ_MEMDC;
    dc->clip.left = std::max<LONG>(clip.left, 0);
    dc->clip.top = std::max<LONG>(clip.top, 0);
    dc->clip.right = std::min<LONG>(clip.right, surface->Width());
    dc->clip.bottom = std::min<LONG>(clip.bottom, surface->Height());
    dc->surface = std::move(surface);
    dc->window = window;
    GdiTable& table = Table();
    platform::MutexLock guard(table.lock);
    dc->brush = reinterpret_cast<HGDIOBJ>(table.stock[WHITE_BRUSH]);
    dc->pen = reinterpret_cast<HGDIOBJ>(table.stock[BLACK_PEN]);
    dc->font = reinterpret_cast<HGDIOBJ>(table.stock[SYSTEM_FONT]);
    return reinterpret_cast<HDC>(InsertLocked(table, std::move(dc)));
}

HWND WindowOfDC(HDC dc) {
    auto object = FindDC(dc);
    return object ? object->window : nullptr;
}

bool FreeDC(HDC dc) {
    std::shared_ptr<GdiObject> released; // destroyed outside the table lock
    GdiTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(dc));
    if (it == table.objects.end() || (it->second->type != OBJ_DC && it->second->type != OBJ_MEMDC))
        return false;
    released = std::move(it->second);
    table.objects.erase(it);
    return true;
}

HDC CreateSurfaceDC(int width, int height) {
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateDCForSurface(std::make_shared<Surface>(width, height), RECT{0, 0, width, height},
                              nullptr);
}

COLORREF SurfacePixel(HDC dc, int x, int y) {
    auto object = FindDC(dc);
    return object ? object->surface->Pixel(x, y) : CLR_INVALID;
}

} // namespace platform

using namespace platform;

extern "C" HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object > DEFAULT_GUI_FONT)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(Table().stock[object]); // 0 for unused numbers
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color) {
    GdiTable& table = Table();
    platform::MutexLock guard(table.lock);
    return reinterpret_cast<HBRUSH>(
        InsertLocked(table, Solid(OBJ_BRUSH, color & 0x00FFFFFF, false, false)));
}

extern "C" BOOL DeleteObject(HGDIOBJ object) {
    std::shared_ptr<GdiObject> released;
    GdiTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(object));
    if (it == table.objects.end() || it->second->type == OBJ_DC || it->second->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second->stock)
        return TRUE;
    released = std::move(it->second);
    table.objects.erase(it);
    return TRUE;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto target = FindDC(dc);
    auto selected = Find(object);
    if (!target || !selected) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = selected->type == OBJ_BRUSH  ? &target->brush
                    : selected->type == OBJ_PEN  ? &target->pen
                    : selected->type == OBJ_FONT ? &target->font
                                                 : nullptr;
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ previous = *slot;
    *slot = object;
    return previous;
}

extern "C" DWORD GetObjectType(HGDIOBJ object) {
    auto found = Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->type;
}

extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto target = FindDC(dc);
    if (!target || !rect) {
        SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    COLORREF color = 0;
    bool known = false;
    if (!BrushColor(brush, &color, &known)) {
        if (!known)
            SetLastError(ERROR_INVALID_HANDLE);
        return known ? 1 : 0;
    }
    RECT area;
    if (IntersectRect(&area, rect, &target->clip))
        target->surface->Fill(area, color);
    return 1;
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y) {
    auto target = FindDC(dc);
    if (!target || !InClip(*target, x, y))
        return CLR_INVALID;
    return target->surface->Pixel(x, y);
}

extern "C" COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto target = FindDC(dc);
    if (!target || !InClip(*target, x, y))
        return static_cast<COLORREF>(-1);
    color &= 0x00FFFFFF;
    target->surface->SetPixel(x, y, color);
    return color;
}

extern "C" BOOL DeleteDC(HDC dc) {
    if (!FreeDC(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetSysColor(int index) {
    return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0;
}

extern "C" HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColorCount)
        return nullptr;
    return reinterpret_cast<HBRUSH>(Table().sysBrushes[index]);
}

extern "C" BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

extern "C" BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

extern "C" BOOL CopyRect(LPRECT dest, const RECT* source) {
    if (!dest || !source)
        return FALSE;
    *dest = *source;
    return TRUE;
}

extern "C" BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

extern "C" BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

extern "C" BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b)
        return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

extern "C" BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b)
        return FALSE;
    const bool emptyA = IsRectEmpty(a);
    const bool emptyB = IsRectEmpty(b);
    if (emptyA && emptyB) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (emptyA || emptyB) {
        *dest = emptyA ? *b : *a;
        return TRUE;
    }
    *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
    return TRUE;
}

extern "C" BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

extern "C" BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

extern "C" BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}
