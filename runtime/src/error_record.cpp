// Filling, copying and clearing error records, and raising the pending error.
#include <cstring>
#include <cwchar>

#include "handles/owners.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/name_hash.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

namespace {

// Copies an error text; when memory runs out the text reserve is given up for one more try
// with the raising allocator.
CountedText* CopyErrorText(const wchar_t* units, uint32_t length) {
    // The length leaves out the terminator, so one more unit is allocated for it.
    CountedText* text = TryAllocCountedText(length + 1);
    if (!text) {
        FreeTextReserve();
        text = AllocCountedText(length + 1);
    }
    std::memcpy(text->units, units, 2 * static_cast<size_t>(length));
    text->units[length] = L'\0';
    return text;
}

CountedText* CopyErrorText(const wchar_t* wide) {
    return CopyErrorText(wide, static_cast<uint32_t>(std::wcslen(wide)));
}

CountedText* CopyErrorText(const CountedText* text) {
    // The count of a text includes its terminator: for "abc" it is 4 and 3 units are copied. Null
    // stays null.
    return text ? CopyErrorText(text->units, text->count ? text->count - 1 : 0) : nullptr;
}

uint32_t BstrOrTextLength(const wchar_t* units, bool bstr) {
    // A BSTR stores its length and may contain zero units, so wcslen could stop too early on it.
    return bstr ? SysStringLen(const_cast<BSTR>(units)) : static_cast<uint32_t>(std::wcslen(units));
}

void FreeOwnedText(const CountedText* text) { FreeCountedText(const_cast<CountedText*>(text)); }

// The flags tell how the text is held: as a BSTR, as a counted text, or borrowed when neither is
// set. The record stores just the units, so the counted text is found again from them before it is
// freed.
void FreeUnitsText(const wchar_t* units, uint32_t flags, uint32_t bstrFlag, uint32_t textFlag) {
    if (!units) return;
    if (flags & bstrFlag) SysFreeString(const_cast<BSTR>(units));
    if (flags & textFlag) FreeOwnedText(CountedTextFromUnits(units));
}

// Frees the names the record owns and forgets borrowed ones. Dropping the flags together with the
// pointers keeps a later clear from freeing them again.
void ClearCurrentLocation(ErrorRecord* r) {
    if (r->flags & kErrorObjectNameOwned) FreeOwnedText(r->objectName);
    if (r->flags & kErrorMacroNameOwned) FreeOwnedText(r->macroName);
    r->objectName = r->macroName = nullptr;
    r->line = r->column = r->macroLevel = 0;
    r->flags &= ~(kErrorObjectNameOwned | kErrorMacroNameOwned);
}

// Does the same for the place where the error was first raised, which StoreErrorLocation keeps
// apart from the current one.
void ClearRaisedLocation(ErrorRecord* r) {
    if (r->flags & kErrorRaisedObjectNameOwned) FreeOwnedText(r->raisedObjectName);
    if (r->flags & kErrorRaisedMacroNameOwned) FreeOwnedText(r->raisedMacroName);
    r->raisedObjectName = r->raisedMacroName = nullptr;
    r->raisedLine = r->raisedColumn = r->raisedMacroLevel = 0;
    r->flags &= ~(kErrorRaisedObjectNameOwned | kErrorRaisedMacroNameOwned);
}

const wchar_t* EngineHelpFile() { return g_engineHelpFile ? g_engineHelpFile->units : nullptr; }

void RecordLocationIfRunning(ErrorRecord* record) {
    if (g_runtimeHooks.isMacroRunning()) RecordErrorLocation(record);
}

// The details of the error travel in the pending record, so that must be filled before this is
// called.
[[noreturn]] void ThrowPending() { throw TheTvmException(); }

}  // namespace

