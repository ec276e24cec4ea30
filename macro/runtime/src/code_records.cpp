// Record sizes by kind: the fixed part of each record (operand records not counted).
#include "macro/code_records.h"

const uint32_t StatementSizeTable[kStatementRecordKindCount] = {
    4, 4,            // 0 end marker, 1 STOP
    8, 8,            // 2, 3 assignments
    4, 4, 4, 4, 4,   // 4-8 call statements
    8,               // 9 DO ... LOOP
    12, 12, 12, 12, 12,  // 10-13 conditional loops, 14 FOR
    8,               // 15 FOREACH
    12,              // 16 SCAN
    8,               // 17 WITH
    12, 12,          // 18 TRY, 19 IF
    8,               // 20 IF arm
    12, 12,          // 21 SELECT, 22 CASE arm
    8, 8, 8,         // 23 RAISE, 24 control, 25 RESIZE
    12,              // 26 EXCEPTION clause (12 + 8 per name)
    0,               // 27 scope header: 56 plus the flag bytes
    32,              // 28 main block
    0,               // 29 not used
};

const uint32_t InstructionSizeTable[kExpressionRecordKindCount] = {
    8, 8, 8,                 // 128-130
    4,                       // 131
    8, 8, 8, 8, 8, 8,        // 132-137
    4,                       // 138
    8, 8, 8,                 // 139-141
    0, 0,                    // 142 (36 + 4n), 143 (12 + 4n)
    24, 16,                  // 144, 145
    0,                       // 146 (12 + 4n)
    24, 16,                  // 147, 148
    0,                       // 149 (12 + 4n)
    12, 4, 12,               // 150-152
    8, 8,                    // 153, 154
    28, 8, 8, 28, 16, 8,     // 155-160
    0,                       // 161 (24 + 4n)
    16,                      // 162
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 163-174
    8, 8,                    // 175, 176
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 177-191
    12, 12,                  // 192, 193
    8,                       // 194
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 195-204
    12, 12,                  // 205, 206
    8, 8, 8,                 // 207-209
    16, 4, 8,                // 210-212
    0,                       // 213 (12 + 4n)
};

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
