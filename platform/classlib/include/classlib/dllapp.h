// A library's application object.
//
// A library that links the class library defines one global object of a class derived
// from CWinApp, as a program does. The C++ start-up of the library constructs it when the
// library is loaded; the class library's DllMain (linked in only by libraries, because only
// they refer to DllMain) then makes the library's module state its own, gives the object
// the library's instance handle and calls InitInstance; FALSE refuses the load. On unload
// DllMain calls ExitInstance and the C++ start-up destroys the object.
//
// The library's exported functions begin with AFX_MANAGE_STATE(AfxGetStaticModuleState())
// so that what they load (strings, dialogs) comes from the library, not the host program.
#pragma once

#include "classlib/modulestate.h"
#include "classlib/winapp.h"

// The library start-up that DllMain runs; exposed for a library with an entry point of its own.
BOOL AfxDllAttach(HINSTANCE hInstance);
void AfxDllDetach();
