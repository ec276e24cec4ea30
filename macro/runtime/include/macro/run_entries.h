// Entries that compile a text and run it at once: a whole text as a temporary module, an
// expression in a scope of its own, and an expression or statements inside the macro that runs
// now (a debugger's watch and immediate windows).
//
// The run operation of the module and code-object classes executes nothing and answers 0, so
// each entry compiles, raises the compile error, and answers what the run answered. Every
// entry releases what it made, also when an error passes; the engine's option words come back
// as they were. The entries translate hardware faults into script errors while they work.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"

// The text as a temporary plain module named by the text itself (not owned), owned by the
// current project; its SELF is the second placeholder when the running macro's is.
int RunModuleText(const CountedText* source, void* context);
// The same without a name.
int RunModuleTextNoName(const wchar_t* text, void* context);
// A code page 932 text, converted first.
int RunModuleTextNarrow(const char* text, void* context);
// One expression in a code object of its own.
int EvaluateText(const wchar_t* text, void* context);
// One expression inside the running macro, bound to its procedure's variables; row 22 when no
// macro runs (before anything is compiled).
int EvaluateInActivation(const wchar_t* text, void* context);
// Statements inside the running macro (an activation module named by the text); row 22 when no
// macro runs.
int ExecuteInActivation(const CountedText* source);
