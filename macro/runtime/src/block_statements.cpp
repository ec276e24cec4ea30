// Statements that run a chosen block: WITH, TRY with its EXCEPTION clauses, IF, SELECT, and
// RAISE and RESIZE.
#include "statement_support.h"

#include <cwchar>
#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "text/normalize.h"

namespace {

constexpr uint32_t kErrBadBounds = 68;  // "配列の範囲指定が不適切です。"

}  // namespace

Code WithHandler(Code record) {
    const Code end = record + RecordAs<EndRecord>(record)->end;
    ScopedValue value;
    const Code body = EvaluateObjectOperand(record + 8, value.get());
    ResolveValueIfNeeded(value.get(), kResolveIndirect);
    EngineObjectInterface* object = RequireObject(value.get());
    // The entry holds a reference of its own: the value's, when it owns one.
    if (value.cell.tag & kFlagOwned) value.cell.tag = kTagNil;
    else object->AddRef();
    struct Entry {
        WithEntry entry;
        Entry(EngineObjectInterface* object) : entry{g_executor.withChain, object, CurrentActivation()} {
            g_executor.withChain = &entry;
            ++g_execution.withDepth;
        }
        ~Entry() {
            g_executor.withChain = entry.previous;
            --g_execution.withDepth;
            entry.object->Release();
        }
    } entry(object);
    RunStatements(body, end);
    return end + 4;
}

namespace {

// Whether the clause lists the error's category (its texts are in comparison form); a clause
// without texts (CASE ELSE) takes every error.
bool ClauseMatches(const ExceptionClauseRecord* clause, const wchar_t* category) {
    if (clause->count == 0) return true;
    const NamePair* pairs = const_cast<ExceptionClauseRecord*>(clause)->pairs();
    for (uint32_t i = 0; i < clause->count; ++i)
        if (std::wcscmp(pairs[i].text->units, category) == 0) return true;
    return false;
}

// The category of the pending error in comparison form.
std::vector<wchar_t> PendingCategory() {
    const CountedText* category = PendingErrorRecord()->category;
    std::vector<wchar_t> text(category ? category->count : 1, 0);
    if (category) NormalizeTextForCompare(text.data(), category->units);
    return text;
}

// While a clause runs, the error it handles is the one a RAISE without operand raises again:
// the first new error inside the clause moves it to the saved copy. A clause that runs inside
// a clause whose error is in the saved copy keeps that error aside while it runs, and puts it
// back when it ends. The clause's own error ends with it, also when it waits in the saved copy.
class HandlingClause {
public:
    HandlingClause() : previous_(g_currentErrorRecord), outer_{} {
        if (previous_ == SavedErrorRecord()) {
            outer_ = *previous_;
            previous_->flags &= ~kErrorOwnershipFlags;  // the texts go with the copy aside
        }
        g_currentErrorRecord = PendingErrorRecord();
    }
    ~HandlingClause() {
        ErrorRecord* saved = SavedErrorRecord();
        if (previous_ == saved || g_currentErrorRecord == saved) ClearErrorRecord(saved);
        if (previous_ == saved) *saved = outer_;
        g_currentErrorRecord = previous_;
    }
    HandlingClause(const HandlingClause&) = delete;
    HandlingClause& operator=(const HandlingClause&) = delete;

private:
    ErrorRecord* previous_;
    ErrorRecord outer_;
};

}  // namespace

Code TryHandler(Code record) {
    const auto* head = RecordAs<EndBodyRecord>(record);
    const Code end = record + head->end;
    const Code exception = record + head->body;  // the EXCEPTION end marker (or END TRY)
    for (;;) {
        const Code clause = [&]() -> Code {
            try {
                RunStatements(record + sizeof(EndBodyRecord), exception);
                return nullptr;
            } catch (CException* e) {
                // A class-library exception (out of memory, ...) becomes the pending error.
                if (e != TheTvmException()) {
                    TranslateMfcException(e);
                    e->Delete();
                }
                if (PendingErrorRecord()->innerCode == kErrStackShortage) RearmStackGuard();
                const std::vector<wchar_t> category = PendingCategory();
                for (Code c = exception + 4; c < end; c += RecordAs<ExceptionClauseRecord>(c)->end)
                    if (ClauseMatches(RecordAs<ExceptionClauseRecord>(c), category.data())) {
                        ClearPendingError();
                        return c;
                    }
                throw TheTvmException();
            }
        }();
        if (!clause) break;
        const auto* c = RecordAs<ExceptionClauseRecord>(clause);
        g_executor.pendingControl = kControlNone;
        {
            HandlingClause handling;
            RunStatements(clause + sizeof(ExceptionClauseRecord) + 8 * c->count, clause + c->end);
        }
        // RESUME ends the clause and runs the TRY body again.
        if (g_executor.pendingControl != kResume) break;
        g_executor.pendingControl = kControlNone;
    }
    if (g_executor.pendingControl == kExitTry) g_executor.pendingControl = kControlNone;
    return end + 4;
}

