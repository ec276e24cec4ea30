// The compile operation of the module family (public slot 6): the compiler behind
// g_moduleCompiler (macro/module_classes.h), which the compiler library fills, run so that a
// compile made while a macro runs leaves the running macro its current module.
#pragma once

#include <cstdint>

#include <unknwn.h>

#include "runtime/counted_text.h"

struct ModuleObject;

// Compiles the source into the module (mode as CompileModule takes it); answers null or the
// name-list object the mode asked for; raises the compile error, row 15 without a compiler,
// and row 15 while code of the module runs (RefuseWhileModuleRuns).
IUnknown* CompileModuleObject(ModuleObject* module, const CountedText* source, uint32_t mode);

// A compile or load frees the code that the module holds: while one of its procedures runs
// (a member it called compiles or loads the module again) that code is still executing, so
// the new code is refused with row 15 and the module keeps what it has.
void RefuseWhileModuleRuns(ModuleObject* module);
