// Profile folder paths: the shell's special folder, the maker folder and a sub path.
#include "text/profile.h"

#include <shlobj.h>

#include <cstring>
#include <string>

#include "os_internal.h"
#include "path_buffer.h"
#include "codepage/cp932.h"
#include "text/os_folders.h"
#include "text/os_state.h"
#include "text/setup_folder.h"

using text_detail::PathBuffer;

namespace {

constexpr char kMakerFolder[] = "\\Norvane";
constexpr char kBetaMakerFolder[] = "\\Norvane.beta";
constexpr HRESULT kPathTooLong = static_cast<HRESULT>(0x800700CE);  // ERROR_FILENAME_EXCED_RANGE

// The beta answer: -1 until the first call without flag 4 asks for the atom.
int g_betaProfile = -1;

HRESULT Finish(PathBuffer& path, const char* out, int flags) {
    HRESULT status = S_OK;
    if (flags & kProfileCreateFolders) status = CreateDirectoryPath(out);
    if ((flags & kProfileEndWithSlash) && !path.EndWithSlash()) return kPathTooLong;
    return status;
}

}  // namespace

const char* ProfileSubfolderName(int flags) {
    if (flags & kProfileBeta) return kBetaMakerFolder;
    if (g_betaProfile < 0) {
        // The switch is set by another process: only the global atom table shows it.
        g_betaProfile = GlobalFindAtomA("NVBS") != 0 ? 1 : 0;
    }
    return g_betaProfile ? kBetaMakerFolder : kMakerFolder;
}

HRESULT ProfileFolderPath(int csidl, const char* sub, char* out, int flags) {
    PathBuffer path(out, MAX_PATH);
    wchar_t folder[MAX_PATH];
    const int create = (flags & kProfileCreateFolders) ? CSIDL_FLAG_CREATE : 0;
    HRESULT hr = SHGetFolderPathW(nullptr, csidl | create, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (hr != S_OK || folder[0] == 0) return FAILED(hr) ? hr : E_FAIL;
    // The shell's path in code page 932, exactly: a folder that code page 932 cannot name is a
    // failure rather than a look-alike path.
    if (Cp932FromWideExact(folder, -1, out, MAX_PATH) == 0) {
        RecordLastError();
        path.Fail();
        return static_cast<HRESULT>(0x80070000u | (LastErrorCode() & 0xFFFF));
    }
    const size_t folderBytes = strlen(out);
    path = PathBuffer::Continue(out, MAX_PATH);
    path.Append(ProfileSubfolderName(flags));
    if (sub != nullptr && sub[0] != 0) path.AppendPart(sub);
    if (!path.ok()) return kPathTooLong;
    if (!(flags & kProfileCreateFolders)) return Finish(path, out, flags & ~kProfileCreateFolders);
    // The folders are made from the shell's own UTF-16 text and the part added to it, so that
    // the shell's text is not converted back from code page 932 on its way to the platform.
    const std::wstring added = WideFromCp932Exact(out + folderBytes);
    HRESULT status = E_FAIL;
    if (added.empty()) RecordLastError();
    else status = os_detail::CreateDirectoryPathWide(folder + added);
    const HRESULT finish = Finish(path, out, flags & ~kProfileCreateFolders);
    return finish != S_OK ? finish : status;
}

HRESULT AppDataFolderPath(const char* sub, char* out, int flags) { return ProfileFolderPath(CSIDL_APPDATA, sub, out, flags); }
HRESULT LocalAppDataFolderPath(const char* sub, char* out, int flags) {
    return ProfileFolderPath(CSIDL_LOCAL_APPDATA, sub, out, flags);
}
HRESULT CommonAppDataFolderPath(const char* sub, char* out, int flags) {
    return ProfileFolderPath(CSIDL_COMMON_APPDATA, sub, out, flags);
}

HRESULT CommonProfileFolderPath(const char* sub, char* out, int flags) {
    if (FAILED(ReadSetupFolderValue("CommonProfile", out, 0))) {
        char userSub[MAX_PATH];
        PathBuffer s(userSub, MAX_PATH);
        s.Append("\\USER\\");
        if (sub != nullptr) s.Append(sub);
        if (!s.ok()) {
            out[0] = 0;
            return kPathTooLong;
        }
        return ProfileFolderPath(CSIDL_COMMON_APPDATA, userSub, out, flags);
    }
    PathBuffer path = PathBuffer::Continue(out, MAX_PATH);
    if (sub != nullptr && sub[0] != 0) path.AppendPart(sub);
    if (!path.ok()) return kPathTooLong;
    return Finish(path, out, flags);
}
