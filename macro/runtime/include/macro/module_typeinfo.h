// Type information made up for script modules: a dispatch type whose functions are the
// module's public procedures, numbered by their place in the module's procedure table, with
// the automation types of their declared parameter and result types.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "macro/module_core.h"

// Over the module's procedure table (module operation 25), forwarding GetIDsOfNames to the
// dispatch part given (one reference held until the last Release). E_INVALIDARG without a
// module or dispatch part, E_OUTOFMEMORY when it cannot be made.
HRESULT NewModuleTypeInfo(ModuleObject* module, IDispatch* dispatch, ITypeInfo** out);
// The same with the dispatch part the module's public interface answers (E_NOINTERFACE for
// modules without one).
HRESULT NewModuleTypeInfo(ModuleObject* module, ITypeInfo** out);
