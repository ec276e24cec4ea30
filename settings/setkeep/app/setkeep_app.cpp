// setkeep.exe: carries a user's settings from the newest older host version into 28.0.
//   setkeep /s   back them up into the backup folder
//   setkeep /r   write the backed-up settings into the 28.0 keys (backing up first when there is
//                no backup INI yet)
// Anything else does nothing. The program has no window and reports nothing: it runs its steps
// inside the class library's start-up and ends with exit code 0.
#include <cstring>

#include "classlib/classlib.h"
#include "file_handle.h"
#include "setkeep/steps.h"
#include "work_key.h"

namespace {

DWORD (*const kBackupSteps[])() = {BackupRegistrySettings, BackupMemoraSettings, BackupSystemFiles,
                                   BackupEnvFile};
DWORD (*const kRestoreSteps[])() = {RestoreRegistrySettings, RestoreMemoraSettings};

template <size_t N>
void RunSteps(DWORD (*const (&steps)[N])()) {
    // One step's failure never stops the next; their statuses are not looked at.
    for (auto step : steps) RunStep(step);
}

}  // namespace

class CSettingsBackupApp : public CWinApp {
public:
    CSettingsBackupApp() : CWinApp(nullptr) {}
    ~CSettingsBackupApp() override = default;

    BOOL InitInstance() override {
        // The switch must match as a whole and byte for byte: "/S" and "/s " do nothing.
        if (std::strcmp(m_lpCmdLine, "/s") == 0) {
            RunSteps(kBackupSteps);
        } else if (std::strcmp(m_lpCmdLine, "/r") == 0) {
            if (FileAttributesOf(BackupIniPath()) == INVALID_FILE_ATTRIBUTES) RunSteps(kBackupSteps);
            RunSteps(kRestoreSteps);
        }
        // FALSE: the class library ends the program with exit code 0, without a message loop.
        return FALSE;
    }
};

CSettingsBackupApp theApp;
