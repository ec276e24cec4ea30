// Compiling a module's source text: parse, hand the module its line table and declaration
// block, generate the code into a CodeEmitter and hand the code over. Every compile error
// reaches the caller as a script error with its row, line and column.
#pragma once

#include <cstdint>

#include <windows.h>
#include <unknwn.h>

#include "compiler/parse_tree.h"
#include "macro/code_emitter.h"
#include "macro/module_core.h"

// Mode word: bits 0-15 the parse mode (8: an expression with the external-object resolver);
// any of bits 16-31 asks for a name-list object, filled when bit 16 is set.
constexpr uint32_t kCompileModeMask = 0xFFFF;
constexpr uint32_t kCompileExternalExpression = 8;
constexpr uint32_t kCompileNameList = 0x10000;
constexpr uint32_t kCompileResultMask = 0xFFFF0000;

// Answers null, or the name-list object the mode asked for. Raises the compile error.
IUnknown* CompileModule(ModuleObject* module, const CountedText* source, uint32_t mode);

struct ParseRequest {
    const CountedText* source;
    uint32_t mode;
    RuntimeOptionWords* result;  // the option words as they stand after the parse
};
// The parse alone: the caller owns the tree (FreeParseTree(tree, true)).
ParseNode* ParseModuleTree(ModuleObject* module, const ParseRequest* request);

// The engine state a compilation changes.
struct CompileState {
    RuntimeOptionWords options;
    const void* currentRecord;
    void* currentActivation;
    void* currentModule;
};
void SaveCompileState(CompileState* saved);
void RestoreCompileState(const CompileState* saved);

// Frees the tree a holder holds (FreeParseTree with children) and clears the holder.
void ReleaseParseTree(ParseNode** holder);

void InitParseContext(ParseContext* context);
void ReleaseParseContext(ParseContext* context);

// The resolver of external objects' members that compile mode 8 installs (none until one is
// registered).
extern ExternalObjectResolver* g_externalObjectResolver;

// Set once the compiler's engine bindings are in place (the module classes' compile slot among
// them). A program that compiles only through the module classes refers to it, so that the
// bindings are linked.
extern const bool g_engineNamesBound;
