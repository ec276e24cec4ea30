// Windows as objects. A CWnd is bound to a window by subclassing it: from then on every
// message of the window goes through the object's message map, and whatever the map does not
// handle goes on to the window's own procedure. The binding ends when the window is destroyed.
#pragma once

#include "classlib/winapp.h"

#include <ole2.h>

class COleControlSite;

// The member functions below keep their plain names whatever the character set of the code
// that includes this: the system's W/A macros of the same names would rename them.
#undef SendMessage
#undef MessageBox
#undef DefWindowProc
#undef SetWindowText
#undef PostMessage

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object bound to a window, or nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Binds the object to an existing window (it must not be bound to another object).
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Thin wrappers of the window functions.
    void SetWindowText(const wchar_t* lpszString);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int MessageBox(const wchar_t* lpszText, const wchar_t* lpszCaption = nullptr, UINT nType = MB_OK);

    BOOL OnCmdMsg(UINT nID, int nCode) override;

    // Creates a window bound to this object from its first message on (WM_NCCREATE and
    // WM_CREATE already reach the message map). PreCreateWindow may change the parameters.
    BOOL CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    // Destroys the window; a hosted control is deactivated and released first.
    virtual BOOL DestroyWindow();
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Control containment: hosts an ActiveX control as a child of pParentWnd, activated in
    // place, and binds this object to the control's window. The control's automation
    // interface is reached through GetControlUnknown (no reference added).
    BOOL CreateControl(REFCLSID clsid, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, UINT nID, void* pPersist = nullptr, BOOL bStorage = FALSE,
                       BSTR bstrLicKey = nullptr);
    IUnknown* GetControlUnknown() const;

protected:
    // Called after the window's last message, once the object has let go of it.
    virtual void PostNcDestroy();

    // The window procedure of a bound window: the message map first, then Default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Dispatches through the message map; FALSE when no entry handles the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A message that the parent reflects to this control (owner-draw): TRUE when handled.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The window's own procedure for the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Default handlers that the message maps name.
    void OnPaint();
    // Reflects the drawing to the control object so that it draws itself.
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);

    WNDPROC m_pfnSuper = nullptr;  // the window's procedure before it was bound
    COleControlSite* m_pCtrlSite = nullptr;  // the site of a hosted control

    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT CALLBACK ClasslibWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class COleControlSite;
    void Detach();
};

LRESULT CALLBACK ClasslibWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// A device context for WM_PAINT: BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC m_hDC;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};
