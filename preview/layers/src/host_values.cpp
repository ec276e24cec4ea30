// Host results as plain numbers, texts and objects; texts and holders over the runtime's
// allocator; the empty argument and the temporary cells.
#include <cstring>
#include <ctime>

#include "preview/host_call.h"

namespace preview {

namespace {

// Moves data between host value cells, counted texts and text holders, and turns cells into plain
// numbers, dates and interface pointers. The conversions index the runtime's tables with the type
// bits of the tag, after short-cutting the types whose payload can be used directly. A text holder
// is either shared, pointing at a text it must not free, or owned; the release, assign and copy
// functions keep state and pointer in step. The temporary pool and the empty argument are
// file-wide state that ReleaseLayerStatics clears.
ValueCell g_emptyArgument = {kTagNil, {}, {}};

// The temporary pool: nil cells, replaced by a larger array when a caller needs more.
ValueCell* g_pool = nullptr;
// Zero exactly while g_pool is null, so the clearing loops need no null test.
uint32_t g_poolCount = 0;

void SetShared(TextHolder* holder, const CountedText* text) {
    holder->state = kHolderShared;
    holder->text = const_cast<CountedText*>(text);
}

// The pool and the empty argument are given back when the program ends.
struct LayerStaticsAtExit {
    ~LayerStaticsAtExit() { ReleaseLayerStatics(); }
} g_layerStaticsAtExit;

}  // namespace

const ValueCell* EmptyArgument() { return &g_emptyArgument; }

ValueCell* TemporaryCells(uint32_t n) {
    // Cells are handed out again as the last user left them. A request for 0 cells before the
    // first allocation still goes on, because g_pool is null.
    if (n <= g_poolCount && g_pool) return g_pool;
    const uint32_t count = n < 2 ? 2 : n;
    auto* cells = new ValueCell[count];
    for (uint32_t i = 0; i < count; ++i) preview::InitEmptyValue(&cells[i]);
    // Growing drops the old cells instead of moving them, so pointers from an earlier call and
    // their contents are gone afterwards.
    for (uint32_t i = 0; i < g_poolCount; ++i) preview::ClearValue(&g_pool[i]);
    delete[] g_pool;
    g_pool = cells;
    g_poolCount = count;
    return g_pool;
}

void ReleaseLayerStatics() {
    for (uint32_t i = 0; i < g_poolCount; ++i) preview::ClearValue(&g_pool[i]);
    delete[] g_pool;
    // Pointer and count are reset so that a second call, such as the one at program end, finds
    // nothing to free.
    g_pool = nullptr;
    g_poolCount = 0;
    preview::ClearValue(&g_emptyArgument);
}

// ---- texts ----

CountedText* CountedTextFromWide(const wchar_t* wide) {
    // Null counts as an empty text. The extra unit in the allocation is the terminator: "abc" asks
    // for 4 units.
    const auto n = static_cast<uint32_t>(wide ? std::wcslen(wide) : 0);
    CountedText* text = NvAllocText(n + 1);
    if (n) std::memcpy(text->units, wide, n * sizeof(wchar_t));
    text->units[n] = L'\0';
    return text;
}

void InitTextHolder(TextHolder* holder, const wchar_t* wide) {
    // Null and empty texts share the runtime's empty text instead of allocating. What the holder
    // held before is not released here; AssignTextHolder is the one for a holder in use.
    if (!wide || !wide[0]) {
        SetShared(holder, NvEmptyText());
        return;
    }
    holder->text = preview::CountedTextFromWide(wide);
    holder->state = kHolderOwned;
}

void AssignTextHolder(TextHolder* holder, const wchar_t* wide) {
    // The old text goes first, so wide must not point into this holder's own text.
    preview::ReleaseTextHolder(holder);
    preview::InitTextHolder(holder, wide);
}

void ReleaseTextHolder(TextHolder* holder) {
    if (holder->state == kHolderOwned) NvFreeText(holder->text);
    SetShared(holder, NvEmptyText());
}

void CopyTextHolder(TextHolder* dst, const TextHolder* src) {
    // Without this test a self-copy would release the text before reading it.
    if (dst == src) return;
    preview::ReleaseTextHolder(dst);
    // An owned text is duplicated so that each holder frees its own; a shared one needs only its
    // pointer copied.
    if (src->state == kHolderOwned) {
        preview::InitTextHolder(dst, src->text->units);
        return;
    }
    *dst = *src;
}

void AppendWideText(TextHolder* holder, const wchar_t* wide) { NvAppendWideText(holder, wide); }
void AppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n) { NvAppendWideChars(holder, wide, n); }
void AppendCountedText(TextHolder* holder, const CountedText* text) { NvAppendCountedText(holder, text); }

