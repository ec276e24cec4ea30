// Walking compiled records without running them: stepping over a whole expression, the sizes
// of list records, and releasing what chained records own.
#include "node_evaluators.h"

#include "runtime/error.h"

void ReleaseExtensionObject(void* extension);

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

// One loop over the records, not a call per operand: a tree nests as deep as its source (a chain
// of a million operators), far deeper than the stack would take. Each operator stands before
// its operands, so that it is replaced by the count of trees that follow its own words; a
// record that ends its tree (a leaf, or a record that knows its end) takes one from the count.
Code SkipNode(Code record) {
    uint32_t pending = 1;
    for (;;) {
        const uint32_t kind = RecordKind(record);
        uint32_t words = 0, trees = 0;  // an operator's own bytes and the trees after them
        Code end = nullptr;             // else the end of the record's tree
        switch (kind) {
            case kExCallName: end = record + 24 + RecordWord(record, 28); break;
            case kExCallExternal: end = record + 12 + RecordWord(record, 16); break;
            case kExCallComputed:
            case kExCallDefault:
            case kExCallDefaultTarget:
            case kExAnd:
            case kExOr:
            case kCaseRange: end = record + RecordWord(record, 4); break;
            case kExCallMember:
            case kExCallObjectMember:
            case kExCallMemberTarget:
            case kExCallObjectMemberTarget: {
                const Code list = record + RecordWord(record, 12);
                end = list + RecordWord(list, 4);
                break;
            }
            case kExDesignated:
                if (RecordWord(record, 4) == kDesignatorOperand) words = 12, trees = 1;
                else end = record + 12;
                break;
            case kExItemPath: end = record + RecordAs<ItemPathRecord>(record)->end; break;
            case kExExtension: end = record + RecordAs<ExtensionRecord>(record)->end; break;
            case kExElement:
            case kExElementRef: words = 8, trees = 1 + RecordWord(record, 4); break;
            // Each item: its 8-byte key record (a prefix of one tree), then the value expression.
            case kExListConstructor: words = 8, trees = RecordWord(record, 4); break;
            case kExPoint: {
                const uint32_t flags = RecordWord(record, 4);
                words = 8, trees = ((flags >> 4) & 1) + ((flags >> 5) & 1) + ((flags >> 6) & 1);
                break;
            }
            case kExConvert: words = 16, trees = 1; break;
            case kExLikeConstant:
            case kExMatchConstant: words = 12, trees = 1; break;
            case kExIndexKey:
            case kExNameKey: words = 8, trees = 1; break;
            default:
                if ((kind >= kExUnaryPlus && kind <= kExBitNot) || (kind >= kCaseEqual && kind <= kCaseMatch))
                    words = 4, trees = 1;
                else if ((kind >= kExPower && kind <= kExConcatenate) || (kind >= kExBitAnd && kind <= kExMatch))
                    words = 4, trees = 2;
                else
                    end = NextRecordBySize(record);
                break;
        }
        if (end) {
            record = end;
            --pending;
        } else {
            record += words;
            pending += trees - 1;
        }
        if (pending == 0) return record;
    }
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
