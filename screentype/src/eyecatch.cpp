/*
 * Paints a resource bitmap centred in an owner-drawn button, transparently when a mask is given.
 * DrawItem loads the picture and mask afresh for each paint and releases them on return, so
 * nothing is cached between paints. Selection puts a bitmap into the memory context for one copy
 * and takes it out again before its owner deletes it.
 */
#include "eyecatch.h"

#include "handles/owners.h"

IMPLEMENT_DYNAMIC(CEyeCatch, CButton)

BEGIN_MESSAGE_MAP(CEyeCatch, CButton)
END_MESSAGE_MAP()

namespace {

// Keeps an object selected into a context while it lives.
class Selection {
public:
    // SelectObject returns the object it replaces; putting that back matters because a bitmap must
    // not be deleted while selected.
    Selection(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(SelectObject(dc, obj)) {}
    ~Selection() {
        if (m_old) SelectObject(m_dc, m_old);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

HBITMAP LoadPicture(UINT id) {
    return id ? LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)) : nullptr;
}

}  // namespace

void CEyeCatch::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (m_nBitmapId == 0 || !lpDrawItemStruct) return;
    HDC target = lpDrawItemStruct->hDC;
    UniqueMemoryDC memory(CreateCompatibleDC(target));
    UniqueGdiObject picture(LoadPicture(m_nBitmapId));
    UniqueGdiObject mask(LoadPicture(m_nMaskId));
    BITMAP info{};
    // All checks precede the first drawing call. A mask that was asked for but failed to load
    // draws nothing, rather than the picture with an opaque background.
    if (!memory || !picture || (m_nMaskId != 0 && !mask) ||
        GetObjectW(picture.get(), sizeof info, &info) != sizeof info)
        return;

    const RECT& item = lpDrawItemStruct->rcItem;
    // A picture wider than the button overhangs evenly: width 100 with a 120-pixel picture gives
    // an offset of -10.
    const int left = item.left + (item.right - item.left - info.bmWidth) / 2;
    const int top = item.top + (item.bottom - item.top - info.bmHeight) / 2;
    // A monochrome mask takes the background colour for its set bits: white keeps the
    // target where the picture is transparent.
    const COLORREF oldBack = SetBkColor(target, RGB(255, 255, 255));
    // The mask's clear bits blacken the target, then the picture is ORed in. The picture therefore
    // has to be black wherever the mask is set, or it would tint the background.
    if (mask) {
        {
            Selection sel(memory.get(), mask.get());
            BitBlt(target, left, top, info.bmWidth, info.bmHeight, memory.get(), 0, 0, SRCAND);
        }
        Selection sel(memory.get(), picture.get());
        BitBlt(target, left, top, info.bmWidth, info.bmHeight, memory.get(), 0, 0, SRCPAINT);
    } else {
        Selection sel(memory.get(), picture.get());
        BitBlt(target, left, top, info.bmWidth, info.bmHeight, memory.get(), 0, 0, SRCCOPY);
    }
    SetBkColor(target, oldBack);
}
