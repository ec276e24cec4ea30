// The imported-constant table: import from type infos, comb sort, binary search and release.
#include "macro/imported_constants.h"

#include <cstring>

#include "handles/owners.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"
#include "runtime/value.h"
#include "text/normalize.h"
#include "text/primitives.h"

namespace {

// Builds and searches a table of named constants taken from type libraries. ImportConstants walks
// the project's references and passes each enum or module type info to ImportTypeLibConstants,
// which converts the constants, stores each name with its value in a pool block, appends an entry
// and sorts the table at the end. FindImportedConstant searches by halves, so it may only be given
// a sorted range. Entries point into the pool, whose blocks stay in place until
// FreeImportedConstants releases the whole table.
constexpr uint32_t kErrDuplicateConstant = 36;
constexpr uint32_t kErrSymbolTooLong = 144;
constexpr uint32_t kMaxNameUnits = 255;
constexpr uint32_t kShortTextUnits = 256;

// Unsigned bytes and words go to the next wider signed type so that their value survives: a VT_UI1
// of 200 becomes an int16 of 200, where an int8 would turn it negative. Types without a case raise
// kErrCannotConvert.
void IntegerOrTextFromVariant(ValueCell* cell, const VARIANT* variant) {
    switch (V_VT(variant)) {
    case VT_I1: cell->tag = kTagInt8; cell->v.i8 = V_I1(variant); return;
    case VT_UI1: cell->tag = kTagInt16; cell->v.i16 = V_UI1(variant); return;
    case VT_I2: cell->tag = kTagInt16; cell->v.i16 = V_I2(variant); return;
    case VT_UI2: cell->tag = kTagInt32; cell->v.i32 = V_UI2(variant); return;
    case VT_I4: cell->tag = kTagInt32; cell->v.i32 = V_I4(variant); return;
    case VT_INT: cell->tag = kTagInt32; cell->v.i32 = V_INT(variant); return;
    case VT_BSTR:
        // The text is set before the tag, so if the conversion raises, the cell is not yet marked
        // as owning a string.
        cell->v.text = CountedTextFromBstr(V_BSTR(variant));
        cell->tag = kTagOwnedString;
        return;
    default: RaiseError(kErrCannotConvert);
    }
}

void NoDuplicateNameSink(const wchar_t*) {}
ImportedConstantTable* NoConstantTable() { return nullptr; }

// Entries order by hash as a signed number, then by the normalised text.
int CompareEntries(uint32_t hashA, const wchar_t* nameA, uint32_t hashB, const wchar_t* nameB) {
    // The signed view puts hash 0x80000000 before hash 0. Sort and search share this function and
    // so agree on the order; changing it for one alone would make lookups miss.
    const int32_t a = static_cast<int32_t>(hashA);
    const int32_t b = static_cast<int32_t>(hashB);
    if (a != b) return a < b ? -1 : 1;
    return CompareWideText(nameA, nameB);
}

// Allocation in the pool: the first block along the chain with room; a new block at the end
// when none has. Allocations start 4-aligned.
void* PoolAllocate(ImportedConstantTable* table, uint32_t bytes) {
    // Rounds up to a multiple of 4: 10 bytes take 12, so nextFree stays aligned for the following
    // request.
    bytes = (bytes + 3) & ~3u;
    if (bytes > kConstantPoolBlockBytes) return nullptr;
    ConstantPoolBlock** link = &table->pool;
    for (ConstantPoolBlock* block = table->pool; block; block = block->next) {
        if (block->freeBytes >= bytes) {
            void* at = block->nextFree;
            block->nextFree += bytes;
            block->freeBytes -= bytes;
            return at;
        }
        // After the loop, link is the last block's next field, or table->pool when the chain is
        // empty, so one store appends in both cases.
        link = &block->next;
    }
    auto* block = static_cast<ConstantPoolBlock*>(TryAllocRuntimeBlock(sizeof(ConstantPoolBlock) + kConstantPoolBlockBytes));
    if (!block) return nullptr;
    block->next = nullptr;
    block->nextFree = reinterpret_cast<char*>(block + 1) + bytes;
    block->freeBytes = kConstantPoolBlockBytes - bytes;
    *link = block;
    return block + 1;
}

uint32_t KindOfValue(const ValueCell* value) {
    switch (value->type()) {
    case kTypeInt8: return kImportedInt8;
    case kTypeInt16: return kImportedInt16;
    case kTypeInt32: return kImportedInt32;
    // The limit counts units, not bytes: 256 units are still copied inline, 257 go into a full
    // cell.
    case kTypeString: return value->v.text->count <= kShortTextUnits ? kImportedShortText : kImportedCell;
    default: return kImportedCell;
    }
}

// Must match what StoreValue writes. An int8 takes 2 bytes because it is stored widened, and a
// short text takes 4 bytes plus 2 for each unit, so three units need 10.
uint32_t ValueBytes(uint32_t kind, const ValueCell* value) {
    switch (kind) {
    case kImportedInt8:
    case kImportedInt16: return 2;
    case kImportedInt32: return 4;
    case kImportedShortText: return 4 + value->v.text->count * 2;
    default: return sizeof(ValueCell);
    }
}

// Writes the value after the name; a kind-5 cell takes the value over (the cell stays owner).
void StoreValue(void* at, uint32_t kind, ValueCell* value) {
    switch (kind) {
    case kImportedInt8: {
        const int16_t n = value->v.i8;
        std::memcpy(at, &n, 2);
        break;
    }
    case kImportedInt16: std::memcpy(at, &value->v.i16, 2); break;
    case kImportedInt32: std::memcpy(at, &value->v.i32, 4); break;
    case kImportedShortText:
        std::memcpy(at, value->v.text, 4 + value->v.text->count * 2);
        break;
    default: {
        auto* cell = static_cast<ValueCell*>(at);
        // Pool memory arrives uninitialised, so this field is set before the transfer uses the
        // cell.
        cell->link.spec = nullptr;
        TransferValue(cell, value);
        break;
    }
    }
}

// The entry array with room for `needed` entries (capacity exactly that).
bool ReserveEntries(ImportedConstantTable* table, uint32_t needed) {
    // Growing may move the array, so pointers to entries do not survive an import; the data
    // pointers inside them do.
    if (needed <= table->capacity) return true;
    void* grown = table->entries ? TryReallocRuntimeBlock(table->entries, needed * sizeof(ImportedConstant))
                                 : TryAllocRuntimeBlock(needed * sizeof(ImportedConstant));
    if (!grown) return false;
    table->entries = static_cast<ImportedConstant*>(grown);
    table->capacity = needed;
    return true;
}

struct VarDescHolder {
    ITypeInfo* info;
    VARDESC* desc = nullptr;
    ~VarDescHolder() {
        if (desc) info->ReleaseVarDesc(desc);
    }
};

enum class TakeResult { kTaken, kSkipped, kNameTooLong, kNoMemory };

// The duplicate search covers only the first `before` entries, which are sorted; those appended
// since are not, and repeats among them are left for the sort to report. A name known from an
// earlier import is skipped, so the first one wins.
TakeResult TakeConstant(ImportedConstantTable* table, uint32_t before, const wchar_t* name, ValueCell* value) {
    const size_t length = std::wcslen(name);
    // Checked before normalising, since the buffer below holds 255 units and a terminator.
    if (length > kMaxNameUnits) return TakeResult::kNameTooLong;
    wchar_t normalized[kMaxNameUnits + 1];
    const uint32_t normalizedLength = static_cast<uint32_t>(NormalizeTextForCompare(normalized, name));
    const uint32_t hash = NameHash(normalized);
    if (FindImportedConstant(normalized, hash, table->entries, before)) return TakeResult::kSkipped;

    const uint32_t kind = KindOfValue(value);
    const uint32_t nameBytes = (normalizedLength + 1) * 2;
    const uint32_t offset = nameBytes;
    void* data = PoolAllocate(table, offset + ValueBytes(kind, value));
    if (!data) return TakeResult::kNoMemory;
    std::memcpy(data, normalized, nameBytes);
    StoreValue(static_cast<char*>(data) + offset, kind, value);
    // The count grows only once name and value are stored, so a failed allocation leaves no
    // half-made entry. ReserveEntries has already made the room.
    ImportedConstant& entry = table->entries[table->count++];
    // The low 3 bits hold the kind and the rest the value's offset: a normalised name of 3 units
    // takes 8 bytes with its terminator, giving kind | 64.
    entry.descriptor = kind | (offset << 3);
    entry.hash = hash;
    entry.data = data;
    return TakeResult::kTaken;
}

}  // namespace

