/*
 * Runs the tool as a single modal dialog and then ends the program. InitInstance reads the stored
 * screen type, takes a named mutex without waiting, and either reports a running instance or hands
 * the values to RunDialog. The dialog edits copies of them, and the registry is written only after
 * it has closed. InitInstance returns FALSE on every path, so no main message loop starts.
 */
#include "app.h"

#include <commctrl.h>

#include <memory>

#include "dlg.h"
#include "host.h"
#include "resource.h"
#include "settings.h"
#include "texts.h"

namespace {

// One instance per logon session: the name has no global prefix, so it lives in the
// session's own namespace.
constexpr wchar_t kInstanceMutexName[] = L"Norvane.Pelmark28.PELM28BC.SingleInstance";

// Holds the instance mutex when Lock succeeded, and lets go of it at the end of the run.
class InstanceLock {
public:
    // A timeout of 0 makes a second instance fail at once instead of waiting for the first to end.
    explicit InstanceLock(CMutex& mutex) : m_mutex(mutex), m_held(mutex.Lock(0)) {}
    ~InstanceLock() {
        if (m_held) m_mutex.Unlock();
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return m_held; }

private:
    CMutex& m_mutex;
    bool m_held;
};

void RunDialog(CWinApp& app, DWORD originalType, DWORD classicMenu, int source) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The qualified name calls the base version directly; a virtual call would land in
    // CPelmBCApp::InitInstance again and recurse.
    app.CWinApp::InitInstance();

    CPelmBCDlg dlg;
    DWORD launch = 0;
    pelmbc::ReadLaunchAfterSwitch(&launch);
    dlg.m_dwOriginalType = originalType;
    dlg.m_dwClassicMenu = classicMenu;
    dlg.m_dwLaunch = launch;
    app.m_pMainWnd = &dlg;

    const INT_PTR result = dlg.DoModal();

    // Stands outside the IDOK branch, so help opened before a cancel is recorded too.
    if (dlg.m_dwHelpShown) pelmbc::MarkHelpShown();
    if (result == IDOK) {
        pelmbc::WriteScreenTypeSetting(dlg.m_dwOriginalType, dlg.m_dwClassicMenu);
        pelmbc::WriteLaunchAfterSwitch(dlg.m_dwLaunch);
        // A value that did not come from the user's key counts as a change even if the type is the
        // same: machine key 1 and OK with 1 marks it, user key 1 and OK with 1 does not.
        if (source != pelmbc::kUserKey || dlg.m_dwOriginalType != originalType) pelmbc::MarkBootTypeChanged();
        if (dlg.m_dwLaunch) pelmbc::LaunchHost();
    }
    // dlg is a local, so the application must not keep its address past this function.
    app.m_pMainWnd = nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPelmBCApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CPelmBCApp::InitInstance() {
    DWORD originalType = 1;
    DWORD classicMenu = 0;
    const int source = pelmbc::ReadScreenTypeSetting(&originalType, &classicMenu);

    std::unique_ptr<CMutex> mutex;
    try {
        mutex = std::make_unique<CMutex>(FALSE, kInstanceMutexName);
    } catch (CException* e) {
        // The exception arrives as a pointer and has to be released through its own Delete.
        e->Delete();
        return FALSE;
    }

    {
        InstanceLock lock(*mutex);
        if (!lock.held())
            MessageBoxW(nullptr, pelmbc::kAlreadyRunning, pelmbc::kCaption, MB_OK | MB_ICONWARNING);
        else
            RunDialog(*this, originalType, classicMenu, source);
    }
    return FALSE;
}
