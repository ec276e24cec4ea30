// The class library's own resources and loading strings from the current module.
//
// A module's resource script includes "classlib/classlib.rc" to carry the class library's
// standard strings, as the library's messages expect to find them in the module.
#pragma once

#include <windows.h>

#define AFX_IDP_NO_ERROR_AVAILABLE 61476  // "An unknown error has occurred."

// Texts of the automation errors that a dispatch call reports in its EXCEPINFO.
#define AFX_IDP_INVOKE_FAILED       0xF108
#define AFX_IDP_INVOKE_NO_MEMORY    0xF10A
#define AFX_IDP_GET_NOT_SUPPORTED   0xF18C
#define AFX_IDP_SET_NOT_SUPPORTED   0xF18D

#ifndef RC_INVOKED
// Loads a string from the current module state's resources; answers its length, 0 when the
// string is missing. The buffer is always terminated; a longer string is cut to fit.
int AfxLoadString(UINT nID, wchar_t* lpszBuf, UINT nMaxBuf);
#endif