void (*g_constantFromVariant)(ValueCell* cell, const VARIANT* variant) = IntegerOrTextFromVariant;
void (*g_duplicateConstantName)(const wchar_t* name) = NoDuplicateNameSink;
ImportedConstantSources g_importedConstantSources = {NoConstantTable, NoConstantTable};

const ImportedConstant* FindImportedConstant(const wchar_t* normalized, uint32_t hash,
                                            const ImportedConstant* entries, uint32_t count) {
    // The match, if any, lies in [low, high). A count of 0 returns null without touching entries.
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int order = CompareEntries(hash, normalized, entries[middle].hash, entries[middle].name());
        if (order == 0) return &entries[middle];
        if (order < 0) high = middle;
        else low = middle + 1;
    }
    return nullptr;
}

// A comb sort: it compares entries a shrinking gap apart and ends only after a pass at gap 1
// without a swap. A duplicate does not stop it, so the table is fully ordered even when an error
// row is returned.
uint32_t SortImportedConstants(ImportedConstant* entries, uint32_t count) {
    uint32_t result = 0;
    uint32_t gap = count;
    bool swapped;
    do {
        // From 20 entries the gaps run 15, 11, 8, 6, 4, 3, 2, 1. A gap of 9 or 10 is raised to 11,
        // and the next step from 11 is 8, so the gap still shrinks to 1.
        gap = gap * 10 / 13;
        if (gap == 0) gap = 1;
        if (gap == 9 || gap == 10) gap = 11;
        swapped = false;
        for (uint32_t i = 0; i + gap < count; ++i) {
            ImportedConstant& a = entries[i];
            ImportedConstant& b = entries[i + gap];
            const int order = CompareEntries(a.hash, a.name(), b.hash, b.name());
            if (order > 0) {
                const ImportedConstant t = a;
                a = b;
                b = t;
                swapped = true;
            } else if (order == 0 && result == 0) {
                // Only the first equal pair found reaches the sink. Equal entries are not swapped,
                // which would keep the loop from ending.
                result = kErrDuplicateConstant;
                g_duplicateConstantName(a.name());
            }
        }
    } while (swapped || gap != 1);
    return result;
}

