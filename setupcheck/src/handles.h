// The installer's handles, owned like every other handle of the check.
#pragma once

#include <windows.h>
#include <msi.h>

#include "handles/owners.h"

namespace pelm26 {

struct MsiHandleTraits {
    using Handle = MSIHANDLE;
    static Handle Empty() { return 0; }
    static bool Close(Handle h) { return MsiCloseHandle(h) == ERROR_SUCCESS; }
};
using UniqueMsiHandle = UniqueHandle<MsiHandleTraits>;

}  // namespace pelm26
