// Script errors. Every error of the engine ends in the pending ErrorRecord, which lives in the
// one global CTvmException: raising fills that record (from a catalogue row, an HRESULT, an
// automation EXCEPINFO or a caught class-library exception), records where in the running
// macro it happened, and throws the global exception by pointer. Catchers never delete it.
//
// The first error wins: while an error is pending (flag kErrorPending), further fills change
// nothing until a handler clears the flag.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "classlib/exceptions.h"
#include "runtime/counted_text.h"

// Catalogue rows that the runtime and its users name in code.
enum ErrorRow : uint32_t {
    kErrOk = 0,
    kErrInternal = 1,
    kErrStackShortage = 3,
    kErrNotImplemented = 5,
    kErrFileIo = 8,
    kErrCannotRun = 15,
    kErrBadFileFormat = 16,
    kErrDefaultPropertyLoop = 32,
    kErrDivideByZero = 47,
    kErrArithmetic = 48,
    kErrOverflow = 49,
    kErrUnderflow = 50,
    kErrDecimalInexact = 51,
    kErrIntegerRange = 55,
    kErrOutOfMemory = 61,
    kErrBadValue = 66,
    kErrBadType = 67,
    kErrArgumentCount = 76,
    kErrObjectNotSet = 78,
    kErrNotObjectExpression = 79,
    kErrNotCollection = 80,
    kErrNotCollectionObject = 81,
    kErrNotNamedObject = 82,
    kErrNotErrorObject = 83,
    kErrNotReference = 84,
    kErrCannotAssignReference = 85,
    kErrPropertyNotReadable = 86,
    kErrPropertyNotWritable = 87,
    kErrCannotConvert = 94,
    kErrReadOnly = 101,
    kErrWriteOnly = 102,
    kErrInfoNotFound = 103,
    kErrUndefinedIndex = 107,
    kErrNotScannable = 112,
    kErrNoSuchMember = 113,
    kErrBreak = 177,
    kErrUnexpectedAutomation = 179,
    kErrDateBase = 200,        // + date status
    kErrDateRange = 208,
    kErrTimeRange = 209,
    kErrLikeBase = 215,        // + LIKE status
    kErrRegexBase = 223,       // + regular-expression status
};

constexpr uint32_t kErrorCatalogueSize = 238;
constexpr uint32_t kErrorTopicBase = 0x30000;


// The row for an HRESULT by the 270-pair map; an HRESULT not in it gives row 179.
uint32_t RowForHResult(HRESULT code);
// The map itself (sorted by HRESULT as unsigned numbers).
struct HResultRowPair {
    uint32_t code;
    uint32_t row;
};
const HResultRowPair* HResultRowMap(uint32_t* count);

// The 13 category texts.
enum ErrorCategory : uint32_t {
    kCatSystem, kCatTimeOut, kCatProgram, kCatArithmetic, kCatStorage, kCatConstraint,
    kCatSecurity, kCatShare, kCatSearch, kCatSyntax, kCatBreak, kCatVendor, kCatUser,
    kErrorCategoryCount
};
const CountedText* ErrorCategoryText(ErrorCategory category);

struct ErrorCatalogueRow {
    const wchar_t* message;
    ErrorCategory category;  // ErrorCategoryText gives its text
    uint32_t code;           // the HRESULT
    uint32_t nvCode;
};

// The constant catalogue (rows 0-237; a row number outside gives row 1).
const ErrorCatalogueRow& ErrorCatalogueEntry(uint32_t row);

// Record flags. Ownership flags say which texts the record must free.
enum : uint32_t {
    kErrorPending = 0x1,
    kErrorMessageBstr = 0x2,
    kErrorHelpFileBstr = 0x4,
    kErrorCategoryOwned = 0x8,
    kErrorMessageOwned = 0x10,
    kErrorHelpFileOwned = 0x20,
    kErrorArgumentNameOwned = 0x40,
    kErrorObjectNameOwned = 0x80,
    kErrorMacroNameOwned = 0x100,
    kErrorRaisedObjectNameOwned = 0x200,
    kErrorRaisedMacroNameOwned = 0x400,
    kErrorOwnershipFlags = 0x7FE,
    kErrorHandedOverFlags = 0x7BE,  // texts a caller may hand over to SetError

