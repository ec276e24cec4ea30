// Statement records: each statement's record, then what it holds, with its distance words
// filled once the parts after them are emitted.
#include <cstring>

#include "compiler/code_generation.h"
#include "compiler/parser.h"
#include "macro/runtime_options.h"
#include "runtime/counted_text.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"

namespace {

// Kinds with bit 0x80 set take their size from InstructionSize, the rest from the statement table.
// The result is the record's offset in the segment, not a pointer; callers look the record up
// again once they have emitted more.
uint32_t Emit(CodeEmitter* e, uint32_t kind, uint32_t position) {
    return EmitInstruction(e, kind, position, kind & 0x80 ? InstructionSize(kind) : StatementSizeTable[kind]);
}

// Word `word` of the record := distance from the record to what is emitted next.
void Here(CodeEmitter* e, uint32_t record, uint32_t word) {
    *RecordAt<uint32_t>(InstructionAt(e, record), word) = SegmentEnd(e) - record;
}

void EmitEndMarker(CodeEmitter* e, uint32_t position) { EmitInstruction(e, kStEndMarker, position, 4); }

// The value is emitted once, ahead of the targets, which follow in list order. Mode 2 picks the
// SET record and SET targets; modes 0 and 1 both give the plain assignment.
void GenerateAssignment(CodeEmitter* e, ParseNode* node) {
    const AssignmentFields& f = node->assign;
    const bool set = f.mode == 2;
    const uint32_t record = Emit(e, set ? kStSetAssign : kStAssign, node->offset);
    GenerateExpression(e, f.value);
    for (ParseNode* target = f.targets; target; target = target->next)
        GenerateTarget(e, target, set ? kTargetSet : kTargetLet);
    Here(e, record, 4);
}

void GenerateCallStatement(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStCallName, node->offset);
    const uint32_t call = SegmentEnd(e);
    GenerateExpression(e, node->callStatement.call);
    if (SegmentEnd(e) == call) return;
    const uint32_t kind = RecordKindOf(*RecordOf<uint32_t>(e, call));
    // The kind of the call's first record decides the kind of the statement. The statement kinds
    // lie 138 below the expression kinds in the same order, so neither range can be reordered
    // alone. Just the low byte of the header is replaced.
    if (kind >= kExCallName && kind <= kExCallDefault) {
        uint32_t* header = RecordOf<uint32_t>(e, record);
        *header = (*header & ~0xFFu) | (kind - 138);
    }
}

void GenerateControl(CodeEmitter* e, const ParseNode* node, uint32_t code) {
    const uint32_t record = Emit(e, kStControl, node->offset);
    RecordOf<ControlRecord>(e, record)->code = code;
}

uint32_t ExitCode(uint32_t target) {
    if (target >= 1 && target <= 4) return target;    // DO, FOR, FOREACH, SCAN
    if (target == 9) return kExitTry;
    return kExitProcedure;                           // FUNCTION, SUB, METHOD, EVENT
}

void GenerateDo(CodeEmitter* e, ParseNode* node) {
    const auto& f = node->doLoop;
    if (!f.before && !f.after) {
        const uint32_t record = Emit(e, kStDoLoop, node->offset);
        GenerateStatements(e, f.body);
        Here(e, record, 4);
        return;
    }
    const bool whileSense = f.sense == 1;
    // The kind tells where the condition is tested, since its code stands ahead of the body even
    // for a loop that tests at the end.
    const uint32_t kind = f.before ? (whileSense ? kStDoWhile : kStDoUntil) : (whileSense ? kStLoopWhile : kStLoopUntil);
    const uint32_t record = Emit(e, kind, node->offset);
    GenerateExpression(e, f.before ? f.before : f.after);
    // Word 8 is the distance to the body and word 4 the distance past the loop. With the record at
    // 100, the condition ending at 140 and the body at 200, they become 40 and 100.
    Here(e, record, 8);
    GenerateStatements(e, f.body);
    Here(e, record, 4);
}