uint32_t ImportTypeLibConstants(ImportedConstantTable** slot, ITypeInfo* info, uint32_t candidates) {
    if (!*slot) {
        *slot = static_cast<ImportedConstantTable*>(TryAllocRuntimeBlock(sizeof(ImportedConstantTable)));
        if (!*slot) return kErrOutOfMemory;
        std::memset(*slot, 0, sizeof(ImportedConstantTable));
    }
    ImportedConstantTable* table = *slot;
    // candidates is an upper limit, reserved in one go so that TakeConstant can append without a
    // check; skipped variables just leave spare capacity.
    if (!ReserveEntries(table, table->count + candidates)) return kErrOutOfMemory;
    const uint32_t before = table->count;

    uint32_t stop = 0;
    try {
        for (UINT index = 0; index < candidates && stop == 0; ++index) {
            // Declared inside the loop so that the description goes back to its type info on each
            // continue and when the conversion raises.
            VarDescHolder desc{info};
            if (FAILED(info->GetVarDesc(index, &desc.desc)) || desc.desc->varkind != VAR_CONST) continue;
            BSTR name = nullptr;
            UINT names = 0;
            if (FAILED(info->GetNames(desc.desc->memid, &name, 1, &names)) || names == 0) continue;
            struct BstrHolder {
                BSTR b;
                ~BstrHolder() { SysFreeString(b); }
            } heldName{name};
            ScopedValue value;
            g_constantFromVariant(value.get(), desc.desc->lpvarValue);
            switch (TakeConstant(table, before, name ? name : L"", value.get())) {
            case TakeResult::kNameTooLong: stop = kErrSymbolTooLong; break;
            case TakeResult::kNoMemory: stop = kErrOutOfMemory; break;
            default: break;
            }
        }
    } catch (...) {
        // A value that does not convert raises: what was taken before it is sorted all the same.
        SortImportedConstants(table->entries, table->count);
        throw;
    }
    // Sorted before any answer: later imports and lookups search the table by halves.
    const uint32_t sorted = SortImportedConstants(table->entries, table->count);
    // An error that stopped the import takes precedence over a duplicate found by the sort.
    return stop ? stop : sorted;
}

