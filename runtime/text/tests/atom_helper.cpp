// Holds a global atom for a test: text_atom_helper ATOM READY_EVENT DONE_EVENT adds the atom,
// signals READY_EVENT, waits for DONE_EVENT, then deletes the atom.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const ATOM atom = GlobalAddAtomA(argv[1]);
    if (atom == 0) return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == nullptr || done == nullptr) {
        GlobalDeleteAtom(atom);
        return 4;
    }
    SetEvent(ready);
    WaitForSingleObject(done, 60000);
    GlobalDeleteAtom(atom);
    CloseHandle(ready);
    CloseHandle(done);
    return 0;
}