// Frees what the ownership flags claim and nulls the text fields. The pending bit and the codes
// stay as they are, which FillErrorRecord and CopyErrorRecord rely on for the pending bit.
void ClearErrorRecord(ErrorRecord* r) {
    if (r->flags & kErrorCategoryOwned) FreeOwnedText(r->category);
    FreeUnitsText(r->message, r->flags, kErrorMessageBstr, kErrorMessageOwned);
    FreeUnitsText(r->helpFile, r->flags, kErrorHelpFileBstr, kErrorHelpFileOwned);
    if (r->flags & kErrorArgumentNameOwned) FreeOwnedText(r->argumentName);
    ClearCurrentLocation(r);
    ClearRaisedLocation(r);
    r->category = nullptr;
    r->message = nullptr;
    r->helpFile = nullptr;
    r->argumentName = nullptr;
    r->flags &= ~kErrorOwnershipFlags;
}

void FillErrorRecord(ErrorRecord* r, const CountedText* category, const wchar_t* message, HRESULT code,
                     uint32_t nvCode, uint32_t row, const wchar_t* helpFile, uint32_t topic, uint32_t flags) {
    // The old texts are freed before the new ones are read, so the arguments must not point into
    // texts that this record owns.
    ClearErrorRecord(r);
    r->category = category;
    r->message = message;
    r->helpFile = helpFile;
    // Texts that come with an ownership flag belong to the record from here on. The pending bit
    // survives the refill.
    r->flags = (r->flags & kErrorPending) | (flags & kErrorOwnershipFlags);
    // A copy is made only of a text that was not handed over: replacing an owned pointer by a copy
    // would lose the original.
    if ((flags & kErrorCopyCategory) && category && !(r->flags & kErrorCategoryOwned)) {
        r->category = CopyErrorText(category);
        r->flags |= kErrorCategoryOwned;
    }
    if ((flags & kErrorCopyMessage) && message && !(r->flags & (kErrorMessageBstr | kErrorMessageOwned))) {
        // The field holds the units of a counted text, which is the form FreeUnitsText expects for
        // this flag.
        r->message = CopyErrorText(message)->units;
        r->flags |= kErrorMessageOwned;
    }
    if ((flags & kErrorCopyHelpFile) && helpFile && !(r->flags & (kErrorHelpFileBstr | kErrorHelpFileOwned))) {
        r->helpFile = CopyErrorText(helpFile)->units;
        r->flags |= kErrorHelpFileOwned;
    }
    r->argumentPosition = g_argumentContext.position;
    const ArgumentNameTable* names = g_argumentContext.names;
    // Positions count from 1: position 2 takes names[1]. Position 0, or one beyond the table,
    // leaves the argument unnamed.
    if (names && r->argumentPosition > 0 && names->count >= r->argumentPosition &&
        names->names[r->argumentPosition - 1]) {
        r->argumentName = CopyErrorText(names->names[r->argumentPosition - 1]);
        r->flags |= kErrorArgumentNameOwned;
    }
    r->flags |= kErrorPending;
    r->topicId = topic;
    r->code = code;
    r->nvCode = nvCode;
    r->innerCode = row;
}

void FillErrorRecordByIndex(ErrorRecord* record, uint32_t row) {
    const ErrorCatalogueRow& entry = ErrorCatalogueEntry(row);
    FillErrorRecordByIndexAndCode(record, row, static_cast<HRESULT>(entry.code));
}

void FillErrorRecordByIndexAndCode(ErrorRecord* record, uint32_t row, HRESULT code) {
    // An unknown row becomes the internal error, so that message, category and help topic agree
    // with each other.
    if (row >= kErrorCatalogueSize) row = kErrInternal;
    const ErrorCatalogueRow& entry = ErrorCatalogueEntry(row);
    // Flags of 0 mean that category, message and help file are borrowed and not copied.
    FillErrorRecord(record, ErrorCategoryText(entry.category), entry.message, code, entry.nvCode, row,
                    EngineHelpFile(), kErrorTopicBase + row, 0);
}

