// The work key "Software\Norvane\Pelm\Temp" of the user hive, where every backup and restore
// step assembles or unpacks its settings, and the two moves between it and a registry-tree file.
//
// The work key never outlives a step: it is deleted when a step starts (a run that died may
// have left one), before each version is tried (an empty try leaves its empty subkeys), and on
// every way out of a step, exceptions included (RunStep).
#pragma once

#include <windows.h>

#include "handles/owners.h"

inline constexpr char kWorkKeyPath[] = "Software\\Norvane\\Pelm\\Temp";
// The same key as the profile-key interface names it (below "SOFTWARE\Norvane").
inline constexpr char kWorkProfileSub[] = "Pelm\\Temp";

void DeleteWorkKey();
UniqueKey OpenWorkKey();  // created when missing, with write access

// Deletes the work key on entry and on every way out.
class WorkKeyScope {
public:
    WorkKeyScope() { DeleteWorkKey(); }
    ~WorkKeyScope() { DeleteWorkKey(); }
    WorkKeyScope(const WorkKeyScope&) = delete;
    WorkKeyScope& operator=(const WorkKeyScope&) = delete;
};

// Runs one step: whatever it throws ends that step only (status 1), and the work key goes.
DWORD RunStep(DWORD (*step)());

// Runs one part of a step (a fix-up, a migration) that may throw: true when it ran through.
template <typename F>
bool RunGuarded(F&& part) noexcept;

// Saves the work key as the registry-tree file at path (created, replacing an older one only
// when the new file is complete: a failed save leaves what path held). True when it is.
bool SaveWorkKeyToFile(const char* path);
// The same for any key (a null key writes the start of a record and fails).
bool SaveKeyToFile(HKEY key, const char* path);

// The work key saved as the file fileName of the backup folder, then deleted, and recorded in
// the backup INI as section's "Source" = version and "Hive" = fileName. Without a complete file
// the INI stays as it was. False when no file was written.
bool SaveWorkKeyAsBackup(const char* fileName, const char* section, const char* version);

// The backup folder's file named by the INI's section "Hive" (a bare file name, nothing else)
// loaded through the work key into target (see RestoreFileIntoKey); 1 when there is none.
HRESULT RestoreBackupOf(const char* section, const char* target);

// Loads the registry-tree file at path into the (fresh) work key and copies the result over
// target (a path in the user hive, created when missing). 1 when the file cannot be opened,
// else the status of the load or the copy.
HRESULT RestoreFileIntoKey(const char* path, const char* target);

#include "run_guarded.h"
