// The picture button draws its bitmap centred in the item, through the mask when it has one.
#include <gtest/gtest.h>

#include "eyecatch.h"
#include "resource.h"

namespace {

constexpr COLORREF kBackground = RGB(200, 0, 0);
constexpr COLORREF kPaneA = RGB(38, 112, 200);  // the picture's wide pane

// A 40 x 40 target filled with the background; the item is the whole of it.
class Target {
public:
    Target() {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -40, 1, 32, BI_RGB};
        void* bits = nullptr;
        m_dc = CreateCompatibleDC(nullptr);
        m_bmp = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_old = SelectObject(m_dc, m_bmp);
        RECT all{0, 0, 40, 40};
        HBRUSH brush = CreateSolidBrush(kBackground);
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }
    ~Target() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_dc);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    void Draw(CEyeCatch& button) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.hDC = m_dc;
        dis.rcItem = {0, 0, 40, 40};
        button.DrawItem(&dis);
    }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HDC m_dc;
    HBITMAP m_bmp;
    HGDIOBJ m_old;
};

TEST(EyeCatch, DrawsThroughTheMaskCentred) {
    CEyeCatch button;
    button.m_nBitmapId = IDB_EYECATCH;
    button.m_nMaskId = IDB_EYECATCH_MASK;
    Target t;
    t.Draw(button);
    // The 20 x 20 picture sits at (10, 10): its pane shows, its transparent corner does not.
    EXPECT_EQ(t.At(10 + 5, 10 + 6), kPaneA);
    EXPECT_EQ(t.At(10, 10), kBackground);
    EXPECT_EQ(t.At(9, 15), kBackground);
    EXPECT_EQ(t.At(2, 2), kBackground);
}

TEST(EyeCatch, WithoutAMaskThePictureIsCopiedWhole) {
    CEyeCatch button;
    button.m_nBitmapId = IDB_EYECATCH;
    Target t;
    t.Draw(button);
    EXPECT_EQ(t.At(10 + 5, 10 + 6), kPaneA);
    EXPECT_EQ(t.At(10, 10), RGB(0, 0, 0));  // the picture's black background covers the target
    EXPECT_EQ(t.At(9, 15), kBackground);
}

TEST(EyeCatch, NothingIsDrawnWithoutAPictureOrWhenAMaskIsMissing) {
    struct Case {
        UINT picture, mask;
    };
    for (Case c : {Case{0, 0}, Case{0, IDB_EYECATCH_MASK}, Case{IDB_EYECATCH, 777}, Case{777, 0}}) {
        CEyeCatch button;
        button.m_nBitmapId = c.picture;
        button.m_nMaskId = c.mask;
        Target t;
        t.Draw(button);
        EXPECT_EQ(t.At(10 + 5, 10 + 6), kBackground) << c.picture << "/" << c.mask;
    }
}

}  // namespace