void GenerateIf(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStIf, node->offset);
    ParseNode* arm = node;
    // The arms are emitted in a loop, not by recursion, so a long ELSEIF chain stays flat. Word 4
    // of each arm leads to the next arm or to the ELSE part.
    for (;;) {
        const uint32_t armRecord = Emit(e, kStIfArm, arm->offset);
        GenerateExpression(e, arm->ifBlock.condition);
        GenerateStatements(e, arm->ifBlock.thenBody);
        Here(e, armRecord, 4);
        if (!IsElseIfArm(arm->ifBlock.elsePart)) break;
        arm = arm->ifBlock.elsePart;
    }
    // The arm is now the last one, so its elsePart is the ELSE body or null. Word 8 of the IF
    // leads to that body and word 4 past the statement; without an ELSE both hold the same
    // distance.
    Here(e, record, 8);
    GenerateStatements(e, arm->ifBlock.elsePart);
    Here(e, record, 4);
}

// The record kind of an IS item by its operator code.
uint32_t CaseIsKind(uint32_t op) {
    switch (op) {
    case kOpIn: return kCaseIn;
    case kOpLike: return kCaseLike;
    case kOpMatch: return kCaseMatch;
    case kOpGreater: return kCaseGreater;
    case kOpGreaterEqual: return kCaseGreaterEqual;
    case kOpLess: return kCaseLess;
    case kOpLessEqual: return kCaseLessEqual;
    case kOpNotEqual: return kCaseNotEqual;
    case kOpIs: return kCaseIs;
    default: return kCaseEqual;
    }
}

void GenerateCaseItem(CodeEmitter* e, ParseNode* item) {
    const auto& f = item->caseItem;
    if (f.form == 2) {
        const uint32_t record = Emit(e, kCaseRange, item->offset);
        GenerateExpression(e, f.low);
        GenerateExpression(e, f.high);
        Here(e, record, 4);
        return;
    }
    const uint32_t kind = f.form == 1 ? CaseIsKind(f.op) : kCaseEqual;
    const bool literal = f.low && f.low->kind == kNodeExpression && f.low->expr.exprKind == kExprConstant;
    // A constant LIKE or MATCH operand is compiled into a pattern now if kOptionMatch is on at
    // this moment. Otherwise the operand is emitted as an expression, as for the other IS items.
    if ((kind == kCaseLike || kind == kCaseMatch) && literal && (GetOptionWords().options & kOptionMatch)) {
        const uint32_t record =
            EmitChainedInstruction(e, kind == kCaseLike ? kCaseLikeConstant : kCaseMatchConstant, item->offset);
        void* pattern = CompileConstantPattern(e, kind == kCaseLike, f.low);
        RecordOf<ChainedPatternRecord>(e, record)->pattern = pattern;
        return;
    }
    Emit(e, kind, item->offset);
    GenerateExpression(e, f.low);
}

void GenerateSelect(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStSelect, node->offset);
    GenerateExpression(e, node->select.selector);
    bool caseElse = false;
    for (ParseNode* clause = node->select.clauses; clause; clause = clause->next) {
        // A clause without items is CASE ELSE. Word 8 of the SELECT leads to its end marker, and
        // the loop stops here; ActSelect has put this clause last, so no CASE arm is lost.
        if (!clause->caseClause.items) {
            Here(e, record, 8);
            EmitEndMarker(e, clause->offset);
            GenerateStatements(e, clause->caseClause.body);
            Here(e, record, 4);
            caseElse = true;
            break;
        }
        const uint32_t arm = Emit(e, kStCaseArm, clause->offset);
        for (ParseNode* item = clause->caseClause.items; item; item = item->next) GenerateCaseItem(e, item);
        // Word 8 of the arm leads to its body, word 4 to what follows the arm.
        Here(e, arm, 8);
        GenerateStatements(e, clause->caseClause.body);
        Here(e, arm, 4);
    }
    // Without CASE ELSE both words lead past the last arm.
    if (!caseElse) {
        Here(e, record, 8);
        Here(e, record, 4);
    }
}

