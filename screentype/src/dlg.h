// The screen-type dialog: shows the choice read at start and edits a copy of it.
#pragma once

#include "classlib/classlib.h"
#include "eyecatch.h"

class CPelmBCDlg : public CDialog {
public:
    explicit CPelmBCDlg(CWnd* pParent = nullptr);

    CEyeCatch m_eyeCatch;       // 1000
    CButton m_originalType;     // 1002
    CButton m_classicMenu;      // 1004
    CButton m_classicType;      // 1005
    CButton m_launch;           // 1007
    CButton m_ok;               // IDOK
    CButton m_cancel;           // IDCANCEL
    CLinkCtrl m_helpLink;       // 1006
    CStatic m_newScreenNote;    // 1003
    CStatic m_unbound;          // bound to no control
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;

    DWORD m_dwLaunch;          // start the host after switching
    DWORD m_dwOriginalType;    // the original type is chosen
    DWORD m_dwClassicMenu;     // classic menu with the original type
    DWORD m_dwHelpShown;       // the help file was opened while the dialog was up

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnOriginalType();
    void OnClassicType();
    void OnLinkClick(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()
};

namespace pelmbc {
// Opens the tool's help file from the install folder, owned by the dialog, and notes in the
// dialog that it was shown. Nothing happens when the folder or the file is missing.
void ShowHelp(CPelmBCDlg& dlg);
}