void FreeImportedConstants(ImportedConstantTable** slot) {
    ImportedConstantTable* table = *slot;
    if (!table) return;
    for (uint32_t i = 0; i < table->count; ++i) {
        ImportedConstant& entry = table->entries[i];
        // Only full cells can own something outside the pool; the other kinds are plain bytes that
        // go with their block. Cells must be cleared before the blocks holding them are freed.
        if (entry.kind() != kImportedCell) continue;
        auto* cell = reinterpret_cast<ValueCell*>(static_cast<char*>(entry.data) + entry.valueOffset());
        ClearValue(cell);
        cell->tag = kTagVoid;
    }
    FreeRuntimeBlock(table->entries);
    for (ConstantPoolBlock* block = table->pool; block;) {
        ConstantPoolBlock* next = block->next;
        FreeRuntimeBlock(block);
        block = next;
    }
    FreeRuntimeBlock(table);
    *slot = nullptr;
}

ImportedConstantTable* ImportConstants(ConstantReferenceSource* project) {
    // A reference into the project, so progress lasts between calls. It advances before the
    // reference is resolved, so one that raises is not tried again and a later call goes on with
    // the next.
    uint32_t& position = project->ImportPosition();
    while (position < project->ReferenceCount()) {
        const uint32_t index = position++;
        ComPtr<ITypeLib> lib(project->ResolveReference(index));
        if (!lib) continue;
        const UINT infos = lib->GetTypeInfoCount();
        for (UINT i = 0; i < infos; ++i) {
            ComPtr<ITypeInfo> info;
            HRESULT hr = lib->GetTypeInfo(i, info.put());
            if (FAILED(hr)) RaiseHResult(hr);
            TYPEATTR* attr = nullptr;
            hr = info->GetTypeAttr(&attr);
            if (FAILED(hr)) RaiseHResult(hr);
            // cVars is copied out here because attr is no longer valid after ReleaseTypeAttr.
            const uint32_t candidates =
                (attr->typekind == TKIND_ENUM || attr->typekind == TKIND_MODULE) ? attr->cVars : 0;
            info->ReleaseTypeAttr(attr);
            if (candidates == 0) continue;
            // The project's own slot is passed by address, so the first import with candidates
            // creates the table there.
            const uint32_t row = ImportTypeLibConstants(&project->ConstantTable(), info.get(), candidates);
            if (row) RaiseError(row);
        }
    }
    // Still null if no reference has offered any candidates and no table existed before.
    return project->ConstantTable();
}
