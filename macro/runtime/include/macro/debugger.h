// What a debugger needs of the engine: the binding of code compiled against the running macro
// to that macro's variables, the one registered debugger object, the argument-step mark, and
// the inspection of running activations (their procedure, variables and caller).
#pragma once

#include <cstdint>

#include "macro/code_records.h"
#include "macro/module_classes.h"
#include "macro/variable_enumerators.h"
#include "runtime/counted_text.h"
#include "runtime/value.h"

struct Activation;
struct DeclaredEntry;
struct VariableTable;
struct WithEntry;
struct EngineObjectInterface;

// Rows 22 (no running macro), 73 (declared type differs) and 116 (no such module variable) are
// the module classes' (macro/module_classes.h).
constexpr uint32_t kRowNoLocalVariable = 115;       // "ローカル変数名が定義されていません。"

// Classes of typed slots (bits 28-29 of a bound entry's number).
enum TypedSlotClass : uint32_t {
    kSlotLocal = 1,
    kSlotStatic = 2,
    kSlotParameter = 3,
};

// Binds each entry of the snippet's external list (its references to procedure variables) to
// the running procedure's local, static or parameter list, in that order: the entry takes the
// found number (its own bit 31 kept) with the list's class in bits 28-29, and the found type
// when it declares none. Row 115 (with the name) when no list has it, row 73 when a declared
// type differs.
void BindModulePublics(const DeclaredLists* running, DeclaredEntry* external);

// Binds a snippet's module-variable references to the variables of those names in
// `variables`: each reference takes the variable's number (its own bit 31 kept), and its type
// when it declares none. Row 116 (with the name) when the table has none, row 73 when a declared
// type differs. References come as a variable table (what a compilation of an expression fills)
// or as the external list of module operation 14 (declared entries, newest first).
void BindVariableReferences(const VariableTable* variables, VariableTable* references);
void BindExternalList(const VariableTable* variables, DeclaredEntry* references);

// The MacroEngine member REGISTERDEBUGGEROBJECT: the first object registered stays (a second
// registration does nothing); the current project becomes the debugger's project. The
// argument cell's own reference is taken over when it owns one.
void RegisterDebuggerObject(ValueCell* object);
EngineObjectInterface* RegisteredDebugger();
void* DebuggerProject();

// The head of the running WITH chain.
WithEntry* CurrentWithChain();

// Called on each argument a call binds while the control word asks for it: with bit 4 of the
// debugger-activation byte set and the running activation's module at SELF level 2, the
// control word becomes the step request (256).
void MarkNestedStep();

// The inspection of one activation, in slot order.
struct ActivationOperations {
    ValueCell* (*resultCell)(Activation* activation);                    // 0
    VariableEnumerator* (*parameters)(Activation* activation);           // 1
    VariableEnumerator* (*locals)(Activation* activation);               // 2
    VariableEnumerator* (*statics)(Activation* activation);              // 3: empty for the main block
    const CountedText* (*procedureName)(Activation* activation);         // 4: null for the main block
    void* (*module)(Activation* activation);                             // 5
    Activation* (*caller)(Activation* activation);                       // 6
    const void* (*currentRecord)(Activation* activation);                // 7
    Activation* (*self)(Activation* activation);                         // 8
};
// The table every activation the executor builds carries.
extern const ActivationOperations g_activationOperations;
inline const ActivationOperations* OperationsOf(const Activation* activation) {
    return *reinterpret_cast<const ActivationOperations* const*>(activation);
}
