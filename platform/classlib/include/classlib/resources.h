// The class library's own resources and loading strings from the current module.
//
// A module's resource script includes "classlib/classlib.rc" to carry the class library's
// standard strings, as the library's messages expect to find them in the module.
#pragma once

#include <windows.h>

#define AFX_IDP_NO_ERROR_AVAILABLE 61476  // "An unknown error has occurred."

#ifndef RC_INVOKED
// Loads a string from the current module state's resources; answers its length, 0 when the
// string is missing. The buffer is always terminated; a longer string is cut to fit.
int AfxLoadString(UINT nID, wchar_t* lpszBuf, UINT nMaxBuf);
#endif
