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

// A compile, load or save under way on a module. Each runs host code in its middle (a
// GETMACROCODE answer, the image resolver, the extension reader, the release of a value the
// reset lets go of): while a module is compiled or loaded its tables, cells and code are half
// built, and while it is saved the writer walks them. So, with row 15, a compile or load of a
// module already being compiled, loaded or saved is refused, and so are a save of a module
// being compiled or loaded and a call of one of its procedures; a save inside a save only
// reads, and goes on.
class ModuleWork {
public:
    enum Kind : uint8_t { kReads, kBuilds };
    ModuleWork(ModuleObject* module, Kind kind);
    ~ModuleWork();
    ModuleWork(const ModuleWork&) = delete;
    ModuleWork& operator=(const ModuleWork&) = delete;

    // Row 15 while the module is being compiled or loaded.
    static void RefuseWhileBuilt(ModuleObject* module);

private:
    // Whether a work on the module is under way: a build, or with `anyKind` any work.
    static bool UnderWay(ModuleObject* module, bool anyKind);

    ModuleObject* module_;
    Kind kind_;
    ModuleWork* outer_;
};

// Counts the compiles and loads that have ended, failed ones too, in the 30 bits a call's
// binding keeps. A module compiled or loaded again numbers its procedures anew, so a call bound
// to a member number of an object (a table's item, an extended object) holds only while the
// count is the one it was bound at.
uint32_t ModuleCodeEpoch();