void SetError(const CountedText* category, const wchar_t* message, HRESULT code, uint32_t nvCode, uint32_t row,
              const wchar_t* helpFile, uint32_t topic, uint32_t flags) {
    ErrorRecord* pending = PendingErrorRecord();
    if (pending->flags & kErrorPending) {
        // The first error wins; texts handed over with this one are not kept.
        ErrorRecord discarded = {};
        discarded.category = category;
        discarded.message = message;
        discarded.helpFile = helpFile;
        // Marks the texts whose ownership came with the call, so that ClearErrorRecord frees those
        // and leaves the borrowed ones alone.
        discarded.flags = flags & kErrorHandedOverFlags;
        ClearErrorRecord(&discarded);
        return;
    }
    // While the pending record is the current one, its error moves to the saved record before
    // being overwritten, so that ReraiseHandledError can bring it back.
    if (g_currentErrorRecord == pending) SaveErrorRecord();
    FillErrorRecord(pending, category, message, code, nvCode, row, helpFile, topic, flags);
    // Comes after the fill, because filling clears the location.
    RecordLocationIfRunning(pending);
}

void SetErrorByIndex(uint32_t row) {
    // Checked here as well, since the catalogue entry is read for its code before the next
    // function tests the row.
    if (row >= kErrorCatalogueSize) row = kErrInternal;
    SetErrorByIndexAndCode(row, static_cast<HRESULT>(ErrorCatalogueEntry(row).code));
}

void SetErrorByIndexAndCode(uint32_t row, HRESULT code) {
    if (row >= kErrorCatalogueSize) row = kErrInternal;
    const ErrorCatalogueRow& entry = ErrorCatalogueEntry(row);
    SetError(ErrorCategoryText(entry.category), entry.message, code, entry.nvCode, row, EngineHelpFile(),
             kErrorTopicBase + row, 0);
}

void ResetErrorRecordToIndex(uint32_t row) {
    ErrorRecord* pending = PendingErrorRecord();
    // A pending error keeps its texts and codes and loses just its location; otherwise the record
    // is filled from the row, which also marks it pending.
    if (pending->flags & kErrorPending) {
        ClearCurrentLocation(pending);
        ClearRaisedLocation(pending);
        return;
    }
    ClearErrorRecord(pending);
    FillErrorRecordByIndex(pending, row);
}

void SetErrorFromHResult(HRESULT code) {
    // SetError would keep the earlier error, but SetSystemMessageText below would still change its
    // record, so this returns first.
    if (IsErrorPending()) return;
    // The row supplies category and defaults, while the record keeps the original code even when
    // RowForHResult finds no entry for it.
    SetErrorByIndexAndCode(RowForHResult(code), code);
    SetSystemMessageText(PendingErrorRecord(), code);
}

// Takes the description and help file out of info; bstrSource stays with the caller. When an error
// is already pending, info is left untouched.
void SetErrorFromExcepInfo(HRESULT code, EXCEPINFO* info) {
    if (IsErrorPending()) return;
    if (code != DISP_E_EXCEPTION || !info) {
        SetErrorFromHResult(code);
        return;
    }
    // A server may delay filling in the structure, so this runs before its fields are read.
    if (info->pfnDeferredFillIn) info->pfnDeferredFillIn(info);
    // Without an scode, one more attempt is made to obtain it; if it is still 0, the code passed
    // in stays in use.
    if (info->scode == 0) ScodeFromDispatchMessage(info);
    if (info->scode != 0) code = info->scode;
    const uint32_t row = RowForHResult(code);
    const ErrorCatalogueRow& entry = ErrorCatalogueEntry(row);
    const wchar_t* message = entry.message;
    const wchar_t* helpFile = EngineHelpFile();
    uint32_t topic = kErrorTopicBase + row;
    uint32_t flags = 0;
    if (info->bstrHelpFile) {
        helpFile = info->bstrHelpFile;
        // The help context is meaningful only with the server's own help file, so both are taken
        // together.
        topic = info->dwHelpContext;
        flags |= kErrorHelpFileBstr;
        // The record frees this string now; a pointer left in info would let FreeExcepInfoStrings
        // free it again.
        info->bstrHelpFile = nullptr;
    }
    const bool described = info->bstrDescription != nullptr;
    if (described) {
        message = info->bstrDescription;
        flags |= kErrorMessageBstr;
        info->bstrDescription = nullptr;
    }
    SetError(ErrorCategoryText(entry.category), message, code, entry.nvCode, row, helpFile, topic, flags);
    // The system's text is used only when the server gave no description of its own.
    if (!described) SetSystemMessageText(PendingErrorRecord(), code);
}

