// The library's application object and its one export.
#include "classlib/classlib.h"
#include "setupcheck.h"

class CSetupLibPelm : public CWinApp {
public:
    CSetupLibPelm() : CWinApp(nullptr) {}
    BOOL InitInstance() override {
        CWinApp::InitInstance();
        return TRUE;
    }

    DECLARE_MESSAGE_MAP()
};

// The library handles no commands of its own.
BEGIN_MESSAGE_MAP(CSetupLibPelm, CWinApp)
END_MESSAGE_MAP()

CSetupLibPelm theApp;

// Exported by ordinal 10 only (PELM26.def). The setup program passes its installer UI level
// and the window that owns our warnings; it goes on when we answer 6.
extern "C" int WINAPI CheckInstallConditions(UINT uiLevel, HWND parent) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return pelm26::CheckConditions(uiLevel, parent);
}
