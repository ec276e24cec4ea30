// Whole-tree operations in wide form, shared by the narrow entry points and the profile keys.
#pragma once

#include <windows.h>

namespace regdetail {

HRESULT DeleteTreeWide(HKEY parent, const wchar_t* sub);
HRESULT CopyTreeWide(HKEY source, HKEY target);
HRESULT CopyValuesWide(HKEY source, HKEY target);

}  // namespace regdetail