void SetPendingErrorFrom(const ErrorRecord* record) {
    ErrorRecord* pending = PendingErrorRecord();
    if (pending->flags & kErrorPending) return;
    if (g_currentErrorRecord == pending) SaveErrorRecord();
    // CopyErrorRecord clears the target first, which is why the handled error was saved on the
    // line above.
    CopyErrorRecord(pending, record);
    // The source need not be marked pending, so the bit is set here.
    pending->flags |= kErrorPending;
    RecordLocationIfRunning(pending);
}

// Call it after the error was set, since filling the record writes nvCode again.
void SetPendingNvCode(uint32_t nvCode) { PendingErrorRecord()->nvCode = nvCode; }

// Joins the old message, a colon and the text: "Abc" and "x" give "Abc:x", for which 3 + 1 + 1 + 1
// = 6 units are allocated. A null message counts as empty, giving ":x".
void AppendErrorMessage(ErrorRecord* r, const wchar_t* text) {
    const wchar_t* old = r->message ? r->message : L"";
    const uint32_t oldLength = BstrOrTextLength(old, r->message && (r->flags & kErrorMessageBstr));
    const uint32_t textLength = text ? static_cast<uint32_t>(std::wcslen(text)) : 0;
    CountedText* joined = AllocCountedText(oldLength + 1 + textLength + 1);
    std::memcpy(joined->units, old, 2 * static_cast<size_t>(oldLength));
    joined->units[oldLength] = L':';
    if (textLength) std::memcpy(joined->units + oldLength + 1, text, 2 * static_cast<size_t>(textLength));
    joined->units[oldLength + 1 + textLength] = L'\0';
    // The old message is freed only now, after its units were copied. The joined one is a counted
    // text even if the old one was a BSTR, so the flags change with it.
    FreeUnitsText(r->message, r->flags, kErrorMessageBstr, kErrorMessageOwned);
    r->message = joined->units;
    r->flags = (r->flags & ~kErrorMessageBstr) | kErrorMessageOwned;
}

void CopyErrorRecord(ErrorRecord* dst, const ErrorRecord* src) {
    // Clearing dst would otherwise free the texts about to be copied.
    if (dst == src) return;
    ClearErrorRecord(dst);
    const uint32_t pendingBit = dst->flags & kErrorPending;
    *dst = *src;
    // After the assignment the pointers are still those of src, so dst claims none of them; each
    // flag returns once dst has its own copy. The result is pending if either record was.
    dst->flags = (src->flags & ~kErrorOwnershipFlags) | pendingBit | (src->flags & kErrorPending);
    // Every text that src owns gets a copy of dst's own (BSTRs become counted texts).
    if (src->flags & kErrorCategoryOwned) {
        dst->category = CopyErrorText(src->category);
        dst->flags |= kErrorCategoryOwned;
    }
    if (src->message && (src->flags & (kErrorMessageBstr | kErrorMessageOwned))) {
        const bool bstr = (src->flags & kErrorMessageBstr) != 0;
        dst->message = CopyErrorText(src->message, BstrOrTextLength(src->message, bstr))->units;
        dst->flags |= kErrorMessageOwned;
    }
    if (src->helpFile && (src->flags & (kErrorHelpFileBstr | kErrorHelpFileOwned))) {
        const bool bstr = (src->flags & kErrorHelpFileBstr) != 0;
        dst->helpFile = CopyErrorText(src->helpFile, BstrOrTextLength(src->helpFile, bstr))->units;
        dst->flags |= kErrorHelpFileOwned;
    }
    struct NameField {
        const CountedText* ErrorRecord::*field;
        uint32_t flag;
    };
    // Pairs each name field with its ownership flag so that one loop serves them. A new owned name
    // needs a row here and handling in the clearing functions.
    static constexpr NameField kNames[] = {
        {&ErrorRecord::argumentName, kErrorArgumentNameOwned},
        {&ErrorRecord::objectName, kErrorObjectNameOwned},
        {&ErrorRecord::macroName, kErrorMacroNameOwned},
        {&ErrorRecord::raisedObjectName, kErrorRaisedObjectNameOwned},
        {&ErrorRecord::raisedMacroName, kErrorRaisedMacroNameOwned},
    };
    for (const NameField& name : kNames) {
        // Names without the flag are borrowed and stay shared with src.
        if (src->flags & name.flag) {
            dst->*name.field = CopyErrorText(src->*name.field);
            dst->flags |= name.flag;
        }
    }
}