void GenerateFor(CodeEmitter* e, ParseNode* node) {
    const auto& f = node->forLoop;
    const uint32_t record = Emit(e, kStFor, node->offset);
    // The parts follow in a fixed order: start, variable, end and, if given, step. Word 8 leads
    // past them to the body.
    GenerateExpression(e, f.start);
    GenerateTarget(e, f.variable, kTargetLet);
    GenerateExpression(e, f.end);
    if (f.step) GenerateExpression(e, f.step);
    Here(e, record, 8);
    GenerateStatements(e, f.body);
    Here(e, record, 4);
}

void GenerateForEach(CodeEmitter* e, ParseNode* node) {
    const auto& f = node->forEach;
    const uint32_t record = Emit(e, kStForeach, node->offset);
    GenerateExpression(e, f.collection);
    GenerateTarget(e, f.variable, kTargetForeach);
    GenerateStatements(e, f.body);
    Here(e, record, 4);
}

void GenerateScan(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStScan, node->offset);
    if (node->scan.expression) GenerateExpression(e, node->scan.expression);
    Here(e, record, 8);
    GenerateStatements(e, node->scan.body);
    Here(e, record, 4);
}

void GenerateWith(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStWith, node->offset);
    GenerateExpression(e, node->with.object);
    GenerateStatements(e, node->with.body);
    // The distance is taken before the end marker is emitted, so it leads to the marker, not past
    // it.
    Here(e, record, 4);
    EmitEndMarker(e, node->with.endOffset);
}

// The value texts of an exception case, in their comparison form.
void GenerateExceptionClause(CodeEmitter* e, ParseNode* exceptionCase) {
    // The values are counted first because the record size depends on them: three values give 12 +
    // 8 * 3 = 36 bytes, none gives 12.
    uint32_t n = 0;
    for (const ParseNode* v = exceptionCase->exceptionCase.values; v; v = v->next) ++n;
    const uint32_t record = EmitInstruction(e, kStExceptionClause, exceptionCase->offset, 12 + 8 * n);
    RecordOf<ExceptionClauseRecord>(e, record)->count = n;
    uint32_t i = 0;
    for (const ParseNode* v = exceptionCase->exceptionCase.values; v; v = v->next, ++i) {
        ScopedTextHolder text;
        GetValueText(&v->expr.constant.value, text.get());
        NormalizedName normal(text.get()->text->units, text.get()->text->count);
        // The normalized text lives just for this round, so the record points to a copy allocated
        // by the emitter. One unit more than the length is copied: 5 characters take 12 bytes.
        CountedText* copy = e->allocateText(e, normal.length() + 1);
        std::memcpy(copy->units, normal.text(), 2 * (normal.length() + 1));
        NamePair* pair = RecordOf<ExceptionClauseRecord>(e, record)->pairs() + i;
        pair->header = RecordHeaderWord(kExNamePair, v->offset);
        pair->text = copy;
    }
    GenerateStatements(e, exceptionCase->exceptionCase.body);
    Here(e, record, 4);
}

void GenerateTry(CodeEmitter* e, ParseNode* node) {
    const auto& f = node->tryBlock;
    const uint32_t record = Emit(e, kStTry, node->offset);
    GenerateStatements(e, f.body);
    // Word 8 leads to the marker of the exception part, word 4 to the marker of the end. Without
    // cases the two distances are equal.
    Here(e, record, 8);
    if (f.cases) {
        EmitEndMarker(e, f.exceptionOffset);
        for (ParseNode* c = f.cases; c; c = c->next) GenerateExceptionClause(e, c);
    }
    Here(e, record, 4);
    EmitEndMarker(e, f.endOffset);
}

void GenerateRaise(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStRaise, node->offset);
    if (node->raise.error) GenerateExpression(e, node->raise.error);
    Here(e, record, 4);
}

