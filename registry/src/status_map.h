// Windows results become the layer's status codes here, and only here.
#pragma once

#include <windows.h>

namespace regdetail {

// What kind of call failed decides the code of an unlisted Windows error.
enum class RegCall { Query, Write, Enumerate, Delete, Info };

HRESULT MapStatus(LSTATUS status, RegCall call);

}  // namespace regdetail