void TextMid(TextHolder* dst, const TextHolder* src, int32_t start, int32_t count) {
    const auto length = static_cast<int32_t>(src->text->length());
    // With a length of 5, start 3 and count 10 give the last 2 units, and start 9 gives an empty
    // text. A negative count means the rest.
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count < 0 || count > length - start) count = length - start;
    CountedText* text = NvAllocText(static_cast<uint32_t>(count) + 1);
    std::memcpy(text->units, src->text->units + start, static_cast<size_t>(count) * sizeof(wchar_t));
    text->units[count] = L'\0';
    // The holder is overwritten without a release, so dst must not own a text on entry.
    dst->text = text;
    dst->state = kHolderOwned;
}

int32_t TextFind(const TextHolder* holder, const wchar_t* needle, int32_t start) {
    const wchar_t* text = holder->text->units;
    const auto length = static_cast<int32_t>(holder->text->length());
    if (start < 0) start = 0;
    if (!needle || start > length) return -1;
    const wchar_t* found = std::wcsstr(text + start, needle);
    // The index counts from the beginning of the text, not from start: "c" in "abcabc" from 3
    // gives 5.
    return found ? static_cast<int32_t>(found - text) : -1;
}

void GetValueText(const ValueCell* cell, TextHolder* holder) {
    if (cell->type() == kTypeString) {
        preview::ReleaseTextHolder(holder);
        preview::InitTextHolder(holder, cell->v.text->units);
        return;
    }
    NvTextTable[cell->tag & kTagTypeMask](cell, holder);
}

void ValueFromTextHolder(ValueCell* cell, const TextHolder* holder) {
    std::memset(cell, 0, sizeof *cell);
    if (holder->state == kHolderShared) {
        cell->v.text = holder->text;
        cell->tag = kTagStaticString;
        return;
    }
    cell->v.text = preview::CountedTextFromWide(holder->text->units);
    cell->tag = kTagOwnedString;
}

// ---- cells ----

void InitEmptyValue(ValueCell* cell) {
    std::memset(cell, 0, sizeof *cell);
    cell->tag = kTagNil;
}

void ClearValue(ValueCell* cell) {
    // Only owned payloads go to the runtime. The nil tag set afterwards makes a repeated clear
    // harmless.
    if (cell->tag & kFlagOwned) NvClearValue(cell);
    cell->tag = kTagNil;
}

EngineObjectInterface* ValueToObject(const ValueCell* cell) {
    if (cell->tag & (kKindObject | kKindNamed)) {
        EngineObjectInterface* object = cell->v.object;
        // The caller gets a reference of its own and must release it.
        if (object) object->AddRef();
        return object;
    }
    return NvValueToObject(cell);
}

void ValueToObjectRef(const ValueCell* cell, EngineObjectInterface** ref) {
    // Converted before the old reference is dropped: if the conversion throws, ref is unchanged.
    EngineObjectInterface* object = preview::ValueToObject(cell);
    ReleaseHostObject(ref);
    // The runtime's null object stands for no object.
    if (object == NvNullObject() || IsInvalidHostObject(object)) {
        if (object) object->Release();
        return;
    }
    *ref = object;
}

IUnknown* ValueToUnknown(const ValueCell* cell) {
    if (cell->tag & (kKindUnknown | kKindObject | kKindNamed)) {
        IUnknown* unknown = (cell->tag & kKindUnknown) ? cell->v.unknown : cell->v.object;
        if (unknown) unknown->AddRef();
        return unknown;
    }
    return NvValueToUnknown(cell);
}

bool ValueToBool(const ValueCell* cell) { return NvTruthTable[cell->tag & kTagTypeMask](cell) != 0; }
int32_t ValueToLong(const ValueCell* cell) { return NvInt32Table[cell->tag & kTagTypeMask](cell); }
double ValueToDouble(const ValueCell* cell) { return NvRealTable[cell->tag & kTagTypeMask](cell); }
DatePart ValueToDate(const ValueCell* cell) { return *NvDateTable[cell->tag & kTagTypeMask](cell); }

int16_t HostValueToInt16(const ValueCell* cell) {
    const int32_t value = preview::ValueToLong(cell);
    // 40000 raises the overflow entry instead of being cut to -25536.
    if (value < -32768 || value > 32767) NvRaiseEntry(&NvOverflowEntry);
    return static_cast<int16_t>(value);
}

DatePart DateFromTime(__time64_t time) {
    tm local{};
    if (_localtime64_s(&local, &time) != 0) return DatePart{};
    // tm counts months from 0 and years from 1900, so 4 and 118 become May 2018.
    return DatePart{static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
                    static_cast<uint16_t>(local.tm_year + 1900)};
}

void SetValueToToday(ValueCell* cell) {
    preview::ClearValue(cell);
    cell->v.date = preview::DateFromTime(_time64(nullptr));
    cell->tag = kTagDate;
}

}  // namespace preview