    // Request bits of the fill (never stored).
    kErrorCopyCategory = 0x10000,
    kErrorCopyMessage = 0x20000,
    kErrorCopyHelpFile = 0x40000,
};

struct ErrorRecord {
    const CountedText* category;
    const wchar_t* message;      // units of an owned CountedText (0x10), of an owned BSTR (0x2), or borrowed
    const wchar_t* helpFile;     // the same three forms (0x20, 0x4)
    uint32_t topicId;
    HRESULT code;
    uint32_t nvCode;
    uint32_t innerCode;          // the catalogue row
    uint32_t argumentPosition;
    const CountedText* argumentName;
    const CountedText* objectName;
    const CountedText* macroName;
    uint32_t line;
    uint32_t column;
    uint32_t macroLevel;
    const CountedText* raisedObjectName;
    const CountedText* raisedMacroName;
    uint32_t raisedLine;
    uint32_t raisedColumn;
    uint32_t raisedMacroLevel;
    uint32_t flags;
};

class CTvmException : public CException {
    DECLARE_DYNAMIC(CTvmException)
public:
    CTvmException();
    ~CTvmException() override;

    ErrorRecord m_record;  // the pending record
};

// The one instance (thrown by pointer, never deleted by catchers).
CTvmException* TheTvmException();
inline ErrorRecord* PendingErrorRecord() { return &TheTvmException()->m_record; }
ErrorRecord* SavedErrorRecord();
// Which record the script's error object looks at (the pending record, the saved copy, or the
// record of the exception object while a handler runs).
extern ErrorRecord* g_currentErrorRecord;
inline bool IsErrorPending() { return (PendingErrorRecord()->flags & kErrorPending) != 0; }
// Clears the pending flag and the executor's error-handler word (what a handler does).
void ClearPendingError();

// Engine-wide status words left by routines that report instead of throwing.
extern int32_t g_dateStatus;     // calendar, date/time parsing: statuses 0-11
extern int32_t g_likeStatus;     // LIKE matching
extern int32_t g_decimalStatus;  // currency and decimal arithmetic: statuses 0-13

// Stack-overflow state: 0 armed, 1 overflow being raised, 2 guard re-armed but still low.
extern uint32_t g_stackOverflowState;
// The record raised on stack overflow (prepared by the embedding application; row 3 until then).
extern ErrorRecord g_stackOverflowRecord;
// The engine's help-file name (null: none).
extern const CountedText* g_engineHelpFile;

// The compiler's error-offset override.
struct ErrorOffsetOverride {
    bool active;
    int32_t offset;
};
extern ErrorOffsetOverride g_errorOffsetOverride;

// The running call's argument names and the current argument position (the executor sets them,
// FillErrorRecord reads them).
struct ArgumentNameTable {
    uint32_t count;
    const CountedText* names[1];  // really `count` names
};
struct ArgumentContext {
    const ArgumentNameTable* names;
    uint32_t position;
};
extern ArgumentContext g_argumentContext;

// Filling (none throws).
void FillErrorRecord(ErrorRecord* record, const CountedText* category, const wchar_t* message, HRESULT code,
                     uint32_t nvCode, uint32_t row, const wchar_t* helpFile, uint32_t topic, uint32_t flags);
void FillErrorRecordByIndex(ErrorRecord* record, uint32_t row);
void FillErrorRecordByIndexAndCode(ErrorRecord* record, uint32_t row, HRESULT code);
void SetError(const CountedText* category, const wchar_t* message, HRESULT code, uint32_t nvCode, uint32_t row,
              const wchar_t* helpFile, uint32_t topic, uint32_t flags);