Code IfHandler(Code record) {
    const auto* head = RecordAs<EndBodyRecord>(record);
    const Code end = record + head->end;
    const Code elsePart = record + head->body;
    for (Code arm = record + sizeof(EndBodyRecord); arm < elsePart; arm += RecordAs<EndRecord>(arm)->end) {
        ScopedValue condition;
        const Code statements = EvaluateRecord(arm + 8, condition.get());
        if (IsTrue(condition.get())) {
            RunStatements(statements, arm + RecordAs<EndRecord>(arm)->end);
            return end;
        }
    }
    RunStatements(elsePart, end);
    return end;
}

Code SelectHandler(Code record) {
    const auto* head = RecordAs<EndBodyRecord>(record);
    const Code end = record + head->end;
    const Code caseElse = record + head->body;
    ScopedValue selector;
    Code arm = EvaluateRecord(record + sizeof(EndBodyRecord), selector.get());
    if (!TryResolveValue(selector.get(), kResolveIndirect)) RaiseError(kErrUndefinedIndex);
    // The case items may call code that assigns the variable the selector was read from.
    HoldOwnPayload(selector.get());
    for (; arm < caseElse; arm += RecordAs<EndBodyRecord>(arm)->end) {
        const auto* a = RecordAs<EndBodyRecord>(arm);
        for (Code item = arm + sizeof(EndBodyRecord); item && item < arm + a->body;) {
            const uint32_t kind = RecordKind(item);
            if (kind < kCaseRange || kind > kCaseMatchConstant) RaiseError(kErrInternal);
            SetCurrentRecord(item);
            item = CaseItemTable[kind - kCaseRange](item, selector.get());
            if (!item) {
                RunStatements(arm + a->body, arm + a->end);
                return end;
            }
        }
    }
    if (caseElse < end) RunStatements(caseElse + 4, end);
    return end;
}

Code RaiseHandler(Code record) {
    if (RecordAs<EndRecord>(record)->end > sizeof(EndRecord)) RaiseStatement(record + sizeof(EndRecord));
    ReraiseHandledError();
}

namespace {

// The cell a resize item's reference names, through its index path when it has one.
ValueCell* ResizeTarget(ValueCell* reference) {
    return reference->v.reference.path ? FollowIndexPath(reference, false) : reference->v.reference.target;
}

}  // namespace

Code BuildArrayBounds(Code item, ValueCell* reference) {
    ValueCell* target = ResizeTarget(reference);
    SetCurrentRecord(item);
    if (target->type() != kTypeArray) RaiseError(kErrBadType);
    const uint32_t count = RecordAs<ResizeItemRecord>(item)->boundCount;
    std::vector<DimensionPair> pairs(count);
    Code next = item + sizeof(ResizeItemRecord);
    uint64_t elements = 1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t lower;
        if (RecordKind(next) == kExResizeDefaultLower) {
            lower = static_cast<int32_t>(RecordAs<DefaultLowerRecord>(next)->lower);
            next += sizeof(DefaultLowerRecord);
        } else {
            ScopedValue value;
            next = EvaluateRecord(next + 4, value.get());
            lower = ValueToInt32(value.get());
        }
        ScopedValue upperValue;
        next = EvaluateRecord(next, upperValue.get());
        const int32_t upper = ValueToInt32(upperValue.get());
        if (upper < lower) RaiseError(kErrBadBounds);
        // In 64 bits: -2147483648 TO 2147483647 is 2^32 elements, not 0.
        const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(upper) - lower + 1);
        elements *= n;
        if (n > kMaxArrayElements || elements > kMaxArrayElements) RaiseError(kErrOutOfMemory);
        pairs[i] = {static_cast<uint32_t>(n), lower};
    }
    // A bound may call a function that assigns the array's variable, or replaces the container
    // the array is an element of: the array is found again once the bounds are known.
    SetCurrentRecord(item);
    target = ResizeTarget(reference);
    if (target->type() != kTypeArray) RaiseError(kErrBadType);
    const TypeSpec* own = target->v.array.spec;
    TypeSpec* spec = NewArrayTypeSpec(count, pairs.data(), own ? ArrayElementSpec(own) : nullptr);
    struct Free {
        TypeSpec* spec;
        ~Free() { FreeRuntimeBlock(spec); }
    } free{spec};
    RedimArrayPayload(&target->v.array, spec);
    target->tag = 0x80800012u | (target->tag & 0x0F000000u);
    return next;
}

Code ResizeHandler(Code record) {
    const Code end = record + RecordAs<EndRecord>(record)->end;
    for (Code item = record + sizeof(EndRecord); item < end;) {
        ScopedValue reference;
        EvaluateRecord(item + 8, reference.get());
        if (reference.cell.type() != kTypeReference) RaiseError(kErrNotReference);
        TakeReferenceKeys(reference.get());
        item = BuildArrayBounds(item, reference.get());
    }
    return end;
}
