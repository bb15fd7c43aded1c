/*
 * Checks GDI calls against small memory surfaces from CreateSurfaceDC, whose pixels are read back
 * as COLORREF values. A new surface is expected to be black, so a test paints or sets something
 * and compares the result with known colours. One test goes on using a deleted DC to pin the
 * values that failing calls return. The rectangle test at the end needs no DC, as it works on RECT
 * values alone.
 */
#include "win32/Gdi.h"

#include <gtest/gtest.h>

#include <vector>

using platform::CreateSurfaceDC;
using platform::SurfacePixel;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

// The pixels of a DC's surface, row by row.
std::vector<COLORREF> Pixels(HDC dc, int width, int height) {
    // Pixel (x, y) lands at index y * width + x, so an expected list must be built with y in the
    // outer loop too.
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(SurfacePixel(dc, x, y));
    return pixels;
}

TEST(Gdi, FillRectCoversRightAndBottomExclusiveAndClipsToTheSurface) {
    struct Case {
        const char* name;
        RECT rect;
        RECT painted; // what must turn white; everything else stays black
    };
    // On the 8 by 6 surface, {-3, -2, 4, 100} keeps columns 0 to 3 and rows 0 to 5, which is 24
    // pixels. The inverted {5, 4, 2, 1} must paint nothing; it is not normalised to {2, 1, 5, 4}.
    const Case cases[] = {
        {"inside", {2, 1, 5, 3}, {2, 1, 5, 3}},
        {"over the edges", {-3, -2, 4, 100}, {0, 0, 4, 6}},
        {"whole", {0, 0, 8, 6}, {0, 0, 8, 6}},
        {"empty", {3, 3, 3, 5}, {0, 0, 0, 0}},
        {"inverted", {5, 4, 2, 1}, {0, 0, 0, 0}},
        {"outside", {9, 0, 20, 6}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDC dc = CreateSurfaceDC(8, 6);
        ASSERT_NE(dc, nullptr);
        // The result is nonzero even when no pixel changes, as for the empty and outside cases.
        EXPECT_NE(FillRect(dc, &c.rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
        std::vector<COLORREF> expected;
        // PtInRect takes in the left and top edges and leaves out the right and bottom ones, which
        // is the rule expected of FillRect.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                expected.push_back(PtInRect(&c.painted, POINT{x, y}) ? kWhite : kBlack);
        EXPECT_EQ(Pixels(dc, 8, 6), expected);
        EXPECT_TRUE(DeleteDC(dc));
    }
}

TEST(Gdi, BrushesPaintTheirColours) {
    struct Case {
        const char* name;
        HBRUSH brush;
        COLORREF color;
    };
    HBRUSH solid = CreateSolidBrush(RGB(10, 20, 30));
    const Case cases[] = {
        {"white", static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), kWhite},
        {"light grey", static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), RGB(192, 192, 192)},
        {"grey", static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)), RGB(128, 128, 128)},
        {"dark grey", static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)), RGB(64, 64, 64)},
        {"black over white", static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), kBlack},
        {"null leaves white", static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), kWhite},
        {"solid", solid, RGB(10, 20, 30)},
        {"system colour + 1", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), kWhite},
        {"system colour brush", GetSysColorBrush(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE)},
    };
    HDC dc = CreateSurfaceDC(2, 2);
    RECT all{0, 0, 2, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from white shows that the null brush changes nothing and keeps one
        // case's colour out of the next.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EXPECT_NE(FillRect(dc, &all, c.brush), 0);
        EXPECT_EQ(GetPixel(dc, 1, 1), c.color);
    }
    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E; blue ends up highest, which gives 0x001E140A.
    static_assert(RGB(10, 20, 30) == 0x001E140Au, "red in the low byte");
    static_assert(GetRValue(RGB(10, 20, 30)) == 10 && GetBValue(RGB(10, 20, 30)) == 30, "");

    EXPECT_EQ(GetObjectType(solid), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_TRUE(DeleteObject(solid));
    EXPECT_FALSE(DeleteObject(solid));
    EXPECT_EQ(FillRect(dc, &all, solid), 0); // a deleted brush paints nothing
    // Stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlack);
    DeleteDC(dc);
}

TEST(Gdi, PixelsOutsideTheSurfaceAndDeadDCsAreRefused) {
    HDC dc = CreateSurfaceDC(3, 2);
    EXPECT_EQ(SurfacePixel(dc, 2, 1), kBlack);
    EXPECT_EQ(SetPixel(dc, 2, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(1, 2, 3));
    // Valid x is 0 to 2 and valid y is 0 to 1, so these points lie one step past the right, bottom
    // and left edges.
    for (POINT p : {POINT{3, 0}, POINT{0, 2}, POINT{-1, 0}}) {
        EXPECT_EQ(GetPixel(dc, p.x, p.y), CLR_INVALID);
        EXPECT_EQ(SetPixel(dc, p.x, p.y, kWhite), static_cast<COLORREF>(-1));
    }
    // Selecting returns what was selected before, of the same kind.
    HBRUSH brush = CreateSolidBrush(kWhite);
    // A new DC starts with the white stock brush. Selecting it back takes the created brush out of
    // the DC before that brush is deleted.
    HGDIOBJ before = SelectObject(dc, brush);
    EXPECT_EQ(before, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, before), brush);
    DeleteObject(brush);

    EXPECT_EQ(CreateSurfaceDC(-1, 4), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    RECT all{0, 0, 3, 2};
    EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
    EXPECT_EQ(SurfacePixel(dc, 0, 0), CLR_INVALID);
}

TEST(Rect, IntersectionAndUnion) {
    struct Case {
        RECT a, b;
        BOOL meet;
        RECT intersection, bounds;
    };
    // Touching rectangles share only x = 10, which the first one excludes. An empty rectangle adds
    // nothing to the union, so the bounds are those of a.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}}, // touching
        {{0, 0, 10, 10}, {3, 3, 3, 8}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}},    // empty b
    };
    for (const Case& c : cases) {
        RECT r;
        EXPECT_EQ(IntersectRect(&r, &c.a, &c.b), c.meet);
        EXPECT_TRUE(EqualRect(&r, &c.intersection));
        EXPECT_TRUE(UnionRect(&r, &c.a, &c.b));
        EXPECT_TRUE(EqualRect(&r, &c.bounds));
    }
    // The offset gives {3, 0, 5, 2}, and inflating by one on each side gives {2, -1, 6, 3}.
    RECT r{1, 1, 3, 3};
    OffsetRect(&r, 2, -1);
    InflateRect(&r, 1, 1);
    RECT expected{2, -1, 6, 3};
    EXPECT_TRUE(EqualRect(&r, &expected));
    EXPECT_TRUE(PtInRect(&r, POINT{2, -1}));
    EXPECT_FALSE(PtInRect(&r, POINT{6, 0}));
}

} // namespace
