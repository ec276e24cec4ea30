// setkeep "/s" then "/r" on a large profile (2,000 keys, 20,000 values below the listed subkeys
// of version 27), against the platform's own "reg export" and "reg import" of the same subtree.
// Prints the times, their ratio and setkeep's peak memory. Leaves the profile as it found it:
// the keys and folders it makes are removed at the end.
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include "bench/bench_common.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Fills the version 27 branch of the registry with generated values, then times child processes on
// it: setkeep with /s and /r, and reg.exe with export and import. Each round first removes the
// backup files and the version 28 branch, so that /r has to produce its result anew. After the
// last round the version 28 branch is checked, the best times and memory peaks are printed, and
// the generated data is removed.
constexpr int kRuns = 3;
constexpr int kKeysPerSubkey = 100;  // 20 listed subkeys x 100 = 2,000 keys
constexpr int kValuesPerKey = 10;    // 20,000 values

// The totals printed by main follow the length of this list, but the "20 listed subkeys" in its
// message is fixed text. The last entry is also the key that main inspects after the restore.
const wchar_t* const kListed[] = {
    L"BC", L"USER\\NewType", L"USER\\System\\Pane", L"USER\\System\\Document",
    L"USER\\System\\General\\Operation", L"USER\\System\\General\\JumpPalette",
    L"USER\\Dialog2\\100", L"USER\\Dialog2\\101", L"USER\\Dialog2\\102", L"USER\\Dialog2\\103",
    L"USER\\Dialog2\\104", L"USER\\Dialog2\\370", L"USER\\Dialog2\\140", L"USER\\Dialog2\\141",
    L"USER\\Dialog2\\142", L"USER\\Dialog2\\243", L"USER\\Dialog2\\298", L"USER\\Dialog2\\299",
    L"USER\\Dialog2\\308", L"USER\\Dialog2\\554"};

const wchar_t kVersion27[] = L"Software\\Norvane\\Pelm\\27.0";
const wchar_t kVersion28[] = L"Software\\Norvane\\Pelm\\28.0";

// A process that cannot be started returns these defaults, so ok stays false unless an exit code
// of 0 was read.
struct RunResult {
    double ms = 0;
    SIZE_T peakBytes = 0;    // working set
    SIZE_T peakPrivate = 0;  // committed private memory
    bool ok = false;
};

RunResult Run(const std::wstring& exe, const std::wstring& args) {
    // Quoting the program keeps a path with spaces as one argument. The string is a local copy
    // because CreateProcessW may write into the command line it is given.
    std::wstring line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    const double start = BenchNow();
    RunResult r;
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return r;
    // The platform may forget a process's counters once it has ended: sample them while it runs.
    while (WaitForSingleObject(pi.hProcess, 2) == WAIT_TIMEOUT) {
        // The 2 ms wait is also the sampling interval. It returns as soon as the process ends, so
        // the time is not rounded up to 2 ms, but a process that ends within the first wait leaves
        // no sample and its peaks stay 0.
        PROCESS_MEMORY_COUNTERS pmc{};
        pmc.cb = sizeof pmc;
        if (GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc))
        {
            // The current figure is taken along with the reported peak, so a system that fills in
            // only one of them still gives a result.
            r.peakBytes = std::max({r.peakBytes, pmc.PeakWorkingSetSize, pmc.WorkingSetSize});
            r.peakPrivate = std::max({r.peakPrivate, pmc.PeakPagefileUsage, pmc.PagefileUsage});
        }
    }
    const double end = BenchNow();
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.ms = (end - start) * 1000.0;
    r.ok = code == 0;
    return r;
}

void SeedProfile() {
    for (const wchar_t* listed : kListed) {
        for (int k = 0; k < kKeysPerSubkey; ++k) {
            std::wstring path = std::wstring(kVersion27) + L"\\" + listed + L"\\Item" + std::to_wstring(k);
            HKEY key;
            // Missing parent keys are created along the way, so the listed subkeys need no step of
            // their own.
            if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                continue;
            for (int v = 0; v < kValuesPerKey; ++v) {
                std::wstring name = L"Value" + std::to_wstring(v);
                switch (v % 3) {
                case 0: {
                    // Ties the value to its place: key 12, value 3 stores 1203.
                    DWORD d = DWORD(k * 100 + v);
                    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4);
                    break;
                }
                case 1: {
                    std::wstring text = L"setting text number " + std::to_wstring(k * 100 + v);
                    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   DWORD((text.size() + 1) * 2));
                    break;
                }
                default: {
                    BYTE data[64];
                    // The cast keeps the low eight bits: i = 63, k = 99 and v = 8 give 548, stored
                    // as 36.
                    for (int i = 0; i < 64; ++i) data[i] = BYTE(i * 7 + k + v);
                    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, sizeof data);
                    break;
                }
                }
            }
            RegCloseKey(key);
        }
    }
}

std::wstring BackupFolder() {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Norvane\\Pelm\\Backup";
}

