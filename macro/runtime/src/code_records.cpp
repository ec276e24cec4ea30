// The size of a record with its variable part (the fixed sizes by kind are in the header).
#include "macro/code_records.h"

uint32_t RecordSize(const void* record) {
    const auto* words = static_cast<const uint32_t*>(record);
    const uint32_t kind = RecordKindOf(words[0]);
    if (!(kind & 0x80)) {
        if (kind == kStScopeHeader) return sizeof(ScopeHeaderRecord) + static_cast<const ScopeHeaderRecord*>(record)->flagBytesRounded;
        if (kind == kStExceptionClause) return 12 + 8 * words[2];
        return StatementSizeTable[kind];
    }
    const uint32_t fixed = InstructionSize(kind);
    if (fixed) return fixed;
    switch (kind) {
    case kExCallName: return 36 + 4 * words[8];
    case kExCallExternal: return 24 + 4 * words[5];
    default: return 12 + 4 * words[2];
    }
}
