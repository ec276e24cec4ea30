// Walking compiled records without running them: stepping over a whole expression, the sizes
// of list records, and releasing what chained records own.
#include "node_evaluators.h"

#include "runtime/error.h"

void ReleaseExtensionObject(void* extension);

namespace {

Code SkipOperands(Code at, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) at = SkipNode(at);
    return at;
}

}  // namespace

uint32_t ListRecordSize(Code record) {
    switch (RecordKind(record)) {
        case kExCallName: return 36 + 4 * RecordWord(record, 32);
        case kExCallExternal: return 24 + 4 * RecordWord(record, 20);
        default: return 12 + 4 * RecordWord(record, 8);
    }
}

Code EndOfListRecord(Code record) {
    switch (RecordKind(record)) {
        case kExCallName:
        case kExCallComputed:
        case kExCallDefault:
        case kExCallDefaultTarget:
        case kExCallExternal:
        case kExArgumentList: return record + ListRecordSize(record);
        default: RaiseError(kErrInternal);
    }
}

Code NextRecordBySize(Code record) {
    const uint32_t kind = RecordKind(record);
    if (kind == kExExtension) return record + RecordAs<ExtensionRecord>(record)->end;
    const uint32_t size = (kind & 0x80) ? InstructionSize(kind) : StatementSizeTable[kind];
    return size ? record + size : EndOfListRecord(record);
}

Code SkipNode(Code record) {
    const uint32_t kind = RecordKind(record);
    switch (kind) {
        case kExCallName: return record + 24 + RecordWord(record, 28);
        case kExCallExternal: return record + 12 + RecordWord(record, 16);
        case kExCallComputed:
        case kExCallDefault:
        case kExCallDefaultTarget:
        case kExAnd:
        case kExOr:
        case kCaseRange: return record + RecordWord(record, 4);
        case kExCallMember:
        case kExCallObjectMember:
        case kExCallMemberTarget:
        case kExCallObjectMemberTarget: {
            const Code list = record + RecordWord(record, 12);
            return list + RecordWord(list, 4);
        }
        case kExDesignated:
            return RecordWord(record, 4) == kDesignatorOperand ? SkipNode(record + 12) : record + 12;
        case kExItemPath: return record + RecordAs<ItemPathRecord>(record)->end;
        case kExExtension: return record + RecordAs<ExtensionRecord>(record)->end;
        case kExElement:
        case kExElementRef: return SkipOperands(record + 8, 1 + RecordWord(record, 4));
        case kExListConstructor: {
            Code at = record + 8;  // each item: its 8-byte key record, then the value expression
            for (uint32_t i = 0; i < RecordWord(record, 4); ++i) at = SkipNode(at + 8);
            return at;
        }
        case kExPoint: {
            const uint32_t flags = RecordWord(record, 4);
            return SkipOperands(record + 8, ((flags >> 4) & 1) + ((flags >> 5) & 1) + ((flags >> 6) & 1));
        }
        case kExConvert: return SkipNode(record + 16);
        case kExLikeConstant:
        case kExMatchConstant: return SkipNode(record + 12);
        case kExIndexKey:
        case kExNameKey: return SkipNode(record + 8);
        default: break;
    }
    if ((kind >= kExUnaryPlus && kind <= kExBitNot) || (kind >= kCaseEqual && kind <= kCaseMatch))
        return SkipNode(record + 4);
    if ((kind >= kExPower && kind <= kExConcatenate) || (kind >= kExBitAnd && kind <= kExMatch))
        return SkipOperands(record + 4, 2);
    return NextRecordBySize(record);
}

// 192 and 205 own a compiled LIKE pattern, which lives in the code arena (nothing to free; 205
// keeps its reference), 193 and 206 clear theirs; 159 releases its extension object.
Code ReleaseCodeRecord(uint8_t* record) {
    auto* chained = reinterpret_cast<ChainedPatternRecord*>(record);
    switch (RecordKind(record)) {
        case kExExtension: {
            auto* extension = reinterpret_cast<ExtensionRecord*>(record);
            if (extension->extension) ReleaseExtensionObject(extension->extension);
            extension->extension = nullptr;
            // A placeholder that a code-record cursor chained keeps its chain distance at 8.
            const int32_t link = static_cast<int32_t>(extension->extensionKind);
            return link < 0 ? record + link : nullptr;
        }
        case kExLikeConstant:
            FreeLikePattern(static_cast<LikePattern*>(chained->pattern));
            chained->pattern = nullptr;
            break;
        case kCaseLikeConstant: FreeLikePattern(static_cast<LikePattern*>(chained->pattern)); break;
        case kExMatchConstant:
        case kCaseMatchConstant: chained->pattern = nullptr; break;
        default: return nullptr;
    }
    return chained->previous ? record + chained->previous : nullptr;
}

void ReleaseCodeRecords(uint8_t* newest, uint8_t* stop) {
    uint8_t* record = newest;
    while (record && record > stop) record = const_cast<uint8_t*>(ReleaseCodeRecord(record));
    if (record == stop && stop) ReleaseCodeRecord(stop);
}