void FreeExcepInfoStrings(EXCEPINFO* info) {
    if (info->bstrSource) SysFreeString(info->bstrSource);
    if (info->bstrDescription) SysFreeString(info->bstrDescription);
    if (info->bstrHelpFile) SysFreeString(info->bstrHelpFile);
    // With the pointers nulled, a second call finds nothing to free.
    info->bstrSource = info->bstrDescription = info->bstrHelpFile = nullptr;
}

bool IsLookupErrorCategory(const ErrorRecord* record) {
    const CountedText* category = record->category;
    if (!category) return false;
    for (ErrorCategory lookup : {kCatSearch, kCatConstraint}) {
        const CountedText* text = ErrorCategoryText(lookup);
        // Identical pointers settle it for the engine's own texts; the comparison below recognises
        // copies and equal texts from elsewhere.
        if (category == text) return true;
        if (CompareCountedTexts(category, text, kCompareNormalizeA | kCompareNormalizeB) == 0) return true;
    }
    return false;
}

CaughtExceptionGuard::~CaughtExceptionGuard() { DeleteCaughtException(this); }

void DeleteCaughtException(CaughtExceptionGuard* guard) {
    if (guard->exception) guard->exception->Delete();
    // Nulling the pointer lets the function be called early: the destructor then finds nothing
    // left to delete.
    guard->exception = nullptr;
}

// Drops the pending bit and leaves texts and codes readable, as CatchByCategory needs when it
// looks at innerCode afterwards.
void ClearPendingError() {
    PendingErrorRecord()->flags &= ~kErrorPending;
    g_runtimeHooks.clearErrorHandlerWord();
}

// Raising.

void RaiseError(uint32_t row) {
    // If an error is already pending it is kept, and the throw then reports that one instead of
    // this row.
    SetErrorByIndex(row);
    ThrowPending();
}

void RaiseErrorWithCode(uint32_t row, HRESULT code) {
    SetErrorByIndexAndCode(row, code);
    ThrowPending();
}

void RaiseHResult(HRESULT code) {
    SetErrorFromHResult(code);
    ThrowPending();
}

void RaiseExcepInfo(HRESULT code, EXCEPINFO* info) {
    SetErrorFromExcepInfo(code, info);
    ThrowPending();
}

void RaiseCustomError(const CountedText* category, const wchar_t* message, HRESULT code, uint32_t nvCode,
                      uint32_t row, const wchar_t* helpFile, uint32_t topic, uint32_t flags) {
    // SetError frees handed-over texts when an earlier error wins, so the caller gives them up in
    // both cases.
    SetError(category, message, code, nvCode, row, helpFile, topic, flags);
    ThrowPending();
}

void RaiseErrorAtOffset(ModuleLineSource* module, int32_t offset, const CountedText* category, const wchar_t* message,
                        HRESULT code, uint32_t nvCode, uint32_t row, const wchar_t* helpFile, uint32_t topic,
                        uint32_t flags) {
    // Unlike SetError, this error replaces a pending one, so the bit is cleared and the record
    // filled directly.
    ClearPendingError();
    ErrorRecord* pending = PendingErrorRecord();
    if (g_currentErrorRecord == pending) SaveErrorRecord();
    FillErrorRecord(pending, category, message, code, nvCode, row, helpFile, topic, flags);
    uint32_t line = 1;
    uint32_t column = 1;
    g_runtimeHooks.locateOffset(module, offset, &line, &column);
    if (static_cast<int32_t>(line) <= 0) {
        line = 1;
        column = 1;
    }
    StoreErrorLocation(pending, line, column, g_runtimeHooks.moduleObjectName(module), nullptr, 0);
    ThrowPending();
}

