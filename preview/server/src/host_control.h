// The wrapper of one hosted document control of the host: a window object whose window is
// the control's own (control containment), and the calls the server makes on the control's
// automation interface.
#pragma once

#include "classlib/classlib.h"

// The host's document control.
inline constexpr CLSID CLSID_HostDocControl = {
    0x4A9BBA75, 0xDBC1, 0x11E6, {0xBD, 0x8E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};

class CHostDocControl : public CWnd {
    DECLARE_DYNAMIC(CHostDocControl)
public:
    // Creates the control hidden as a child of the parent, activated in place.
    BOOL Create(const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL HasWindow() const { return m_hWnd != nullptr && IsWindow(m_hWnd); }
    // The control is still held, with or without its window (which something else may have
    // destroyed).
    bool HoldsControl() const { return m_pCtrlSite != nullptr; }

    // Property 1 (the view) and 2 (the document) as IDispatch, a reference added; null when
    // the control does not answer one.
    IDispatch* GetViewDispatch() { return GetDispatchProperty(1); }
    IDispatch* GetDocumentDispatch() { return GetDispatchProperty(2); }
    // Property 4: the control's two update flags (drawing off while styling).
    void PutUpdateFlags(BOOL first, BOOL second);

private:
    IDispatch* GetDispatchProperty(DISPID id);
    IDispatch* ControlDispatch();
};
