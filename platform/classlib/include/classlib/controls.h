// Control objects: buttons (with owner-draw), static texts and the link control.
#pragma once

#include "classlib/wnd.h"

#include <commctrl.h>

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;
    void SetCheck(int nCheck);

    // Draws an owner-drawn button; the parent reflects WM_DRAWITEM to it.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

// The link control ("SysLink", common controls version 6).
class CLinkCtrl : public CWnd {
    DECLARE_DYNAMIC(CLinkCtrl)
};
