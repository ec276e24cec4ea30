/*
 * Binds window objects to window handles and turns window messages into calls of their handlers.
 * Subclassing enters the object in a global handle map and puts ClasslibWndProc in place of the
 * window's procedure. That procedure finds the object, records the message for the thread and
 * calls WindowProc, which tries the message map and then the previous procedure. Binding ends with
 * Detach, at the latest when the bound window gets WM_NCDESTROY.
 */
#include "classlib/wnd.h"

#include <mutex>
#include <unordered_map>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

// Which object each bound window belongs to.
class HandleMap {
public:
    CWnd* Find(HWND h) {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(h);
        return it == m_map.end() ? nullptr : it->second;
    }
    bool Add(HWND h, CWnd* w) {
        std::lock_guard lock(m_lock);
        // An existing entry is not replaced: a second object for the same window gets false.
        return m_map.emplace(h, w).second;
    }
    void Remove(HWND h) {
        std::lock_guard lock(m_lock);
        m_map.erase(h);
    }

private:
    std::mutex m_lock;
    std::unordered_map<HWND, CWnd*> m_map;
};

HandleMap& Handles() {
    static HandleMap map;
    return map;
}

// The message that the window procedure is handling on this thread, for Default().
struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
// One per thread, since windows on different threads handle messages at the same time.
thread_local CurrentMessage t_current;

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CWnd::~CWnd() {
    if (m_pCtrlSite) CWnd::DestroyWindow();  // a hosted control goes with its object
    // Otherwise the map would go on leading messages to a dead object.
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return hWnd ? Handles().Find(hWnd) : nullptr; }

BOOL CWnd::SubclassWindow(HWND hWnd) {
    // An object binds to one window at a time, so it must be detached before it is bound again.
    if (!hWnd || m_hWnd || !IsWindow(hWnd)) return FALSE;
    // The map entry comes before the new procedure, which looks the object up from its first
    // message on.
    if (!Handles().Add(hWnd, this)) return FALSE;
    m_hWnd = hWnd;
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClasslibWndProc)));
    // Without a previous procedure the subclassing failed, and both earlier steps are undone.
    if (!m_pfnSuper) {
        Handles().Remove(hWnd);
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    return pParent && SubclassWindow(GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    if (h) Detach();
    return h;
}

void CWnd::Detach() {
    // A window that still exists gets its former procedure back; for one already destroyed there
    // is nothing to restore.
    if (m_pfnSuper && IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Handles().Remove(m_hWnd);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

void CWnd::SetWindowText(const wchar_t* lpszString) { SetWindowTextW(m_hWnd, lpszString); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}
int CWnd::MessageBox(const wchar_t* lpszText, const wchar_t* lpszCaption, UINT nType) {
    return MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode) { return CCmdTarget::OnCmdMsg(nID, nCode); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns TRUE when a handler took the message, with its answer in pResult; FALSE sends the
// message on to default handling. Commands go to OnCmdMsg, notifications are looked up by code and
// control id, and the rest by message number alone.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    using classlib::HandlerOf;
    *pResult = 0;
    // The low word is the command id and the high word the notification code: 0x00010064 is id 100
    // with code 1.
    if (message == WM_COMMAND) return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr) return FALSE;
        const MessageMapEntry* e = classlib::FindEntry(GetMessageMap(), WM_NOTIFY, hdr->code,
                                                       static_cast<UINT>(hdr->idFrom));
        // The stored handler is cast back to its real type, so an entry with another signature
        // must not be called as a notify handler.
        if (!e || e->sig != HandlerSig::notify) return FALSE;
        (this->*HandlerOf<void(NMHDR*, LRESULT*)>::To(e->handler))(hdr, pResult);
        return TRUE;
    }
    const MessageMapEntry* e = classlib::FindEntry(GetMessageMap(), message, 0, 0);
    if (!e) return FALSE;
    // The signature tag names the type the handler is cast back to before the call. A handler kind
    // without a case here counts as not handled.
    switch (e->sig) {
    case HandlerSig::paint:
        (this->*HandlerOf<void()>::To(e->handler))();
        return TRUE;
    case HandlerSig::helpInfo:
        *pResult = (this->*HandlerOf<BOOL(HELPINFO*)>::To(e->handler))(reinterpret_cast<HELPINFO*>(lParam));
        return TRUE;
    case HandlerSig::queryIcon:
        *pResult = reinterpret_cast<LRESULT>((this->*HandlerOf<HCURSOR()>::To(e->handler))());
        return TRUE;
    case HandlerSig::drawItem:
        (this->*HandlerOf<void(int, LPDRAWITEMSTRUCT)>::To(e->handler))(
            static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *pResult = TRUE;
        return TRUE;
    case HandlerSig::create:
        *pResult = (this->*HandlerOf<int(LPCREATESTRUCT)>::To(e->handler))(reinterpret_cast<LPCREATESTRUCT>(lParam));
        return TRUE;
    case HandlerSig::boolNoArgs:
        *pResult = (this->*HandlerOf<BOOL()>::To(e->handler))();
        return TRUE;
    case HandlerSig::timer:
        (this->*HandlerOf<void(UINT_PTR)>::To(e->handler))(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case HandlerSig::message:
        *pResult = (this->*HandlerOf<LRESULT(WPARAM, LPARAM)>::To(e->handler))(wParam, lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Passes on the message as it arrived, whatever the handler did with its own arguments. It makes
// sense only while a message is being handled.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window keeps its original behaviour through the procedure it had before.
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void CWnd::OnPaint() { Default(); }

// Offers the drawing to the child control's own object first, and falls back to default handling
// if there is none or it declines.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    // For a menu hwndItem holds a menu handle, not a window, so it must not be looked up.
    if (lpDrawItemStruct && lpDrawItemStruct->CtlType != ODT_MENU) {
        LRESULT result = 0;
        CWnd* child = FromHandlePermanent(lpDrawItemStruct->hwndItem);
        if (child && child->OnChildNotify(WM_DRAWITEM, t_current.wParam, t_current.lParam, &result)) return;
    }
    Default();
}

LRESULT CALLBACK ClasslibWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) return DefWindowProcW(hWnd, message, wParam, lParam);
    // Messages nest: a handler that sends another message enters here again. Saving and restoring
    // lets Default() in the outer handler still see its own message.
    const CurrentMessage saved = t_current;
    t_current = {message, wParam, lParam};
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_current = saved;
    // The window is gone after this message: the object lets go of it, and may then end
    // its own life.
    if (message == WM_NCDESTROY && wnd->m_hWnd == hWnd) {
        wnd->Detach();
        // An override may delete the object, so nothing may use wnd after this call.
        wnd->PostNcDestroy();
    }
    return result;
}

// BeginPaint and EndPaint must come in pairs, which the object's scope ensures. The handle is
// copied so that both calls name the same window.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() { EndPaint(m_hWnd, &m_ps); }