void RethrowPendingError() {
    ErrorRecord* pending = PendingErrorRecord();
    // A line of 0 means that no location was recorded; an existing one is kept. In stack overflow
    // state 1, set by RaiseStackOverflow, the hooks are not called for it.
    if (pending->line == 0 && g_stackOverflowState != 1) RecordLocationIfRunning(pending);
    // A handler may have cleared the bit before passing the error on.
    pending->flags |= kErrorPending;
    ThrowPending();
}

void RaiseDateStatusError() {
    const int32_t status = g_dateStatus;
    // Statuses 0 to 11 map to consecutive rows, so 3 gives kErrDateBase + 3; others give row 212.
    RaiseError(status >= 0 && status <= 11 ? kErrDateBase + status : 212);
}

void RaiseLikeError(int32_t status) {
    // A negative status, or one leading past row 222, falls back to the base row.
    RaiseError(status >= 0 && kErrLikeBase + status <= 222 ? kErrLikeBase + status : kErrLikeBase);
}

void RaiseRegexError(int32_t status) {
    // Same scheme as for the LIKE errors, with row 237 as the last one.
    RaiseError(status >= 0 && kErrRegexBase + status <= 237 ? kErrRegexBase + status : kErrRegexBase);
}

uint32_t RowForDecimalStatus(int32_t status) {
    // Indexed by status: 0 gives row 48, 1 gives 56 and 13 gives 47, while 14 or -1 gives
    // kErrArithmetic. The bound below must match the table's length.
    static constexpr uint32_t kRows[] = {48, 56, 49, 57, 58, 59, 1, 60, 50, 51, 48, 48, 54, 47};
    return status >= 0 && status < 14 ? kRows[status] : kErrArithmetic;
}

void RaiseDecimalStatusError() { RaiseError(RowForDecimalStatus(g_decimalStatus)); }

void RaiseStackOverflow() {
    // Set before raising, so that RethrowPendingError later records no location for this error.
    g_stackOverflowState = 1;
    RaiseStackShortage();
}

// Copies a prepared record instead of filling one, which avoids allocating texts and running
// hooks. It overwrites an error that was already pending.
void RaiseStackShortage() {
    ErrorRecord* pending = PendingErrorRecord();
    ClearErrorRecord(pending);
    const uint32_t flags = pending->flags;
    *pending = g_stackOverflowRecord;
    // The prepared record's texts are borrowed, so no ownership is claimed. The remaining flags
    // are those the pending record had before.
    pending->flags = (flags & ~kErrorOwnershipFlags) | kErrorPending;
    ThrowPending();
}

void RaiseStatement(const void* operand) {
    // RaiseErrorObject always ends by throwing, so the next line is reached only without an
    // operand.
    if (operand) RaiseErrorObject(operand);
    ReraiseHandledError();
}

void RaiseErrorObject(const void* operand) {
    ScopedValue value;
    g_runtimeHooks.evaluateOperand(value.get(), operand);
    ResolveValueIfNeeded(value.get(), kResolveIndirect);
    const uint8_t type = value.cell.type();
    if (type != kTypeObject && type != kTypeNamedObject) RaiseError(kErrNotErrorObject);
    EngineObjectInterface* object = value.cell.v.object;
    const int32_t member = object->GetRoleMember(kRoleRaise);
    // An object without a member in the raise role cannot be raised.
    if (member == -1) RaiseError(kErrNotErrorObject);
    // The member's own code may let go of the variable the object was read from: the object is
    // held while it runs.
    const ComPtr<IUnknown> holding = ComPtr<IUnknown>::Share(object);
    {
        // The inner block releases the result and the empty argument frame before the raise below.
        ScopedValue result;
        ScopedValueFrame frame(0);
        object->CallMember(member, L"RAISE", kCallValue, frame.get(), result.get());
    }
    // Reached when the member returned without throwing, so the object did not raise an error
    // itself.
    RaiseError(kErrNotErrorObject);
}