// The variable of a resize item: an expression node or its declaration.
VariableUse ResizeVariable(CodeEmitter* e, const ParseNode* entry) {
    if (entry->kind == kNodeExpression)
        return VariableRecordKind(e, entry->expr.variable.name, entry->expr.variable.entry, kTargetLet);
    return VariableRecordKind(e, entry->declaration.name, entry, kTargetLet);
}

void GenerateResize(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kStResize, node->offset);
    for (ParseNode* item = node->resize.items; item; item = item->next) {
        const uint32_t itemRecord = Emit(e, kExResizeItem, item->offset);
        uint32_t bounds = 0;
        for (ParseNode* b = item->slot.bounds; b; b = b->next, ++bounds) {
            // Each dimension emits a lower and then an upper bound. A lower bound that was left
            // out becomes a record holding the value from ActResizeBound, with no expression after
            // it.
            if (b->bounds.lower) {
                Emit(e, kExResizeLower, b->offset);
                GenerateExpression(e, b->bounds.lower);
            } else {
                const uint32_t lower = Emit(e, kExResizeDefaultLower, b->offset);
                RecordOf<DefaultLowerRecord>(e, lower)->lower = b->bounds.defaultLower;
            }
            GenerateExpression(e, b->bounds.upper);
        }
        const VariableUse use = ResizeVariable(e, item->slot.entry);
        // The item's record is filled in last, when the bounds have been counted, and is looked up
        // here because more code has been emitted since it was made.
        auto* words = RecordOf<ResizeItemRecord>(e, itemRecord);
        words->boundCount = bounds;
        words->variableHeader = RecordHeaderWord(use.referenceKind, item->offset);
        words->entry = use.entry;
    }
    Here(e, record, 4);
}

}  // namespace

// The statement whose code is being generated; it gives RaiseTreeTooDeep a source position.
const ParseNode* g_statementBeingGenerated = nullptr;

void RaiseTreeTooDeep(const ParseNode* node) {
    // The current statement is preferred. The node is used when there is none and must not be null
    // then. The position has to be set before the error is raised.
    const ParseNode* at = g_statementBeingGenerated ? g_statementBeingGenerated : node;
    g_currentSourcePosition = static_cast<int32_t>(at->offset);
    RaiseError(kParseErrorTooComplex);
}

namespace {

void GenerateStatement(CodeEmitter* e, ParseNode* node) {
    switch (node->kind) {
    case kNodeAssignment: GenerateAssignment(e, node); return;
    case kNodeCall: GenerateCallStatement(e, node); return;
    case kNodeStop: Emit(e, kStStop, node->offset); return;
    case kNodeExit: GenerateControl(e, node, ExitCode(node->exit.target)); return;
    // EXIT codes for loops are 1 to 4, so CONTINUE takes the target plus 6: DO, FOR, FOREACH and
    // SCAN become 7 to 10.
    case kNodeContinue: GenerateControl(e, node, node->exit.target + 6); return;
    case kNodeResume: GenerateControl(e, node, kResume); return;
    case kNodeRaise: GenerateRaise(e, node); return;
    case kNodeResize: GenerateResize(e, node); return;
    case kNodeDo: GenerateDo(e, node); return;
    case kNodeIf: GenerateIf(e, node); return;
    case kNodeSelect: GenerateSelect(e, node); return;
    case kNodeFor: GenerateFor(e, node); return;
    case kNodeForEach: GenerateForEach(e, node); return;
    case kNodeScan: GenerateScan(e, node); return;
    case kNodeWith: GenerateWith(e, node); return;
    case kNodeTry: GenerateTry(e, node); return;
    default: return;  // parts of other statements
    }
}

}  // namespace

// Bodies call back into this method, so the outer statement is saved and put back. After the body
// of an IF arm, the next ELSEIF condition counts as part of the IF again, not of the body's last
// statement. A null list emits nothing.
void GenerateStatements(CodeEmitter* e, ParseNode* list) {
    const ParseNode* outer = g_statementBeingGenerated;
    for (ParseNode* s = list; s; s = s->next) {
        g_statementBeingGenerated = s;
        GenerateStatement(e, s);
    }
    g_statementBeingGenerated = outer;
}
