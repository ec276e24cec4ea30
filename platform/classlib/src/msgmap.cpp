/*
 * Finds handlers in the message maps and runs those for commands. The search goes from the most
 * derived class towards the base and ends after CCmdTarget's empty map.
 */
#include "classlib/wnd.h"

namespace classlib {

// The first match wins, so a derived class hides its base's entry. Code and ID range count only
// for WM_COMMAND and WM_NOTIFY: a range of 100 to 109 takes ID 105.
const MessageMapEntry* FindEntry(const MessageMap* map, UINT message, UINT code, UINT id) {
    const bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
    for (; map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->sig != HandlerSig::end; ++e) {
            if (e->message != message) continue;
            if (!keyed || (e->code == code && id >= e->firstId && id <= e->lastId)) return e;
        }
    }
    return nullptr;
}

}  // namespace classlib

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, 0, HandlerSig::end, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const MessageMapEntry* e = classlib::FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    // An entry with another signature is refused, because the cast below would call it with the
    // wrong type.
    if (!e || e->sig != HandlerSig::command) return FALSE;
    (this->*classlib::HandlerOf<void()>::To(e->handler))();
    return TRUE;
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

void CWinApp::OnHelp() {
    HWND hWnd = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (!hWnd) return;
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = GetDlgCtrlID(hWnd);
    info.hItemHandle = hWnd;
    GetCursorPos(&info.MousePos);
    SendMessageW(hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}
