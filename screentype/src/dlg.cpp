/*
 * Shows the screen-type choice and turns the user's answer back into plain numbers. The caller
 * fills the m_dw members before DoModal, OnInitDialog copies them to the controls, and OnOK reads
 * the controls back once the host is found not to be running. Cancelling leaves the choice members
 * as they were. The dialog stores nothing itself: its caller reads the members after DoModal
 * returns.
 */
#include "dlg.h"

#include <commctrl.h>
#include <htmlhelp.h>

#include "host.h"
#include "resource.h"
#include "texts.h"

BEGIN_MESSAGE_MAP(CPelmBCDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_ORIGINAL_TYPE, &CPelmBCDlg::OnOriginalType)
    ON_BN_CLICKED(IDC_CLASSIC_TYPE, &CPelmBCDlg::OnClassicType)
    ON_BN_CLICKED(IDOK, &CPelmBCDlg::OnOK)
    ON_NOTIFY(NM_CLICK, IDC_HELP_LINK, &CPelmBCDlg::OnLinkClick)
    ON_NOTIFY(NM_RETURN, IDC_HELP_LINK, &CPelmBCDlg::OnLinkClick)
    ON_WM_HELPINFO()
END_MESSAGE_MAP()

namespace {
// LR_SHARED leaves the icon's lifetime to the system, so the dialog must not destroy it.
HICON LoadToolIcon(int size) {
    return static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size,
                                         size, LR_SHARED | LR_VGACOLOR));
}
}  // namespace

CPelmBCDlg::CPelmBCDlg(CWnd* pParent)
    : CDialog(IDD_PELM28BC_DIALOG, pParent),
      m_hIcon(LoadToolIcon(32)),
      m_hSmallIcon(LoadToolIcon(16)),
      m_dwLaunch(0),
      m_dwOriginalType(0),
      m_dwClassicMenu(0),
      m_dwHelpShown(0) {}

// Only ties the members to their controls. The values are moved by hand in OnInitDialog and OnOK,
// so a new control needs a line here and its transfer there.
void CPelmBCDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EYECATCH, m_eyeCatch);
    DDX_Control(pDX, IDC_ORIGINAL_TYPE, m_originalType);
    DDX_Control(pDX, IDC_CLASSIC_MENU, m_classicMenu);
    DDX_Control(pDX, IDC_CLASSIC_TYPE, m_classicType);
    DDX_Control(pDX, IDC_LAUNCH, m_launch);
    DDX_Control(pDX, IDOK, m_ok);
    DDX_Control(pDX, IDCANCEL, m_cancel);
    DDX_Control(pDX, IDC_HELP_LINK, m_helpLink);
    DDX_Control(pDX, IDC_NEW_SCREEN_NOTE, m_newScreenNote);
}

BOOL CPelmBCDlg::OnInitDialog() {
    // Has to come first: it runs DoDataExchange, and until then the control members used below
    // have no window.
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hSmallIcon, FALSE);

    SetWindowText(pelmbc::kCaption);
    m_newScreenNote.SetWindowText(pelmbc::kNewScreenNote);
    m_launch.SetWindowText(pelmbc::kLaunchAfterSwitch);

    // CEyeCatch draws nothing while its bitmap id is 0, so both ids are set before the first
    // paint.
    m_eyeCatch.m_nBitmapId = IDB_EYECATCH;
    m_eyeCatch.m_nMaskId = IDB_EYECATCH_MASK;

    m_classicMenu.SetCheck(m_dwClassicMenu ? BST_CHECKED : BST_UNCHECKED);
    if (m_dwOriginalType) {
        m_originalType.SetCheck(BST_CHECKED);
        m_classicType.SetCheck(BST_UNCHECKED);
    } else {
        m_classicType.SetCheck(BST_CHECKED);
        m_originalType.SetCheck(BST_UNCHECKED);
        // The box keeps its check mark while disabled, so the stored menu choice stays visible.
        m_classicMenu.EnableWindow(FALSE);
    }
    m_launch.SetCheck(m_dwLaunch ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CPelmBCDlg::OnPaint() {
    // Only a minimised dialog draws its own icon; otherwise the base class paints.
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // The added 1 rounds an odd remainder up: a client width of 37 with a 32-pixel icon gives (37
    // - 32 + 1) / 2 = 3.
    const int x = (rect.right - rect.left - cx + 1) / 2;
    const int y = (rect.bottom - rect.top - cy + 1) / 2;
    DrawIcon(dc.m_hDC, x, y, m_hSmallIcon);
}

HCURSOR CPelmBCDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hSmallIcon); }

void CPelmBCDlg::OnOriginalType() { m_classicMenu.EnableWindow(TRUE); }

void CPelmBCDlg::OnClassicType() { m_classicMenu.EnableWindow(FALSE); }

void CPelmBCDlg::OnLinkClick(NMHDR*, LRESULT* pResult) {
    pelmbc::ShowHelp(*this);
    *pResult = 0;
}

BOOL CPelmBCDlg::OnHelpInfo(HELPINFO*) {
    pelmbc::ShowHelp(*this);
    return TRUE;
}

void CPelmBCDlg::OnOK() {
    // Returning without the base call keeps the dialog open and the members untouched, so the user
    // can close the host and press OK again.
    if (pelmbc::IsHostRunning()) {
        MessageBox(pelmbc::kHostRunning, pelmbc::kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // The controls are read before CDialog::OnOK ends the dialog. This value also decides the next
    // line: with the classic type and a menu value of 1 read at start, the pair 0 and 1 is stored
    // as 0x10.
    m_dwOriginalType = m_originalType.GetCheck() == BST_CHECKED;
    // With the classic type chosen the classic-menu box is not in effect: the value read at
    // start is written back unchanged.
    if (m_dwOriginalType) m_dwClassicMenu = m_classicMenu.GetCheck() == BST_CHECKED;
    m_dwLaunch = m_launch.GetCheck() == BST_CHECKED;
    CDialog::OnOK();
}

namespace pelmbc {

// The flag is set only once the help file was found and HtmlHelpW was called; the result of that
// call is not looked at. RunDialog reads the flag after the dialog closes.
void ShowHelp(CPelmBCDlg& dlg) {
    wchar_t path[kPathChars];
    if (!BuildInstallPath(L"PELM28BC.CHM", path) || !IsExistingFile(path)) return;
    HtmlHelpW(dlg.m_hWnd, path, HH_DISPLAY_TOC, 0);
    dlg.m_dwHelpShown = 1;
}

}  // namespace pelmbc
