// Running one procedure of a module with an argument frame that the caller has bound: the
// member call of a script module's dispatch part, and anything else that holds a procedure's
// scope header and wants it run as its module runs it.
#pragma once

#include "macro/module_core.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

// Runs the procedure whose scope header (kind 27) is given, in `module`, over the frame's cells
// (its arguments, in parameter order) into `result` (a nil cell). The engine's option word, its
// companion and the current record are saved, the module's options loaded (module operation
// 13) for the run and the three put back afterwards, also when an error passes. Fewer arguments
// than the procedure's parameters is row 76; a header that is no procedure's is row 1. A
// class-library exception caught on the way becomes the pending script error, which is thrown
// again as the engine's exception.
void RunModuleProcedure(ModuleObject* module, const void* scopeHeader, ValueFrame* arguments, ValueCell* result);
