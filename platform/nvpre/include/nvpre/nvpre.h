// NVPRE.dll: the maker's value runtime library, the value model of runtime/ built as a library
// of its own for the preview server and the host's document control. Its entries are reached
// by ordinal only (NVPRE.dll exports no names); the names below are this header's, bound to
// the ordinals by the import library that nvpre.def describes.
//
// Cells, texts, frames and error records have the runtime's layouts (runtime/value.h and
// friends); callers use those headers for the layouts and the inline helpers only, and reach
// every routine of the runtime through an entry here, so that there is one value stack, one
// pending error and one class-library copy in the process.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/convert.h"
#include "runtime/counted_text.h"
#include "runtime/decimal.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

#ifdef NVPRE_BUILDING
#define NVPRE_DATA extern
#else
#define NVPRE_DATA extern __declspec(dllimport)
#endif

// A catalogue entry that the raise entry (337) takes: the row to raise.
struct NvCatalogueEntry {
    uint32_t row;
};

// A global procedure found by name (524) and called (48).
struct NvGlobalProcedure;

extern "C" {

// ---- data ----
// 323: the process-wide value stack (top, limit, then the block table).
NVPRE_DATA ValueStack NvValueStack;
// 409: the overflow error's catalogue entry (row 49).
NVPRE_DATA const NvCatalogueEntry NvOverflowEntry;
// 445, 447, 449, 450, 452: the conversion tables to date, real(8), truth, integer(4) and text,
// each 32 handlers indexed by the type code (tag AND 0x1F).
NVPRE_DATA ToDateHandler const* const NvDateTable;
NVPRE_DATA ToRealHandler const* const NvRealTable;
NVPRE_DATA ValueTestHandler const* const NvTruthTable;
NVPRE_DATA ToInt32Handler const* const NvInt32Table;
NVPRE_DATA ToTextHandler const* const NvTextTable;

// ---- value stack ----
// 159: makes room for n more cells (growing the stack when top + n passes the limit), moves
// the top past them and answers the old top, the new frame's base.
uint32_t NvReserveStackCells(uint32_t n);
// 160: pops the stack back to base and clears every cell it leaves (nothing when base is not
// below the top).
void NvPopStack(uint32_t base);
// 307: the address of a stack cell.
ValueCell* NvStackCell(uint32_t index);

// ---- values ----
// 162: releases the cell's payload when it owns it; the cell becomes nil.
void NvClearValue(ValueCell* cell);
// 70: the cell gets an owned copy of the holder's bytes (0x8080000F).
void NvSetBinaryCopy(ValueCell* cell, const ByteHolder* holder);
// 396: the cell gets the decimal (its byte form is checked: more than 20 digits or an
// exponent outside the decimal range raises row 66).
void NvSetDecimal(ValueCell* cell, const DecimalNumber* number);
// 315: the cell becomes a new empty associative array (0x80800013).
void NvNewAssocArray(ValueCell* cell);
// 279: copies every element of the associative array src into the array dst (row 67 when
// either is no associative array).
void NvAssocCopy(ValueCell* dst, const ValueCell* src);
// 498: the runtime's null object (the object that stands for Nothing); borrowed.
EngineObjectInterface* NvNullObject();
// 156: the cell as an engine object, a reference added (nil: the null object; row 79 for a
// value that is no object).
EngineObjectInterface* NvValueToObject(const ValueCell* cell);
// 154: the cell as an IUnknown, a reference added (row 79 when it holds none).
IUnknown* NvValueToUnknown(const ValueCell* cell);
// 248: a host object for an IDispatch: the object's own engine interface, a reference added
// (an IDispatch without one raises the runtime's error).
EngineObjectInterface* NvHostObjectFromDispatch(IDispatch* dispatch);
// 305: calls the callable value's default member with the flags, the frame and the result.
void NvInvokeCallable(ValueCell* callable, uint32_t flags, ValueFrame* frame, ValueCell* result);

// ---- texts ----
// 485: a new text of n units (the NUL included), its count set; raises the memory exception.
CountedText* NvAllocText(uint32_t n);
// 601: the shared empty text (count 1); never freed.
const CountedText* NvEmptyText();
// 484: frees a text that 485 made (the shared empty text is left alone).
void NvFreeText(CountedText* text);
// 377, 378, 379: appends a NUL-terminated text, n units, or a counted text to a holder.
void NvAppendWideText(TextHolder* holder, const wchar_t* wide);
void NvAppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n);
void NvAppendCountedText(TextHolder* holder, const CountedText* text);

// ---- named objects and global procedures ----
// 352: the object registered under the name (count units), a reference added; a name that
// nothing registered raises row 113.
EngineObjectInterface* NvFindNamedObject(const wchar_t* name, uint32_t count);
// 353: registers an object under a name (a reference is kept; null removes the name). The
// host registers its named objects here.
void NvRegisterNamedObject(const wchar_t* name, EngineObjectInterface* object);
// 524: a global procedure by name, prepared for a call; null when there is none (this runtime
// has no global procedures).
NvGlobalProcedure* NvPrepareGlobalCall(const wchar_t* name);
// 48: calls a prepared global procedure (row 113 for none).
void NvCallGlobal(NvGlobalProcedure* procedure, ValueFrame* frame, ValueCell* result);

// ---- errors ----
// 306: the pending error record.
ErrorRecord* NvPendingError();
// 240: resets the error state: no error pending.
void NvResetErrorState();
// 337: raises the entry's catalogue row (throws the runtime's CTvmException).
[[noreturn]] void NvRaiseEntry(const NvCatalogueEntry* entry);
// 339: the general case of 362: raises an error carrying the exception's own message (or the
// internal-error row when it has none).
[[noreturn]] void NvRaiseFromException(CException* exception);
// 362: turns a class-library exception into the runtime's error and raises it: the runtime's
// own exception re-raises its pending error, the class library's known kinds get their rows
// and any other class-library exception goes through 339. Answers -1 (raising nothing) for an
// exception it cannot convert (none given).
int NvConvertException(CException* exception);

// ---- diagnostics ----
// 600: blocks of the runtime's allocator that are live (texts, buffers, stack blocks).
int32_t NvLiveBlockCount();

}  // extern "C"