void ReraiseHandledError() {
    ErrorRecord* pending = PendingErrorRecord();
    ErrorRecord* saved = SavedErrorRecord();
    // The handled error was moved aside by SaveErrorRecord and is moved back here, replacing
    // whatever the pending record held.
    if (g_currentErrorRecord == saved) {
        ClearErrorRecord(pending);
        const uint32_t pendingBit = pending->flags & kErrorPending;
        *pending = *saved;
        pending->flags = (saved->flags & ~kErrorPending) | pendingBit;
        // The texts belong to the pending record again; without this both records would free them.
        saved->flags &= ~kErrorOwnershipFlags;
        g_currentErrorRecord = pending;
    }
    // A handled error is no longer pending, so the place of the reraise is recorded;
    // StoreErrorLocation keeps the first place if that had a line and a name.
    if (!(pending->flags & kErrorPending)) {
        pending->flags |= kErrorPending;
        RecordLocationIfRunning(pending);
    }
    RethrowPendingError();
}

// Location.

void RecordErrorLocation(ErrorRecord* record) { g_runtimeHooks.recordErrorLocation(record); }

void StoreErrorLocation(ErrorRecord* r, uint32_t line, uint32_t column, const CountedText* objectName,
                        const CountedText* macroName, uint32_t level) {
    if (r->raisedLine != 0 && (r->raisedObjectName || r->raisedMacroName)) {
        ClearCurrentLocation(r);
        if (objectName) {
            r->objectName = CopyErrorText(objectName);
            r->flags |= kErrorObjectNameOwned;
        }
        if (macroName) {
            r->macroName = CopyErrorText(macroName);
            r->flags |= kErrorMacroNameOwned;
        }
    } else {
        ClearRaisedLocation(r);
        if (objectName) {
            r->raisedObjectName = CopyErrorText(objectName);
            r->flags |= kErrorRaisedObjectNameOwned;
        }
        if (macroName) {
            r->raisedMacroName = CopyErrorText(macroName);
            r->flags |= kErrorRaisedMacroNameOwned;
        }
        r->raisedLine = line;
        r->raisedColumn = column;
        r->raisedMacroLevel = level;
    }
    // Set in both cases, because RethrowPendingError reads a non-zero line as a recorded location.
    r->line = line;
    r->column = column;
    r->macroLevel = level;
}

void SetErrorLocationExplicit(uint32_t line, uint32_t column, const CountedText* objectName,
                              const CountedText* macroName, uint32_t level) {
    ErrorRecord* pending = PendingErrorRecord();
    ClearCurrentLocation(pending);
    // With the raised location cleared, the call below stores the given place as the first one.
    ClearRaisedLocation(pending);
    StoreErrorLocation(pending, line, column, objectName, macroName, level);
}

void SaveErrorRecord() {
    ErrorRecord* pending = PendingErrorRecord();
    ErrorRecord* saved = SavedErrorRecord();
    // One error is kept aside at a time: what the saved record held before is freed.
    ClearErrorRecord(saved);
    // Tells SetError that the error is already set aside, and ReraiseHandledError where to find
    // it.
    g_currentErrorRecord = saved;
    *saved = *pending;
    pending->flags &= ~kErrorOwnershipFlags;  // the texts now belong to the saved copy
}

// Returns the index of the first entry with a matching category, so the order of the entries
// decides: a match in the third gives 2. Without a match the error is thrown on and the function
// does not return.
uint32_t CatchByCategory(const CategoryHandlerEntry* entries, const CategoryHandlerEntry* end) {
    const ErrorRecord* pending = PendingErrorRecord();
    for (const CategoryHandlerEntry* entry = entries; entry < end; ++entry) {
        for (uint32_t i = 0; i < entry->count; ++i) {
            const CountedText* category = entry->categories[i];
            // An empty slot, or a pending error without a category, matches nothing here.
            if (!category || !pending->category) continue;
            if (CompareCountedTexts(pending->category, category, kCompareNormalizeA | kCompareNormalizeB) != 0)
                continue;
            ClearPendingError();
            // Copying an error text may have given up the text reserve, so the reserves are
            // renewed once the out-of-memory error is caught.
            if (pending->innerCode == kErrOutOfMemory) RenewMemoryReserves();
            return static_cast<uint32_t>(entry - entries);
        }
    }
    RethrowPendingError();
}
