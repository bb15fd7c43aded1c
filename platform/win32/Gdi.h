// A small GDI: device contexts over 32-bit pixel surfaces, solid brushes and stock objects,
// rectangle filling and single pixels, and the rectangle helpers.
//
// A surface holds one COLORREF (0x00BBGGRR) per pixel and starts black (0). Every DC has a clip
// rectangle: a DC made with CreateSurfaceDC clips to its surface; a window DC from BeginPaint
// clips to the paint rectangle. Drawing outside the clip is dropped.
#pragma once

#include "win32/Types.h"

#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_MEMDC 10

// System colours; a brush argument of COLOR_x + 1 stands for that colour.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT

extern "C" {
HGDIOBJ GetStockObject(int object);
HBRUSH CreateSolidBrush(COLORREF color);
// Stock objects are never deleted (TRUE, no effect). FALSE for an unknown object.
BOOL DeleteObject(HGDIOBJ object);
// Returns the object of the same kind that was selected before, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
// Fills left..right-1 x top..bottom-1 within the DC's clip; a null brush paints nothing.
// Nonzero on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// CLR_INVALID outside the clip.
COLORREF GetPixel(HDC dc, int x, int y);
// Returns the colour set, or (COLORREF)-1 outside the clip.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// Frees a DC made with CreateSurfaceDC (window DCs go back with ReleaseDC or EndPaint).
BOOL DeleteDC(HDC dc);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dest, const RECT* source);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// FALSE (and an empty result) when the rectangles do not meet.
BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
// The bounding rectangle; empty inputs are ignored.
BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
}

namespace platform {
// A DC over a new width x height surface of black pixels, or null for a negative size.
// Free it with DeleteDC.
HDC CreateSurfaceDC(int width, int height);
// The pixel of the DC's surface at (x, y) in the DC's coordinates, whatever the clip;
// CLR_INVALID outside the surface or for an unknown DC.
COLORREF SurfacePixel(HDC dc, int x, int y);
} // namespace platform