void SetErrorByIndex(uint32_t row);
void SetErrorByIndexAndCode(uint32_t row, HRESULT code);
void ResetErrorRecordToIndex(uint32_t row);
void SetErrorFromHResult(HRESULT code);
void SetErrorFromExcepInfo(HRESULT code, EXCEPINFO* info);
void ScodeFromDispatchMessage(EXCEPINFO* info);
// Replaces the pending message by the system's text for the HRESULT, when there is a usable one.
bool SetSystemMessageText(ErrorRecord* record, HRESULT code);
int TranslateMfcException(CException* exception);
void SetPendingErrorFrom(const ErrorRecord* record);
void SetPendingNvCode(uint32_t nvCode);
void AppendErrorMessage(ErrorRecord* record, const wchar_t* text);
void CopyErrorRecord(ErrorRecord* dst, const ErrorRecord* src);
void ClearErrorRecord(ErrorRecord* record);
void FreeExcepInfoStrings(EXCEPINFO* info);
bool IsLookupErrorCategory(const ErrorRecord* record);

// A guard that holds a caught class-library exception until it is deleted.
struct CaughtExceptionGuard {
    CException* exception = nullptr;
    ~CaughtExceptionGuard();
};
void DeleteCaughtException(CaughtExceptionGuard* guard);

// Raising: each ends by throwing TheTvmException() by pointer.
[[noreturn]] void RaiseError(uint32_t row);
[[noreturn]] void RaiseErrorWithCode(uint32_t row, HRESULT code);
[[noreturn]] void RaiseHResult(HRESULT code);
[[noreturn]] void RaiseExcepInfo(HRESULT code, EXCEPINFO* info);
[[noreturn]] void RaiseCustomError(const CountedText* category, const wchar_t* message, HRESULT code,
                                   uint32_t nvCode, uint32_t row, const wchar_t* helpFile, uint32_t topic,
                                   uint32_t flags);
struct ModuleLineSource;  // a module whose line table maps source offsets (the compiler's)
[[noreturn]] void RaiseErrorAtOffset(ModuleLineSource* module, int32_t offset, const CountedText* category,
                                     const wchar_t* message, HRESULT code, uint32_t nvCode, uint32_t row,
                                     const wchar_t* helpFile, uint32_t topic, uint32_t flags);
[[noreturn]] void RethrowPendingError();
[[noreturn]] void RaiseDateStatusError();     // row 200 + the date status
[[noreturn]] void RaiseLikeError(int32_t status);   // row 215 + status
[[noreturn]] void RaiseRegexError(int32_t status);  // row 223 + status
[[noreturn]] void RaiseDecimalStatusError();  // row by the decimal status
uint32_t RowForDecimalStatus(int32_t status);
// Row 3, the stack shortage. RaiseStackOverflow is for a fault on the guard page: it marks the
// guard as spent, so that the entry re-arms it and no location is recorded on the way out.
// RaiseStackShortage is for a check of the stack's room, made before the guard page was reached:
// the guard stays as it was.
[[noreturn]] void RaiseStackOverflow();
[[noreturn]] void RaiseStackShortage();
// A raise statement: with an operand it raises the error object the operand gives, without one
// it re-raises the error being handled.
[[noreturn]] void RaiseStatement(const void* operand);
[[noreturn]] void RaiseErrorObject(const void* operand);
[[noreturn]] void ReraiseHandledError();

// Location.
void RecordErrorLocation(ErrorRecord* record);
void StoreErrorLocation(ErrorRecord* record, uint32_t line, uint32_t column, const CountedText* objectName,
                        const CountedText* macroName, uint32_t level);
void SetErrorLocationExplicit(uint32_t line, uint32_t column, const CountedText* objectName,
                              const CountedText* macroName, uint32_t level);

// Nested errors.
void SaveErrorRecord();

// A table of handler entries for CatchByCategory: each a count of category texts and the texts.
struct CategoryHandlerEntry {
    uint32_t count;
    const CountedText* const* categories;
};
// Answers the index of the entry whose category matches the pending error; re-raises when none.
uint32_t CatchByCategory(const CategoryHandlerEntry* entries, const CategoryHandlerEntry* end);

// The emergency memory reserves.
void FreeTextReserve();        // the 4132-byte reserve for copying error texts
void RenewMemoryReserves();    // after a caught out-of-memory error