void RemoveBackup() {
    const std::wstring folder = BackupFolder();
    for (const wchar_t* name : {L"PELM27.DAT", L"PELM28.INI"}) DeleteFileW((folder + L"\\" + name).c_str());
    // RemoveDirectoryW removes only an empty folder, so the two files go first, and a folder that
    // holds anything else stays.
    RemoveDirectoryW(folder.c_str());
}

std::wstring SetkeepPath() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // The first cut drops the program's own file name and the next two climb to the build folder,
    // so moving this benchmark in the build tree means changing the number of cuts.
    path = path.substr(0, path.find_last_of(L'\\'));  // build\bench\setkeep
    path = path.substr(0, path.find_last_of(L'\\'));  // build\bench
    path = path.substr(0, path.find_last_of(L'\\'));  // build
    return path + L"\\settings\\setkeep.exe";
}

// Run passes the program as the application name, for which CreateProcessW does not search the
// path, so the full path is needed.
std::wstring RegExe() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\reg.exe";
}

}  // namespace

int main() {
    const std::wstring setkeep = SetkeepPath();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring regFile = std::wstring(temp) + L"bench_setkeep.reg";

    // Keys left under either version would add to the measured work or satisfy the final check, so
    // both branches are emptied before seeding.
    RegDeleteTreeW(HKEY_CURRENT_USER, kVersion27);
    RegDeleteTreeW(HKEY_CURRENT_USER, kVersion28);
    SeedProfile();

    double bestSetkeep = 1e300, bestReg = 1e300, bestS = 1e300, bestR = 1e300;
    SIZE_T peak = 0, peakPrivate = 0;
    // What the platform itself takes for a run that does nothing.
    const RunResult idle = Run(setkeep, L"");
    bool ok = true;
    for (int run = 0; run < kRuns; ++run) {
        RemoveBackup();
        RegDeleteTreeW(HKEY_CURRENT_USER, kVersion28);
        RunResult s = Run(setkeep, L"/s");
        RunResult r = Run(setkeep, L"/r");
        ok = ok && s.ok && r.ok;
        // This is the best sum of one round, not the sum of the best parts. Rounds of 40 + 60 and
        // 50 + 45 ms give 95 here, while bestS and bestR show 40 and 45.
        bestSetkeep = std::min(bestSetkeep, s.ms + r.ms);
        bestS = std::min(bestS, s.ms);
        bestR = std::min(bestR, r.ms);
        peak = std::max({peak, s.peakBytes, r.peakBytes});
        peakPrivate = std::max({peakPrivate, s.peakPrivate, r.peakPrivate});

        DeleteFileW(regFile.c_str());
        RunResult e = Run(RegExe(), L"export HKCU\\Software\\Norvane\\Pelm\\27.0 \"" + regFile + L"\" /y");
        // Writes the exported values back over the version 27 branch they came from, so the next
        // round finds the same content.
        RunResult i = Run(RegExe(), L"import \"" + regFile + L"\"");
        ok = ok && e.ok && i.ok;
        bestReg = std::min(bestReg, e.ms + i.ms);
    }
    // The restore must have brought the whole subtree over.
    DWORD subkeys = 0;
    HKEY key;
    // Looks at one listed subkey as a sample of the last round's restore. If the key is missing,
    // subkeys stays 0 and the comparison with 100 below fails.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kVersion28) + L"\\USER\\Dialog2\\554").c_str(), 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
    }
    ok = ok && subkeys == DWORD(kKeysPerSubkey);

    std::printf("profile: %d keys, %d values below the 20 listed subkeys of 27.0\n",
                int(std::size(kListed)) * kKeysPerSubkey, int(std::size(kListed)) * kKeysPerSubkey * kValuesPerKey);
    char runs[48];
    std::snprintf(runs, sizeof runs, "best of %d", kRuns);
    PrintBenchRatio("setkeep /s + /r vs reg export + reg import", "reg", bestReg, bestSetkeep, "ms", runs);
    std::printf("  of which /s %.1f ms, /r %.1f ms\n", bestS, bestR);
    constexpr double kMiB = 1024.0 * 1024.0;
    // Zero means that no sample was obtained in any round, so no figure is printed.
    if (peak) {
        std::printf("setkeep peak memory:       %8.2f MiB working set, %.2f MiB private (target under 16 MiB)\n",
                    double(peak) / kMiB, double(peakPrivate) / kMiB);
        std::printf("  a run doing nothing:     %8.2f MiB working set, %.2f MiB private\n",
                    double(idle.peakBytes) / kMiB, double(idle.peakPrivate) / kMiB);
    } else
        std::printf("setkeep peak memory:       not reported by the platform\n");
    if (!ok) std::printf("a run failed or the restore is incomplete\n");

    // Reached after failed runs as well, so the generated keys and files are removed before the
    // exit code reports the failure.
    RemoveBackup();
    DeleteFileW(regFile.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kVersion27);
    RegDeleteTreeW(HKEY_CURRENT_USER, kVersion28);
    return ok ? 0 : 1;
}
