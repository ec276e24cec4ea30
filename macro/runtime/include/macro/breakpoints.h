// Breakpoints in compiled code: a statement record's header word has bits 5-7 free (statement
// kinds use only its low 5 bits), so a breakpoint is bit 5 of the record and a temporary one
// bits 5 and 6. They live in the compiled code and go with it.
#pragma once

#include <cstdint>

#include "macro/module_core.h"

enum BreakpointMode : uint32_t {
    kBreakpointSet = 0,        // bit 5 set, bit 6 cleared
    kBreakpointClear = 1,      // bit 5 cleared (bit 6 stays)
    kBreakpointTemporary = 2,  // bits 5 and 6 set
};
constexpr uint32_t kBreakpointBit = 0x20;
constexpr uint32_t kTemporaryBreakpointBit = 0x40;

constexpr uint32_t kRowBadBreakpointLine = 2;  // "不正なソース行でブレークポイントを設定しました。"
constexpr uint32_t kRowBadValue = 66;          // "値が不正です。"

// Module operation 5: marks the statement that covers the end of 1-based line `line`; answers
// that statement's line. Row 2 without line table or code, row 66 for a line outside 1 to the
// count or an unknown mode.
int SetBreakpoint(ModuleObject* module, uint32_t line, uint32_t mode);
// Module operation 6: marks the procedure's scope header; answers its line, or -1 when the
// module has no procedure of that (normalised) name.
int SetProcedureBreakpoint(ModuleObject* module, uint32_t hash, const CountedText* name, uint32_t mode);
// Operations 5 and 6 of module classes without line table: row 2.
int RefuseBreakpoint(ModuleObject* module, uint32_t line, uint32_t mode);
int RefuseProcedureBreakpoint(ModuleObject* module, uint32_t hash, const CountedText* name, uint32_t mode);

// The next record at which a breakpoint can stand (for the search and for stepping), or null.
const uint8_t* NextInstruction(const uint8_t* statement);
