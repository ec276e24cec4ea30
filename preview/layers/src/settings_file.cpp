// The settings-file accessor: source paths by kind, the temporary copy through which every
// settings file is opened, sub-storages.
#include "preview/settings_file.h"

#include <cstdio>
#include <cwchar>

#include "nvmisc32/nvmisc32.h"

namespace preview {

namespace {

constexpr size_t kPathField = kPathUnits + 1;  // units with the terminator

// Appends a text to a fixed path field; false (the field unchanged) when it does not fit.
bool AppendPath(wchar_t (&field)[kPathField], const wchar_t* text) {
    const size_t used = std::wcslen(field);
    const size_t add = std::wcslen(text);
    if (used + add > kPathUnits) return false;
    std::wmemcpy(field + used, text, add + 1);
    return true;
}

// A narrow path of the system code page into a fixed field; false when it does not convert or fit.
bool WidePath(wchar_t (&field)[kPathField], const char* narrow) {
    field[0] = L'\0';
    return NvMiscNarrowToWide(narrow, -1, field, static_cast<int>(kPathField), 0) > 0;
}

bool TempFolder(wchar_t (&out)[kPathField]) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(kPathField), out);
    return n > 0 && n < kPathField;
}

// The source path of a kind: S_OK, 1 for a kind without a path, E_FAIL when it cannot be built.
HRESULT BuildSourcePath(EnvStorageFile* file, int32_t mode, int kind) {
    file->sourcePath[0] = L'\0';
    FolderDllBinder binder;
    char folder[kPathUnits];
    switch (kind) {
    case kUserSettingsFile:
        binder.UserFolder(GetProductKeyName(), folder, 3);
        // Without a folder the bare file name would name a file of the current folder.
        if (!folder[0] || !WidePath(file->sourcePath, folder)) return E_FAIL;
        return AppendPath(file->sourcePath, GetEnvFileName()) ? S_OK : E_FAIL;
    case kInitialTable: {
        int count = 0;
        if (ReadSetupInstallFolder(file->sourcePath, &count) == 0) return S_OK;
        return AppendPath(file->sourcePath, L"\\") && AppendPath(file->sourcePath, GetInitTableFileName()) ? S_OK
                                                                                                         : E_FAIL;
    }
    case kSuspendFile: {
        binder.UserFolder("Pelm", folder, 3);
        if (!folder[0]) return 1;
        char suspend[kPathUnits];
        if (std::snprintf(suspend, sizeof suspend, "%sSuspend\\", folder) >= static_cast<int>(sizeof suspend))
            return E_FAIL;
        if (mode != 1) NvMiscCreateFolderPath(suspend);
        if (!WidePath(file->sourcePath, suspend)) return E_FAIL;
        return AppendPath(file->sourcePath, L"PELMSP.ENV") ? S_OK : E_FAIL;
    }
    case kNewestBackupFile:
        if (!FindNewestBackupEnv(&binder, folder)) return 1;
        return WidePath(file->sourcePath, folder) ? S_OK : E_FAIL;
    default: return 1;
    }
}

}  // namespace

HRESULT OpenSettingsFile(EnvStorageFile* file, int32_t mode, int kind) {
    // One opening serves the whole batch: the documents built earlier hold sub-storages of it.
    if (file->root) return S_OK;
    file->mode = mode;
    const HRESULT built = BuildSourcePath(file, mode, kind);
    if (built != S_OK) return built;
    if (!file->sourcePath[0]) return S_OK;  // the initial table without an install folder
    return mode == 1 ? OpenSettingsReadOnly(file) : OpenSettingsReadWrite(file);
}

HRESULT OpenSettingsReadOnly(EnvStorageFile* file) {
    const HRESULT copied = MakeTempCopy(file);
    if (FAILED(copied)) return copied;
    return StgOpenStorage(file->tempPath, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &file->root);
}

HRESULT OpenSettingsReadWrite(EnvStorageFile* file) {
    const HRESULT copied = MakeTempCopy(file);
    if (FAILED(copied)) return copied;
    const HRESULT hr =
        StgOpenStorage(file->tempPath, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &file->root);
    if (hr == S_OK || hr == STG_E_PATHNOTFOUND || hr == STG_E_LOCKVIOLATION) return hr;
    file->root = nullptr;
    return StgCreateDocfile(file->tempPath, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &file->root);
}

HRESULT MakeTempCopy(EnvStorageFile* file) {
    DeleteTempCopy(file);
    wchar_t folder[kPathField];
    wchar_t temp[MAX_PATH];
    if (!TempFolder(folder) || std::wcslen(folder) > MAX_PATH - 14) return E_FAIL;
    if (!GetTempFileNameW(folder, L"vsk", 0, temp)) return HRESULT_FROM_WIN32(GetLastError());
    if (IsPlainFile(file->sourcePath) && !CopyFileW(file->sourcePath, temp, FALSE)) {
        // A source that exists but cannot be read must not look like an empty settings file.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        DeleteFileW(temp);
        return FAILED(hr) ? hr : E_FAIL;
    }
    std::wcscpy(file->tempPath, temp);
    return S_OK;
}

void DeleteTempCopy(EnvStorageFile* file) {
    if (file->tempPath[0] && IsPlainFile(file->tempPath) && IsInTempFolder(file->tempPath))
        DeleteFileW(file->tempPath);
    file->tempPath[0] = L'\0';
}

void ReleaseSettingsFile(EnvStorageFile* file) {
    if (file->root) {
        file->root->Release();
        file->root = nullptr;
    }
    DeleteTempCopy(file);
}

HRESULT OpenSubStorage(EnvStorageFile* file, const wchar_t* name, IStorage** out, bool writable) {
    *out = nullptr;
    if (!file->root) return STG_E_FILENOTFOUND;
    return file->root->OpenStorage(name, nullptr, (writable ? STGM_READWRITE : STGM_READ) | STGM_SHARE_EXCLUSIVE,
                                   nullptr, 0, out);
}

HRESULT OpenOrCreateSubStorage(EnvStorageFile* file, const wchar_t* name, IStorage** out) {
    const HRESULT hr = OpenSubStorage(file, name, out, true);
    if (hr != STG_E_FILENOTFOUND || !file->root) return hr;
    return file->root->CreateStorage(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, out);
}

bool IsPlainFile(const wchar_t* path) {
    if (!path || !path[0]) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsInTempFolder(const wchar_t* path) {
    wchar_t folder[kPathField];
    if (!path || !TempFolder(folder)) return false;
    return _wcsnicmp(path, folder, std::wcslen(folder)) == 0;
}

}  // namespace preview
