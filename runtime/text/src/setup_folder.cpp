// Setup folder values, read and written through the registry layer's machine and profile keys.
#include "text/setup_folder.h"

#include "path_buffer.h"
#include "registry/machine_key.h"
#include "registry/profile_key.h"

using text_detail::PathBuffer;

namespace {

constexpr char kSetupFolderKey[] = "Common\\Setup\\Folder";  // below "SOFTWARE\Norvane"
constexpr HRESULT kPathTooLong = static_cast<HRESULT>(0x800700CE);

// Both readers end here, so a failed query leaves the caller an empty string instead of a partial
// value. Flag 2 adds the closing slash; if it does not fit, a good read still ends as
// kPathTooLong.
HRESULT Finish(HRESULT status, char* buffer, int flags) {
    if (FAILED(status)) {
        buffer[0] = 0;
        return status;
    }
    if (flags & 2) {
        PathBuffer path = PathBuffer::Continue(buffer, MAX_PATH);
        if (!path.EndWithSlash()) return kPathTooLong;
    }
    return status;
}

}  // namespace

// The buffer must hold MAX_PATH characters, the capacity given both to the query and to
// PathBuffer. It is emptied first, and a key that does not open becomes E_FAIL, which Finish
// handles like a failed query.
HRESULT ReadSetupFolderValue(const char* name, char* buffer, int flags) {
    buffer[0] = 0;
    UniqueKey key = MachineKeyOpen(kSetupFolderKey);
    DWORD size = MAX_PATH;
    const HRESULT status = key ? MachineKeyQueryString(key.get(), nullptr, name, buffer, &size) : E_FAIL;
    return Finish(status, buffer, flags);
}

HRESULT ReadSetupFolderValueProfile(const char* name, char* buffer, int flags) {
    buffer[0] = 0;
    ProfileKeyPtr key = ProfileKeyOpen(kSetupFolderKey, 0);
    DWORD size = MAX_PATH;
    const HRESULT status = key ? ProfileKeyQueryString(key.get(), nullptr, name, buffer, &size) : E_FAIL;
    return Finish(status, buffer, flags);
}

HRESULT WriteSetupFolderValue(const char* name, const char* text) {
    // Unlike the readers, which pass 0 here, the writer passes the create and user-only flags.
    ProfileKeyPtr key = ProfileKeyOpen(kSetupFolderKey, kProfileCreate | kProfileUserOnly);
    if (!key) return E_FAIL;
    return ProfileKeySetString(key.get(), nullptr, name, text);
}
