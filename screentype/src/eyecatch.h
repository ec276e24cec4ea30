// The dialog's picture: an owner-drawn button that draws a bitmap from the program's
// resources centred in itself, through its mask when it has one.
#pragma once

#include "classlib/classlib.h"

class CEyeCatch : public CButton {
    DECLARE_DYNAMIC(CEyeCatch)
public:
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    UINT m_nBitmapId = 0;  // the picture; 0 draws nothing
    UINT m_nMaskId = 0;    // its mask; 0 = no mask

    DECLARE_MESSAGE_MAP()
};
