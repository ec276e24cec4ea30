// Breakpoint marks and the walk from statement to statement that finds where they go.
#include "macro/breakpoints.h"

#include <cstring>

#include "macro/code_records.h"
#include "macro/executor.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"

namespace {

// Puts breakpoint marks on compiled records by changing bits in their header words. For a line,
// the source position where the next line begins becomes an upper bound; the search picks the last
// block of the module's chain that starts below it, then steps from record to record to the last
// one below it. For a procedure, the name is looked up and the scope header itself takes the mark.
// Both ways answer the line of the record marked.
uint32_t Word(const uint8_t* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

// Marks the record as the mode says (the mode is checked by the caller).
void Mark(const uint8_t* record, uint32_t mode) {
    auto* header = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(record));
    switch (mode) {
    // Setting also drops the temporary bit, so a temporary mark becomes a plain one.
    case kBreakpointSet: *header = (*header | kBreakpointBit) & ~kTemporaryBreakpointBit; break;
    case kBreakpointClear: *header &= ~kBreakpointBit; break;
    default: *header |= kBreakpointBit | kTemporaryBreakpointBit; break;
    }
}

int LineOf(ModuleObject* module, const uint8_t* record) {
    uint32_t line = 0, column = 0;
    module->operations->recordLineColumn(module, record, &line, &column);
    return static_cast<int>(line);
}

const uint8_t* FirstStatement(const uint8_t* block) {
    return block + (RecordKindOf(Word(block, 0)) == kStScopeHeader ? RecordSize(block) : sizeof(MainBlockRecord));
}

}  // namespace

// Answers null for a kind it cannot step over, which ends the caller's walk. For FOREACH, WITH,
// SELECT and IF arms only the operand nodes are skipped, so the step lands right behind them.
const uint8_t* NextInstruction(const uint8_t* s) {
    switch (RecordKindOf(Word(s, 0))) {
    case kStEndMarker: return s + 4;
    case kStAssign: case kStSetAssign: case kStRaise: case kStResize: return s + Word(s, 4);
    case kStCallName: case kStCallComputed: case kStCallMember: case kStCallObjectMember: case kStCallDefault: {
        // The call's expression may sit behind the four-byte header; if none does, the record
        // there is already the next one.
        const uint32_t next = RecordKindOf(Word(s, 4));
        return next >= kExCallName && next <= kExCallDefault ? SkipNode(s + 4) : s + 4;
    }
    case kStDoWhile: case kStDoUntil: case kStLoopWhile: case kStLoopUntil: case kStFor: case kStScan:
    case kStCaseArm:
        return s + Word(s, 8);
    case kStForeach: return SkipNode(SkipNode(s + 8));
    case kStWith: case kStIfArm: return SkipNode(s + 8);
    case kStSelect: return SkipNode(s + 12);
    // Two entries put the next record at 12 + 8 * 2 = 28.
    case kStExceptionClause: return s + 12 + 8 * Word(s, 8);
    default: return nullptr;  // 1, 9, 18, 19, 24, 27, 28
    }
}

int SetBreakpoint(ModuleObject* module, uint32_t line, uint32_t mode) {
    const ModuleLineTable* lines = module->operations->lineTable(module);
    if (!lines || !lines->offsets) RaiseError(kRowBadBreakpointLine);
    // Line 0 would wrap the target below: lines run from 1 to the count.
    if (line == 0 || line > lines->count) RaiseError(kRowBadValue);
    if (mode > kBreakpointTemporary) RaiseError(kRowBadValue);
    const LabelTable* blocks = module->operations->scopeTable(module);
    const auto* block = static_cast<const uint8_t*>(blocks ? blocks->chainHead : nullptr);
    if (!block) RaiseError(kRowBadBreakpointLine);
    const uint32_t target = line < lines->count ? lines->offsets[line] - 1 : 0xFFFFFE;

    for (;;) {
        const auto* next = static_cast<const uint8_t*>(reinterpret_cast<const MainBlockRecord*>(block)->nextSegment);
        // Stopping at the first later block relies on the chain being in position order.
        if (!next || RecordPositionOf(Word(next, 0)) >= target) break;
        block = next;
    }
    const uint8_t* end = block + reinterpret_cast<const MainBlockRecord*>(block)->endDistance;
    const uint8_t* statement = FirstStatement(block);
    for (;;) {
        // NextInstruction answers null for an IF, so its 12 bytes are stepped over here.
        const uint8_t* next = RecordKindOf(Word(statement, 0)) == kStIf ? statement + 12 : NextInstruction(statement);
        if (!next || next >= end || RecordPositionOf(Word(next, 0)) >= target) break;
        statement = next;
    }
    // The first statement was taken without a position test, so a line before it marks it too.
    Mark(statement, mode);
    return LineOf(module, statement);
}

int SetProcedureBreakpoint(ModuleObject* module, uint32_t hash, const CountedText* name, uint32_t mode) {
    if (mode > kBreakpointTemporary) RaiseError(kRowBadValue);
    const LabelTable* scopes = module->operations->scopeTable(module);
    const int32_t slot = scopes ? FindLabelSlot(scopes, hash, name) : -1;
    // An unknown name answers -1, while a bad mode raises.
    if (slot < 0 || !scopes->slots[slot]) return -1;
    const auto* scope = static_cast<const uint8_t*>(scopes->slots[slot]);
    Mark(scope, mode);
    return LineOf(module, scope);
}

// There is no return value: this relies on RaiseError not coming back.
int RefuseBreakpoint(ModuleObject*, uint32_t, uint32_t) { RaiseError(kRowBadBreakpointLine); }
int RefuseProcedureBreakpoint(ModuleObject*, uint32_t, const CountedText*, uint32_t) {
    RaiseError(kRowBadBreakpointLine);
}
