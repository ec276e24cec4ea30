// Tree copy, tree delete and tree files of the registry layer against the platform's own
// functions, on one tree of 2,000 keys and 20,000 values (and one of half that size, to see
// that the cost grows linearly). Prints the time of each side and the ratio ours / platform.
#include "bench/bench_common.h"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "registry/raw_key.h"
#include "registry/tree_file.h"

namespace {

// Builds a registry tree of known size and times four jobs on it: copy, delete, save to a file,
// and save followed by load. Measure creates the Source key once per size and reuses one Target
// key and two temporary files for the jobs, so each job's untimed preparation has to clear what
// the previous run left. The best times go into a Result, and main divides those of the larger
// tree by those of the smaller to show growth.
const wchar_t kRoot[] = L"Software\\PelmBench\\Registry";

// RegCreateKeyExW opens a key that already exists, so the same helper makes a new Target and later
// reopens the filled one for counting.
UniqueKey Create(HKEY parent, const std::wstring& sub) {
    UniqueKey key;
    if (RegCreateKeyExW(parent, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        key.release();
    return key;
}

// RegDeleteTreeW with a subkey name normally removes that key along with its contents, and the
// second call then finds nothing. Errors are ignored, so clearing a key that does not exist yet is
// fine.
void Remove(HKEY parent, const wchar_t* sub) { RegDeleteTreeW(parent, sub); RegDeleteKeyW(parent, sub); }

// keys keys in a tree of fan-out 12, ten values each: texts, numbers and binary data.
void BuildTree(HKEY key, int& left, int depth) {
    static const BYTE blob[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Values 0, 3, 6 and 9 are texts, 1, 4 and 7 numbers, and 2, 5 and 8 binary, so each key holds
    // four, three and three of them.
    for (int v = 0; v < 10; ++v) {
        std::wstring name = L"Value" + std::to_wstring(v);
        if (v % 3 == 0) {
            std::wstring text = L"Setting text " + std::to_wstring(left * 10 + v);
            // The size is in bytes and includes the terminator: "Setting text 70" has 15
            // characters and is stored as 32 bytes.
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           DWORD((text.size() + 1) * 2));
        } else if (v % 3 == 1) {
            DWORD number = DWORD(left * 10 + v);
            RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
        } else {
            RegSetValueExW(key, name.c_str(), 0, REG_BINARY, blob, sizeof blob);
        }
    }
    // left is one budget shared by reference through the whole recursion, so the tree fills depth
    // first and stops when the budget is spent. Children are made down to depth 4.
    for (int i = 0; i < 12 && left > 0 && depth < 4; ++i) {
        --left;
        UniqueKey child = Create(key, L"Key" + std::to_wstring(i));
        BuildTree(child.get(), left, depth + 1);
    }
}

// Spreads the keys breadth first enough that the tree holds exactly `keys` keys below the top.
void BuildSource(HKEY root, int keys) {
    Remove(root, L"Source");
    UniqueKey source = Create(root, L"Source");
    int left = keys;
    // Each top key costs one key and hands up to 150 more to its subtree. For 1,000 keys, six tops
    // take 151 each (906) and a seventh takes the remaining 94; 2,000 keys need 14 tops. Source
    // itself gets no values, so the total is ten values per counted key.
    for (int i = 0; left > 0; ++i) {
        --left;
        UniqueKey top = Create(source.get(), L"Top" + std::to_wstring(i));
        int share = std::min(left, 150);
        left -= share;
        BuildTree(top.get(), share, 1);
        left += share;  // what the subtree did not use stays for the next top key
    }
}

struct Counts {
    DWORD keys = 0, values = 0;
};

// Adds the values of key itself but counts only the keys below it, so Source and Target are not
// included in their own totals. A child that cannot be opened still counts as a key, without its
// contents.
void Count(HKEY key, Counts& counts) {
    DWORD subkeys = 0, values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    counts.values += values;
    for (DWORD i = 0; i < subkeys; ++i) {
        wchar_t name[256];
        // Reset on each pass because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        ++counts.keys;
        UniqueKey child;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            Count(child.get(), counts);
        else
            child.release();
    }
}

// The best of a few runs: prepare is not timed, run is.
double Time(const std::function<void()>& prepare, const std::function<bool()>& run, bool& ok) {
    double best = 1e30;
    ok = true;
    for (int i = 0; i < 3; ++i) {
        prepare();
        double start = BenchNow();
        // run() stands first so that it is still executed after an earlier failure; with the
        // operands swapped, the short circuit would skip it and time nothing.
        ok = run() && ok;
        best = std::min(best, BenchNow() - start);
    }
    return best;
}

void Report(const char* what, double ours, double peer, bool ok) {
    PrintBenchRatio(what, "platform", peer * 1e3, ours * 1e3, "ms", ok ? nullptr : "a call failed");
}

bool EnablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges reports success even when the token lacks the privilege, so
    // GetLastError has to be checked as well.
    bool ok = LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

// In each pair, index 0 is the registry layer and index 1 the platform, both in seconds.
struct Result {
    double copy[2], remove[2], save[2], files[2];
};

Result Measure(HKEY root, int keys, std::wstring& notes) {
    Result r{};
    BuildSource(root, keys);
    UniqueKey source = Create(root, L"Source");
    Counts counts;
    Count(source.get(), counts);
    std::printf("-- tree of %lu keys and %lu values\n", counts.keys, counts.values);

    bool ok = false, peerOk = false;
    auto clearTarget = [&] { Remove(root, L"Target"); };
    // Creating Target is inside the timed part on both sides, so it weighs equally on each.
    r.copy[0] = Time(clearTarget, [&] {
        UniqueKey target = Create(root, L"Target");
        return CopyRegTree(source.get(), target.get()) == S_OK;
    }, ok);
    r.copy[1] = Time(clearTarget, [&] {
        UniqueKey target = Create(root, L"Target");
        return RegCopyTreeA(source.get(), nullptr, target.get()) == ERROR_SUCCESS;
    }, peerOk);
    Report("CopyRegTree vs RegCopyTreeA", r.copy[0], r.copy[1], ok && peerOk);

    // A delete uses up its tree, so a new copy is made before each run, outside the timing.
    auto makeCopy = [&] {
        Remove(root, L"Target");
        UniqueKey target = Create(root, L"Target");
        CopyRegTree(source.get(), target.get());
    };
    r.remove[0] = Time(makeCopy, [&] { return DeleteRegTree(root, "Target") == S_OK; }, ok);
    r.remove[1] = Time(makeCopy, [&] { return RegDeleteTreeA(root, "Target") == ERROR_SUCCESS; },
                       peerOk);
    Report("DeleteRegTree vs RegDeleteTreeA", r.remove[0], r.remove[1], ok && peerOk);

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring ourFile = std::wstring(folder) + L"pelm-bench-tree.dat";
    char narrowFolder[MAX_PATH];
    GetTempPathA(MAX_PATH, narrowFolder);
    const std::string peerFile = std::string(narrowFolder) + "pelm-bench-hive.dat";

    // No preparation is needed here, since CREATE_ALWAYS empties an existing file.
    r.save[0] = Time([] {}, [&] {
        HANDLE file = CreateFileW(ourFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        bool done = SaveRegTree(file, source.get(), nullptr) == S_OK;
        CloseHandle(file);
        return done;
    }, ok);
    // RegSaveKeyA fails if the file already exists, so the previous one is deleted first.
    r.save[1] = Time([&] { DeleteFileA(peerFile.c_str()); }, [&] {
        return RegSaveKeyA(source.get(), peerFile.c_str(), nullptr) == ERROR_SUCCESS;
    }, peerOk);
    Report("SaveRegTree vs RegSaveKeyA", r.save[0], r.save[1], ok && peerOk);

    r.files[0] = Time(clearTarget, [&] {
        HANDLE file = CreateFileW(ourFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool done = SaveRegTree(file, source.get(), nullptr) == S_OK;
        // The same handle is used for writing and then reading, so the position has to return to
        // the start before the load.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        UniqueKey target = Create(root, L"Target");
        done = LoadRegTree(file, target.get()) == S_OK && done;
        CloseHandle(file);
        return done;
    }, ok);
    // clearTarget runs before a run and not after it, so Target still holds what the last run
    // loaded. Comparing its counts with those of Source catches a load that reported success but
    // lost keys or values.
    Counts loaded;
    {
        UniqueKey target = Create(root, L"Target");
        Count(target.get(), loaded);
    }
    if (loaded.keys != counts.keys || loaded.values != counts.values) ok = false;

    r.files[1] = Time([&] {
        clearTarget();
        DeleteFileA(peerFile.c_str());
    }, [&] {
        if (RegSaveKeyA(source.get(), peerFile.c_str(), nullptr) != ERROR_SUCCESS) return false;
        UniqueKey target = Create(root, L"Target");
        return RegRestoreKeyA(target.get(), peerFile.c_str(), 0) == ERROR_SUCCESS;
    }, peerOk);
    Counts restored;
    {
        UniqueKey target = Create(root, L"Target");
        Count(target.get(), restored);
    }
    Report("SaveRegTree+LoadRegTree vs RegSaveKeyA+RegRestoreKeyA", r.files[0], r.files[1],
           ok && peerOk);
    // Calls that succeed can still leave an incomplete tree, so the counts are tested too.
    if (!peerOk || restored.keys != counts.keys || restored.values != counts.values) {
        wchar_t note[200];
        swprintf(note, 200,
                 L"RegSaveKeyA+RegRestoreKeyA not usable here (%ls; restored %lu keys, %lu values):"
                 L" that ratio compares with a peer that did not do the work\n",
                 peerOk ? L"calls succeeded" : L"a call failed", restored.keys, restored.values);
        notes = note;
    }
    DeleteFileW(ourFile.c_str());
    DeleteFileA(peerFile.c_str());
    clearTarget();
    return r;
}

}  // namespace

int main() {
    // Saving a key needs the backup privilege and restoring one the restore privilege. Without
    // them the run goes on, and the platform's file figures are reported as failed.
    bool privileges = EnablePrivilege(L"SeBackupPrivilege") && EnablePrivilege(L"SeRestorePrivilege");
    if (!privileges) std::printf("note: backup and restore privileges could not be enabled\n");
    UniqueKey root = Create(HKEY_CURRENT_USER, kRoot);
    std::wstring notesHalf, notesFull;
    Result half = Measure(root.get(), 1000, notesHalf);
    Result full = Measure(root.get(), 2000, notesFull);
    if (!notesFull.empty()) std::printf("note: %ls", notesFull.c_str());

    std::printf("-- growth from 1,000 to 2,000 keys (2.00 is linear)\n");
    const char* names[] = {"CopyRegTree", "DeleteRegTree", "SaveRegTree",
                           "SaveRegTree+LoadRegTree"};
    const double* halves[] = {half.copy, half.remove, half.save, half.files};
    const double* fulls[] = {full.copy, full.remove, full.save, full.files};
    // A job that takes 3.0 ms on the half tree and 6.3 ms on the full one prints x2.10.
    for (int i = 0; i < 4; ++i)
        std::printf("%-26s ours x%.2f  platform x%.2f\n", names[i], fulls[i][0] / halves[i][0],
                    fulls[i][1] / halves[i][1]);
    root.reset();
    Remove(HKEY_CURRENT_USER, kRoot);
    return 0;
}
