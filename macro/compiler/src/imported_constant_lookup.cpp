// Plain names that are constants of referenced type libraries: the search of the imported
// tables and the one shared constant declaration that a hit is presented as.
#include <cstring>

#include "compiler/symbol_lookups.h"
#include "macro/imported_constants.h"
#include "runtime/error.h"

namespace {

// The shared record: a constant declaration whose value is a constant expression node. Neither
// comes from the node pool (no failed parse frees them); each lookup overwrites them.
ParseNode g_sharedDeclaration;
ParseNode g_sharedValue;

// A duplicate among imported constants, met while a compilation runs, names itself in the
// compilation's error text (the first text wins).
void KeepDuplicateName(const wchar_t* name) {
    if (g_parseContext && !g_parseContext->errorText) g_parseContext->errorText = CountedTextFromWide(name);
}
const bool g_duplicateSinkInstalled = [] {
    g_duplicateConstantName = KeepDuplicateName;
    return true;
}();

const ImportedConstant* SearchTable(const ImportedConstantTable* table, const wchar_t* normalized, uint32_t hash) {
    return table ? FindImportedConstant(normalized, hash, table->entries, table->count) : nullptr;
}

}  // namespace

ParseNode* ImportedConstantAsDeclaration(const ImportedConstant* entry) {
    ValueCell& cell = g_sharedValue.expr.constant.value;
    const void* at = entry->value();
    switch (entry->kind()) {
    case kImportedCountedText:
        return *static_cast<ParseNode* const*>(static_cast<const void*>(entry->data));
    case kImportedInt8: {
        int16_t n;
        std::memcpy(&n, at, 2);
        cell.tag = kTagInt8;
        cell.v.i8 = static_cast<int8_t>(n);
        break;
    }
    case kImportedInt16:
        cell.tag = kTagInt16;
        std::memcpy(&cell.v.i16, at, 2);
        break;
    case kImportedInt32:
        cell.tag = kTagInt32;
        std::memcpy(&cell.v.i32, at, 4);
        break;
    case kImportedShortText:
        cell.tag = kTagString;  // borrows the stored text
        cell.v.text = const_cast<CountedText*>(static_cast<const CountedText*>(at));
        break;
    default: {
        ValueCell stored;
        std::memcpy(&stored, at, sizeof stored);
        CopyValueShallow(&cell, &stored);
        break;
    }
    }
    g_sharedValue.kind = kNodeExpression;
    g_sharedValue.expr.exprKind = kExprConstant;
    g_sharedValue.expr.flags = kExprFlagConstant;
    g_sharedValue.expr.type = TypeDescriptor{};
    g_sharedValue.expr.type.valueType = cell.type();
    g_sharedDeclaration.kind = kNodeConstant;
    g_sharedDeclaration.constant.name = NodeName{nullptr, entry->hash};
    g_sharedDeclaration.constant.scope = 1;
    g_sharedDeclaration.constant.type = g_sharedValue.expr.type;
    g_sharedDeclaration.constant.value = &g_sharedValue;
    return &g_sharedDeclaration;
}

ParseNode* LookupImportedConstant(const wchar_t* normalizedName, uint32_t hash) {
    try {
        const ImportedConstant* entry =
            SearchTable(g_importedConstantSources.engineObjectConstants(), normalizedName, hash);
        if (!entry) entry = SearchTable(g_importedConstantSources.rootTableConstants(), normalizedName, hash);
        return entry ? ImportedConstantAsDeclaration(entry) : nullptr;
    } catch (CTvmException* e) {
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        ReportParseError(row ? row : 1);
        return nullptr;
    }
}
