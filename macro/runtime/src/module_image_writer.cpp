// The image writer: the module's tables, then every code block as a tree of node records in
// which each symbol is written by name. Length fields are filled once the record's tail is
// written; in the sizing pass nothing is stored and only the position advances.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include <xmmintrin.h>

#include "macro/code_emitter.h"
#include "macro/like_pattern.h"
#include "macro/module_compile.h"
#include "macro/module_image.h"
#include "module_image_types.h"
#include "small_copy.h"
#include "runtime/error.h"
#include "runtime/fault.h"

namespace {

using Code = const uint8_t*;

uint32_t Word(Code record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
uint32_t KindAt(Code record) { return RecordKindOf(Word(record, 0)); }
uint32_t PositionAt(Code record) { return RecordPositionOf(Word(record, 0)); }
template <typename T>
const T* As(Code record) { return reinterpret_cast<const T*>(record); }

// The image code of each expression kind 128-213: group g + 1 in the high bits, the kind's
// place in its group below (0 past the last group).
struct ImageCodes {
    uint16_t codes[128] = {};
    constexpr ImageCodes() {
        constexpr uint32_t kBases[] = {128, 162, 182, 194, 195, 207, 214};
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t kind = kBases[g]; kind < kBases[g + 1]; ++kind)
                codes[kind - 128] = static_cast<uint16_t>(((g + 1) << 12) | (kind - kBases[g]));
    }
};
constexpr ImageCodes kImageCodes;
// Statement kinds are written as themselves; an expression kind needs its place in a group.
bool HasImageCode(uint32_t kind) { return !(kind & 0x80) || (kind < 256 && kImageCodes.codes[kind - 128]); }
uint32_t KnownImageCode(uint32_t kind) { return kind & 0x80 ? kImageCodes.codes[kind - 128] : kind; }

// How the writer's expression loop takes a record, by its header's low byte: the kind's image
// code in the low half; in the high half, for a record written as its head alone (a leaf, a
// plain operator, and AND, OR and a CASE range, whose 8-byte records are the same in the image)
// its bytes in the code (4 or 8) with the count of operand trees after it (0-2) in the low two
// bits, and any other kind's loop kind from kNotPlain up (statement kinds and kinds past the
// last group: the general path, which writes or refuses them). So one compare tells a record
// of the first sort.
struct LoopTakes {
    static constexpr uint32_t kNotPlain = 16;
    uint32_t of[256] = {};
    constexpr LoopTakes() {
        for (uint32_t kind = 0; kind < 256; ++kind) {
            const uint32_t loop = kind < 128 ? kLoopOther : kLoopKinds.of[kind - 128];
            uint32_t way = IsPlainLoopKind(loop) ? 4 | PlainOperands(loop) : kNotPlain + loop;
            if (kind == kExAnd || kind == kExOr || kind == kCaseRange) way = 8 | 2;
            of[kind] = way << 16 | (kind < 128 ? 0 : kImageCodes.codes[kind - 128]);
        }
    }
};
constexpr LoopTakes kLoopTakes;

// The sizing pass (kStore false) stores nothing; it is the same walk with the stores compiled
// out.
template <bool kStore>
struct Writer {
    ValueStream s{};
    // The saving thread's StackRoomFloor(), read once. A record that holds statements or
    // expressions of its own is written by a call of its own, which checks the stack's room
    // against it first (CheckStackRoom): code nested deeper than this thread's stack allows
    // (compiled, or loaded on a thread with more of it) fails as a run of the same depth would
    // (the stack shortage), not as a fault.
    uintptr_t stackFloor = StackRoomFloor();

    // The writing pass's reserve with its common case inline (the writer asks for a few bytes
    // at a time); past the limit the stream's own reserve raises. A field of up to kRoom bytes
    // (every fixed one, and most names) is tested against `roomy`, the position below which
    // any such field still fits, one test where the room left would take two steps; others,
    // and any field near the end, against the limit. `at` is the stream's position, or a copy
    // of it that a loop keeps in a register.
    static constexpr uint32_t kRoom = 64;
    uint32_t roomy = 0;
    static uint8_t* Reserve(Writer& w, uint32_t& at, uint32_t n) {
        ValueStream& s = w.s;
        if (!(n <= kRoom && at < w.roomy) && n > s.limit - at) {
            s.position = at;
            uint8_t* p = StreamReserve(&s, n);
            at = s.position;
            return p;
        }
        uint8_t* p = s.base + at;
        at += n;
        return p;
    }
    // The sizing pass stores nothing and counts in 64 bits: it tests the stream's 32-bit range
    // only when it hands the count to the stream (`stream`: before the stream's own writers
    // write a value or a type, before an error, at the end), raising past it as the stream's
    // reserve does. Its reserves are additions, and a run of fixed fields folds into one.
    uint64_t sized = 0;
    uint8_t* reserve(uint32_t n) {
        if constexpr (kStore) {
            return Reserve(*this, s.position, n);
        } else {
            sized += n;
            return nullptr;
        }
    }
    decltype(auto) count() {
        if constexpr (kStore) return (s.position);
        else return (sized);
    }
    ValueStream* stream() {
        if constexpr (!kStore) {
            if (sized > 0xFFFFFFFFu) {
                s.position = 0xFFFFFFFFu;
                StreamReserve(&s, 1);
            }
            s.position = static_cast<uint32_t>(sized);
        }
        return &s;
    }
    // After the stream's own writers: their count taken back.
    void taken() {
        if constexpr (!kStore) sized = s.position;
    }
    void value(const ValueCell* v) {
        WriteValueRecord(stream(), v);
        taken();
    }
    void type(const TypeSpec* spec) {
        WriteImageTypeSpec(stream(), spec);
        taken();
    }
    // An error: a count already past the stream's range raises first, as it did at the reserve
    // that passed it.
    [[noreturn]] void raise(uint32_t row) {
        stream();
        RaiseError(row);
    }
    uint32_t imageCode(uint32_t kind) {
        if (!HasImageCode(kind)) raise(kErrInternal);
        return KnownImageCode(kind);
    }
    // The writing pass's reserve always answers where to store (the sizing pass's never does),
    // so the stores below test the pass, not the pointer.
    void u32(uint32_t v) {
        uint8_t* p = reserve(4);
        if constexpr (kStore) std::memcpy(p, &v, 4);
    }
    uint32_t mark() const { return kStore ? s.position : static_cast<uint32_t>(sized); }
    // A placeholder word; `fill` stores into it later.
    uint32_t hole() {
        const uint32_t at = mark();
        u32(0);
        return at;
    }
    void fill(uint32_t at, uint32_t v) {
        if (kStore) std::memcpy(s.base + at, &v, 4);
    }
    void lengthFrom(uint32_t at, uint32_t start) { fill(at, mark() - start); }
    // A counted text: its count, then its units with the final NUL.
    void text(const CountedText* t) {
        const uint32_t n = 4 + 2 * t->count;
        uint8_t* p = reserve(n);
        if constexpr (kStore) CopyText(p, t, n);
    }
    static const CountedText* NameText(const NameRecord* n) { return n->written ? n->written : &n->normalised; }
    void name(const NameRecord* n) { text(NameText(n)); }
    void head(uint32_t code, Code record) {
        uint8_t* p = reserve(8);
        if constexpr (kStore) Head(p, code, record);
    }
    // A run of fixed words (placeholders among them as 0) in one reserve; answers where the
    // first one is.
    template <size_t kWords>
    uint32_t words(const uint32_t (&v)[kWords]) {
        const uint32_t at = mark();
        uint8_t* p = reserve(4 * kWords);
        if constexpr (kStore) std::memcpy(p, v, 4 * kWords);
        return at;
    }
    // A record's two head words and a run of fixed words after them, in one reserve; answers
    // where the first word after the head is.
    template <size_t kWords>
    uint32_t headWords(uint32_t code, Code record, const uint32_t (&v)[kWords]) {
        const uint32_t at = mark() + 8;
        uint8_t* p = reserve(8 + 4 * kWords);
        if constexpr (kStore) {
            Head(p, code, record);
            std::memcpy(p + 8, v, 4 * kWords);
        }
        return at;
    }
    // A record's two head words and `slots` words after them that every path fills before the
    // record is done (counts and lengths), so that nothing is stored in them now, in one reserve;
    // answers where the first slot is.
    uint32_t headSlots(uint32_t code, Code record, uint32_t slots) {
        const uint32_t at = mark() + 8;
        uint8_t* p = reserve(8 + 4 * slots);
        if constexpr (kStore) Head(p, code, record);
        return at;
    }

    // A counted text of n bytes (its count, units and NUL).
    // Most are a one-letter name, 8 bytes with its count and NUL: up to 8 take two moves of 4
    // after one test.
    static void CopyText(uint8_t* p, const CountedText* t, uint32_t n) {
        const auto* from = reinterpret_cast<const uint8_t*>(t);
        if (n - 4 <= 4) {
            small_copy::Move<4>(p, from);
            small_copy::Move<4>(p + n - 4, from + n - 4);
        } else {
            small_copy::Copy(p, t, n);
        }
    }
    static void Head(uint8_t* p, uint32_t code, Code record) {
        const uint32_t words[2] = {code, PositionAt(record)};
        std::memcpy(p, words, 8);
    }
};

template <bool kStore>
Code WriteTrees(Writer<kStore>& w, Code r, uint32_t trees, Code until = nullptr, uint32_t* further = nullptr);
template <bool kStore>
Code WriteExpression(Writer<kStore>& w, Code r) {
    return WriteTrees(w, r, 1);
}
template <bool kStore>
Code WriteOtherExpression(Writer<kStore>& w, Code r, uint32_t codeOverride = 0);
template <bool kStore>
Code WriteStatement(Writer<kStore>& w, Code r);

template <bool kStore>
Code WriteOperands(Writer<kStore>& w, Code at, uint32_t n) {
    return WriteTrees(w, at, n);
}

// Arguments of a list whose distances are counted from `list`.
template <bool kStore>
void WriteArguments(Writer<kStore>& w, Code list, uint32_t n, const uint32_t* distances) {
    for (uint32_t i = 0; i < n; ++i) WriteExpression(w, list + distances[i]);
}

// The image form of a designator: -3 an operand follows, -2 / -5 / -7 a name follows (system,
// @ and host objects), -1 SELF, -6 NOTHING, a WITH level as itself.
template <bool kStore>
int32_t DesignatorCode(Writer<kStore>& w, uint32_t kind, const void* data) {
    switch (kind) {
    case kDesignatorOperand: return -3;
    case kDesignatorSystem: return -2;
    case kDesignatorWith: return static_cast<int32_t>(reinterpret_cast<uintptr_t>(data));
    case kDesignatorSelf: return -1;
    case kDesignatorAtName: return -5;
    case kDesignatorNothing: return -6;
    case kDesignatorHost: return -7;
    default: w.raise(kErrInternal);
    }
}
template <bool kStore>
void WriteDesignatorName(Writer<kStore>& w, uint32_t kind, const void* data) {
    if (kind == kDesignatorSystem || kind == kDesignatorAtName || kind == kDesignatorHost)
        w.name(static_cast<const NameRecord*>(data));
}

// The kinds of expression that only a few modules hold, each written by a call of its own, so
// that their locals take no room in the frame of every nested call and member.
template <bool kStore>
[[gnu::noinline]] Code WriteExternalCall(Writer<kStore>& w, Code r, uint32_t code, uint32_t start) {
    const auto* call = As<ExternalCallRecord>(r);
    ImageObjectResolver* resolver = GetExternalObjectResolver();
    if (!resolver) w.raise(kErrInternal);
    uint32_t imageHandle = 0;
    const HRESULT hr = resolver->ImageHandleOf(call->handle, &imageHandle);
    resolver->Release();
    if (FAILED(hr)) {
        w.stream();
        RaiseHResult(hr);
    }
    const uint32_t length = w.headWords(code, r, {call->arguments.count, 0, imageHandle}) + 4;
    const Code list = r + offsetof(ExternalCallRecord, arguments);
    WriteArguments(w, list, call->arguments.count, call->arguments.distances());
    w.lengthFrom(length, start);
    return list + call->arguments.end;
}

template <bool kStore>
[[gnu::noinline]] Code WriteItemPath(Writer<kStore>& w, Code r, uint32_t code, uint32_t start) {
    const auto* path = As<ItemPathRecord>(r);
    w.head(code, r);
    w.u32(path->count);
    const uint32_t length = w.hole();
    const auto* pairs = reinterpret_cast<const NamePair*>(WriteExpression(w, r + 12));
    for (uint32_t i = 0; i < path->count; ++i) {
        w.u32(RecordPositionOf(pairs[i].header));
        w.text(pairs[i].text);
    }
    w.lengthFrom(length, start);
    return r + path->end;
}

template <bool kStore>
[[gnu::noinline]] Code WriteListConstructor(Writer<kStore>& w, Code r, uint32_t code, uint32_t start) {
    const uint32_t n = Word(r, 4);
    w.head(code, r);
    w.u32(n);
    const uint32_t length = w.hole();
    Code at = r + 8;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t keyKind = KindAt(at);
        w.u32(w.imageCode(keyKind));
        w.u32(PositionAt(at));
        if (keyKind == kExIndexKey) w.u32(static_cast<uint32_t>(As<IndexKeyRecord>(at)->key));
        else w.text(As<NameKeyRecord>(at)->key);
        at = WriteExpression(w, at + 8);
    }
    w.lengthFrom(length, start);
    return at;
}

template <bool kStore>
[[gnu::noinline]] Code WriteCellReference(Writer<kStore>& w, Code r, uint32_t code, uint32_t) {
    const auto* cell = As<CellReferenceRecord>(r);
    w.head(code, r);
    w.u32(cell->flags);
    w.u32(uint32_t(cell->column) | uint32_t(cell->row) << 16);
    for (int i = 0; i < 4; ++i)
        if (cell->flags & (0x10u << i)) w.text(cell->texts[i]);
    return r + sizeof(CellReferenceRecord);
}

// Any expression but the kinds WriteExpression writes itself.
template <bool kStore>
Code WriteOtherExpression(Writer<kStore>& w, Code r, uint32_t codeOverride) {
    CheckStackRoom(w.stackFloor);
    const uint32_t kind = KindAt(r);
    const uint32_t code = codeOverride ? codeOverride : w.imageCode(kind);
    const uint32_t start = w.mark();
    switch (kind) {
    case kExCallName: {
        const auto* call = As<NameCallRecord>(r);
        const uint32_t length = w.headWords(code, r, {static_cast<uint32_t>(-4), call->arguments.count, 0}) + 8;
        w.name(call->name);
        const Code list = r + offsetof(NameCallRecord, arguments);
        WriteArguments(w, list, call->arguments.count, call->arguments.distances());
        w.lengthFrom(length, start);
        return list + call->arguments.end;
    }
    case kExCallExternal: return WriteExternalCall(w, r, code, start);
    case kExCallComputed: case kExCallDefault: case kExCallDefaultTarget: {
        const auto* call = As<CountedCallRecord>(r);
        const uint32_t n = Word(r, 8);
        const uint32_t length = w.headWords(code, r, {static_cast<uint32_t>(-4), n, 0}) + 8;
        if (kind == kExCallComputed) WriteExpression(w, r + 12 + 4 * n);
        WriteArguments(w, r, n, reinterpret_cast<const uint32_t*>(r + 12));
        w.lengthFrom(length, start);
        return r + call->end;
    }
    case kExElement: case kExElementRef: {
        const uint32_t n = Word(r, 4);
        const uint32_t length = w.headWords(code, r, {n, 0}) + 4;
        Code next = WriteOperands(w, r + 8, 1 + n);
        w.lengthFrom(length, start);
        return next;
    }
    case kExListConstant:
        w.headWords(code, r, {As<ListConstantRecord>(r)->number});
        return r + 8;
    case kExConvert:
        w.head(code, r);
        w.type(&As<ConvertRecord>(r)->type);
        return WriteExpression(w, r + sizeof(ConvertRecord));
    case kExCallMember: case kExCallMemberTarget: case kExCallObjectMember: case kExCallObjectMemberTarget: {
        const auto* call = As<MemberCallRecord>(r);
        const bool named = kind == kExCallMember || kind == kExCallMemberTarget;
        const Code list = r + call->listDistance;
        const uint32_t n = Word(list, 8);
        w.head(code, r);
        const uint32_t designator = static_cast<uint32_t>(DesignatorCode(w, call->designatorKind, call->designatorData));
        const uint32_t length = w.words({designator, n, 0}) + 8;
        Code at = r + (named ? 24 : 16);
        if (call->designatorKind == kDesignatorOperand) at = WriteExpression(w, at);
        else WriteDesignatorName(w, call->designatorKind, call->designatorData);
        if (named) w.name(call->member);
        else WriteExpression(w, at);
        WriteArguments(w, list, n, reinterpret_cast<const uint32_t*>(list + 12));
        w.lengthFrom(length, start);
        return list + Word(list, 4);
    }
    case kExDesignated: {
        const auto* d = As<DesignatedRecord>(r);
        if (d->designatorKind == kDesignatorOperand) w.raise(kErrInternal);
        w.head(code, r);
        w.u32(static_cast<uint32_t>(DesignatorCode(w, d->designatorKind, d->designatorData)));
        WriteDesignatorName(w, d->designatorKind, d->designatorData);
        return r + 12;
    }
    case kExItemPath: return WriteItemPath(w, r, code, start);
    case kExListConstructor: return WriteListConstructor(w, r, code, start);
    case kExPoint: {
        const uint32_t flags = As<PointRecord>(r)->flags;
        w.headWords(code, r, {flags});
        return WriteOperands(w, r + 8, ((flags >> 4) & 1) + ((flags >> 5) & 1) + ((flags >> 6) & 1));
    }
    case kExCellReference: return WriteCellReference(w, r, code, start);
    case kExLikeConstant: case kExMatchConstant: case kCaseLikeConstant: case kCaseMatchConstant: {
        // The pattern as written: a LIKE pattern keeps its text, a MATCH pattern is its text.
        const bool like = kind == kExLikeConstant || kind == kCaseLikeConstant;
        const CountedText* text = ConstantPatternText(like, As<ChainedPatternRecord>(r)->pattern);
        if (!text) break;
        w.head(code, r);
        w.text(text);
        r += sizeof(ChainedPatternRecord);
        // A case item's pattern stands alone; an operator's text operand follows it.
        return kind == kExLikeConstant || kind == kExMatchConstant ? WriteOperands(w, r, 1) : r;
    }
    default: break;
    }
    // Kinds whose bindings cannot be written by name yet.
    w.raise(kErrInternal);
}

// The writing pass's variable record, its head and then its name as written: the general way
// (the expression loop writes most in line).
[[gnu::noinline]] Code WriteVariable(Writer<true>& w, Code r) {
    // Both entry kinds begin with their NameRecord.
    const auto* entry = static_cast<const NameRecord* const*>(As<VariableRecord>(r)->entry);
    if (!entry) w.raise(kErrInternal);
    const CountedText* t = Writer<true>::NameText(*entry);
    const uint32_t n = 4 + 2 * t->count;
    uint8_t* p = w.reserve(8 + n);
    Writer<true>::Head(p, KnownImageCode(KindAt(r)), r);
    Writer<true>::CopyText(p + 8, t, n);
    return r + sizeof(VariableRecord);
}

// `trees` expressions one after another, then further ones while they start before `until`
// (counted in *further); answers the record after the last one. The image holds a tree's records
// in the code's order (each operator before its operands), so that one loop counting the
// operands still to come writes the trees front to back, with the stream position in a local:
// every record used to wait for the previous one's store to it, and a statement's expressions
// take one call. Leaves and plain operators (nearly every record) are written here, any other
// kind through WriteOtherExpression. The sizing pass only adds sizes up (in the writer's 64-bit
// count).
template <bool kStore>
Code WriteTrees(Writer<kStore>& w, Code r, uint32_t trees, Code until, uint32_t* further) {
    using W = Writer<kStore>;
    auto at = w.count();
    const auto reserve = [&](uint32_t n) -> uint8_t* {
        if constexpr (kStore) {
            return W::Reserve(w, at, n);
        } else {
            at += n;
            return nullptr;
        }
    };
    const auto handBack = [&] { w.count() = at; };
    for (uint32_t pending = trees;;) {
        if (pending == 0) {
            if (reinterpret_cast<uintptr_t>(r) >= reinterpret_cast<uintptr_t>(until)) break;
            ++*further;
            pending = 1;
        }
        const uint32_t header = Word(r, 0);
        const uint32_t taken = kLoopTakes.of[header & 0xFF];
        // The record's image code and source position.
        const auto head = [&](uint8_t* p) {
            const uint32_t words[2] = {taken & 0xFFFF, RecordPositionOf(header)};
            std::memcpy(p, words, 8);
        };
        if (taken < LoopTakes::kNotPlain << 16) {
            // Its head, its operands to come. Its 4 or 8 bytes in the code are stepped over on a
            // branch, not added from the table's word: the next record's address then waits on
            // no load of this one, as in the sizing pass.
            uint8_t* p = reserve(8);
            if constexpr (kStore) head(p);
            if (taken & (8u << 16)) {
                // AND, OR and a CASE range: two operands.
                r += 8;
                ++pending;
                continue;
            }
            r += 4;
            pending += ((taken >> 16) & 3) - 1;
            continue;
        }
        switch ((taken >> 16) - LoopTakes::kNotPlain) {
        case kLoopVariable: {
            // Both entry kinds begin with their NameRecord.
            const auto* entry = static_cast<const NameRecord* const*>(As<VariableRecord>(r)->entry);
            if constexpr (kStore) {
                // Well inside the roomy part the head goes first (its words are then done with),
                // then a text that keeps the record within kRoom bytes; any other variable goes
                // the general way.
                if (entry && at < w.roomy) {
                    uint8_t* p = w.s.base + at;
                    head(p);
                    const CountedText* t = W::NameText(*entry);
                    const uint32_t n = 4 + 2 * t->count;
                    // Most names are one letter: 8 bytes with the count and NUL, two moves of 4
                    // (at the start and the last 4 bytes). A longer one of up to kRoom is copied
                    // with the position handed back to the stream, which keeps the loop's
                    // registers for the common case.
                    if (n <= 8) {
                        at += 8 + n;
                        small_copy::Move<4>(p + 8, reinterpret_cast<const uint8_t*>(t));
                        small_copy::Move<4>(p + 4 + n, reinterpret_cast<const uint8_t*>(t) + n - 4);
                        r += 8;
                        --pending;
                        break;
                    }
                    if (n <= W::kRoom - 8) {
                        at += 8 + n;
                        handBack();
                        small_copy::Copy(p + 8, t, n);
                        at = w.count();
                        r += 8;
                        --pending;
                        break;
                    }
                }
                handBack();
                r = WriteVariable(w, r);
                at = w.count();
            } else {
                if (!entry) w.raise(kErrInternal);
                at += 8 + 4 + 2 * W::NameText(*entry)->count;
                r += sizeof(VariableRecord);
            }
            --pending;
            break;
        }
        case kLoopLiteral: {
            const ValueCell* value = &As<LiteralRecord>(r)->value;
            if (value->type() == kTypeInt32) {
                // The commonest literal, written here as the value writer writes it.
                uint8_t* p = reserve(16);
                if constexpr (kStore) {
                    head(p);
                    const uint32_t type = kTypeInt32;
                    std::memcpy(p + 8, &type, 4);
                    std::memcpy(p + 12, value->v.raw, 4);
                }
            } else {
                uint8_t* p = reserve(8);
                if constexpr (kStore) head(p);
                handBack();
                w.value(value);
                at = w.count();
            }
            r += sizeof(LiteralRecord);
            --pending;
            break;
        }
        default:
            handBack();
            r = WriteOtherExpression(w, r);
            at = w.count();
            --pending;
            break;
        }
    }
    handBack();
    return r;
}

// An assignment: its head, the count of targets and the length, then its value and targets.
template <bool kStore>
[[gnu::always_inline]] inline Code WriteAssignment(Writer<kStore>& w, Code r, uint32_t kind) {
    const uint32_t start = w.mark();
    const Code end = r + Word(r, 4);
    const uint32_t n = w.headSlots(kind, r, 2);
    const uint32_t length = n + 4;
    uint32_t targets = 0;
    WriteTrees(w, r + 8, 1, end, &targets);
    w.fill(n, targets);
    w.lengthFrom(length, start);
    return end;
}

// How the sizing pass takes a record, by its header's low byte: the record's bytes in the image
// in the low half and the way in the high byte. A statement kind is the low five bits of its
// byte. A fixed record's way names its bytes in the code (the emitter's fixed size of its kind),
// so that the walk steps to the next record by a constant on a predicted branch: the next
// record's address then does not wait on this one's loads.
enum SizeWay : uint8_t {
    kSizeFixed4, kSizeFixed8, kSizeFixed12, kSizeVariable, kSizeLiteral, kSizeIf, kSizeStatement, kSizeExpression
};
struct SizeWays {
    static constexpr uint32_t kSizeFixed = 0xFF;  // for `set`: a fixed record, its way by its bytes
    uint32_t of[256] = {};
    constexpr SizeWays() {
        const auto set = [this](uint32_t byte, uint32_t way, uint32_t image) {
            if (way == kSizeFixed) {
                const uint32_t code = byte & 0x80 ? InstructionSize(byte) : StatementSizeTable[byte & 0x1F];
                if (code != 4 && code != 8 && code != 12) throw "a fixed record of another size";
                way = code == 4 ? kSizeFixed4 : code == 8 ? kSizeFixed8 : kSizeFixed12;
            }
            of[byte] = image | way << 24;
        };
        for (uint32_t byte = 0; byte < 128; ++byte) {
            switch (byte & 0x1F) {
            case kStEndMarker: set(byte, kSizeFixed, 0); break;
            case kStStop: set(byte, kSizeFixed, 8); break;
            case kStAssign: case kStSetAssign: case kStDoLoop: case kStForeach: set(byte, kSizeFixed, 16); break;
            case kStDoWhile: case kStDoUntil: case kStLoopWhile: case kStLoopUntil: set(byte, kSizeFixed, 16); break;
            case kStFor: set(byte, kSizeFixed, 17); break;
            case kStScan: set(byte, kSizeFixed, 20); break;
            case kStWith: set(byte, kSizeFixed, 20); break;
            case kStIf: set(byte, kSizeIf, 20); break;
            case kStIfArm: set(byte, kSizeFixed, 8); break;
            case kStSelect: set(byte, kSizeFixed, 24); break;
            case kStCaseArm: set(byte, kSizeFixed, 12); break;
            case kStRaise: case kStControl: set(byte, kSizeFixed, 12); break;
            default: set(byte, kSizeStatement, 0); break;
            }
        }
        for (uint32_t kind = 128; kind < 256; ++kind) {
            const uint32_t loop = kLoopKinds.of[kind - 128];
            if (IsPlainLoopKind(loop)) set(kind, kSizeFixed, 8);
            else if (loop == kLoopVariable) set(kind, kSizeVariable, 8);
            else if (loop == kLoopLiteral) set(kind, kSizeLiteral, 8);
            else set(kind, kSizeExpression, 0);
        }
        for (uint32_t kind : {kExAnd, kExOr, kCaseRange}) set(kind, kSizeFixed, 8);
        for (uint32_t kind : {kExElement, kExElementRef}) set(kind, kSizeFixed, 16);
        for (uint32_t kind : {kExListConstant, kExPoint}) set(kind, kSizeFixed, 12);
    }
};
constexpr SizeWays kSizeWays;

// The sizing pass's statement list. The code holds a statement's record, then its expressions
// and inner statements, each tree operator first, all in order, as the image does: so a list
// is sized by adding up its records as they come, each statement, arm and tree without a call
// of its own. Records whose size depends on more than their kind, and statements with parts
// written apart from the records (calls, TRY, RESIZE), take the general paths.
[[gnu::noinline]] void SizeStatements(Writer<false>& w, Code r, Code end) {
    // Checked here, where no register of the loop is live yet (the statements whose bodies it
    // sizes through the general path come back here).
    CheckStackRoom(w.stackFloor);
    using W = Writer<false>;
    uint64_t at = w.sized;
    while (r < end) {
        const uint32_t header = Word(r, 0);
        const uint32_t way = kSizeWays.of[header & 0xFF];
        // Fixed records and variables, nearly all of them, first.
        // A 4-byte record's way is 0, and its word is its image bytes.
        static_assert(kSizeFixed4 == 0);
        if (way >> 24 == kSizeFixed4) {
            at += way;
            r += 4;
            continue;
        }
        if (way >> 24 == kSizeFixed8) {
            at += way & 0xFFFF;
            r += 8;
            continue;
        }
        if (way >> 24 == kSizeVariable) {
            const auto* entry = static_cast<const NameRecord* const*>(As<VariableRecord>(r)->entry);
            if (!entry) {
                w.sized = at;
                w.raise(kErrInternal);
            }
            at += 8 + (4 + 2 * W::NameText(*entry)->count);
            r += sizeof(VariableRecord);
            continue;
        }
        switch (way >> 24) {
        case kSizeFixed12:
            at += way & 0xFFFF;
            r += 12;
            break;
        case kSizeLiteral: {
            const ValueCell* value = &As<LiteralRecord>(r)->value;
            if (value->type() == kTypeInt32) {
                at += 16;
            } else {
                w.sized = at + 8;
                w.value(value);
                at = w.sized;
            }
            r += sizeof(LiteralRecord);
            break;
        }
        case kSizeIf:
            // An IF holds one arm or more.
            at += way & 0xFFFF;
            if (Word(r, 8) <= 12) {
                w.sized = at;
                w.raise(kErrInternal);
            }
            r += StatementSizeTable[kStIf];
            break;
        case kSizeStatement:
            w.sized = at;
            r = WriteStatement(w, r);
            at = w.sized;
            break;
        default:
            w.sized = at;
            r = WriteOtherExpression(w, r);
            at = w.sized;
            break;
        }
    }
    w.sized = at;
}

// Statements from `at` up to `end`; answers how many were written (the sizing pass, which
// stores no counts, answers 0). Assignments, most of the statements, are written here rather
// than through the general path's call.
template <bool kStore>
uint32_t WriteStatements(Writer<kStore>& w, Code at, Code end) {
    if constexpr (!kStore) {
        SizeStatements(w, at, end);
        return 0;
    } else {
        CheckStackRoom(w.stackFloor);
        uint32_t n = 0;
        while (at < end) {
            const uint32_t kind = KindAt(at);
            at = kind == kStAssign ? WriteAssignment(w, at, kind) : WriteStatement(w, at);
            ++n;
        }
        return n;
    }
}

// The common shape {code, position, n, length} + head expressions + n statements.
template <bool kStore>
Code WriteCountedBody(Writer<kStore>& w, Code r, uint32_t heads, Code headsAt, Code body) {
    const Code end = r + Word(r, 4);
    const uint32_t start = w.mark();
    const uint32_t n = w.headSlots(KindAt(r), r, 2);
    const uint32_t length = n + 4;
    Code at = WriteOperands(w, headsAt, heads);
    if (body) at = body;
    w.fill(n, WriteStatements(w, at, end));
    w.lengthFrom(length, start);
    return end;
}

uint32_t ControlCodeToImage(uint32_t code) { return code >= kContinueDo && code <= kResume ? code + 250 : code; }

template <bool kStore>
Code WriteStatement(Writer<kStore>& w, Code r) {
    const uint32_t kind = KindAt(r);
    const uint32_t start = w.mark();
    switch (kind) {
    case kStStop:
        w.head(kind, r);
        return r + 4;
    case kStAssign: case kStSetAssign: return WriteAssignment(w, r, kind);
    case kStCallName: case kStCallComputed: case kStCallMember: case kStCallObjectMember: case kStCallDefault:
        if (KindAt(r + 4) != kind + 138) w.raise(kErrInternal);
        return WriteOtherExpression(w, r + 4, kind);
    case kStDoLoop: return WriteCountedBody(w, r, 0, r + 8, nullptr);
    case kStDoWhile: case kStDoUntil: case kStLoopWhile: case kStLoopUntil:
        return WriteCountedBody(w, r, 1, r + 12, r + Word(r, 8));
    case kStFor: {
        const Code end = r + Word(r, 4);
        const Code body = r + Word(r, 8);
        // Its head, the STEP flag byte (set below when there is a STEP), the count and the length.
        const uint32_t step = w.mark() + 8;
        const uint32_t n = step + 1;
        const uint32_t length = n + 4;
        uint8_t* fixed = w.reserve(17);
        if constexpr (kStore) {
            Writer<kStore>::Head(fixed, kind, r);
            std::memset(fixed + 8, 0, 9);
        }
        uint32_t steps = 0;
        WriteTrees(w, r + 12, 3, body, &steps);
        if (kStore && steps) w.s.base[step] = 1;
        w.fill(n, WriteStatements(w, body, end));
        w.lengthFrom(length, start);
        return end;
    }
    case kStForeach: return WriteCountedBody(w, r, 2, r + 8, nullptr);
    case kStScan: {
        const Code end = r + Word(r, 4);
        const Code body = r + Word(r, 8);
        const uint32_t n = w.headSlots(kind, r, 2);
        const uint32_t length = n + 4;
        const bool expression = body > r + 12;
        w.u32(expression ? 1 : 0);
        if (expression) WriteExpression(w, r + 12);
        w.fill(n, WriteStatements(w, body, end));
        w.lengthFrom(length, start);
        return end;
    }
    case kStWith: {
        const Code end = r + Word(r, 4);  // the END WITH marker
        const uint32_t n = w.headWords(kind, r, {0, PositionAt(end), 0});
        const uint32_t length = n + 8;
        Code at = WriteExpression(w, r + 8);
        w.fill(n, WriteStatements(w, at, end));
        w.lengthFrom(length, start);
        return end + 4;
    }
    case kStIf: {
        const Code end = r + Word(r, 4);
        const Code elsePart = r + Word(r, 8);
        const uint32_t arms = w.headSlots(kind, r, 3);
        const uint32_t elseCount = arms + 4;
        const uint32_t length = arms + 8;
        uint32_t a = 0;
        for (Code arm = r + 12; arm < elsePart; ++a) {
            const Code armEnd = arm + Word(arm, 4);
            const uint32_t m = w.words({PositionAt(arm), 0}) + 4;
            Code at = WriteExpression(w, arm + 8);
            w.fill(m, WriteStatements(w, at, armEnd));
            arm = armEnd;
        }
        if (a == 0) w.raise(kErrInternal);
        w.fill(arms, a - 1);
        w.fill(elseCount, WriteStatements(w, elsePart, end));
        w.lengthFrom(length, start);
        return end;
    }
    case kStRaise: {
        const Code end = r + Word(r, 4);
        const uint32_t length = w.headSlots(kind, r, 1);
        if (end > r + 8) WriteExpression(w, r + 8);
        w.lengthFrom(length, start);
        return end;
    }
    case kStControl:
        w.headWords(kind, r, {ControlCodeToImage(As<ControlRecord>(r)->code)});
        return r + 8;
    case kStTry: {
        const Code end = r + Word(r, 4);   // the END TRY marker
        const Code body = r + Word(r, 8);  // the EXCEPTION marker when there are clauses
        w.head(kind, r);
        const uint32_t n = w.hole();
        const uint32_t clauses = w.hole();
        w.u32(body < end ? PositionAt(body) : 0);
        w.u32(PositionAt(end));
        const uint32_t length = w.hole();
        w.fill(n, WriteStatements(w, r + 12, body));
        uint32_t c = 0;
        for (Code clause = body < end ? body + 4 : end; clause < end; ++c) {
            const auto* record = As<ExceptionClauseRecord>(clause);
            const Code clauseEnd = clause + record->end;
            const uint32_t clauseStart = w.mark();
            w.head(kStExceptionClause, clause);
            w.u32(record->count);
            const uint32_t m = w.hole();
            const uint32_t clauseLength = w.hole();
            const auto* pairs = reinterpret_cast<const NamePair*>(clause + 12);
            for (uint32_t i = 0; i < record->count; ++i) {
                w.u32(RecordPositionOf(pairs[i].header));
                w.text(pairs[i].text);
            }
            w.fill(m, WriteStatements(w, clause + 12 + 8 * record->count, clauseEnd));
            w.lengthFrom(clauseLength, clauseStart);
            clause = clauseEnd;
        }
        w.fill(clauses, c);
        w.lengthFrom(length, start);
        return end + 4;
    }
    case kStSelect: {
        const Code end = r + Word(r, 4);
        const Code elsePart = r + Word(r, 8);  // the CASE ELSE marker when there is one
        const bool caseElse = elsePart < end;
        const uint32_t elsePosition = w.headSlots(kind, r, 4);
        const uint32_t arms = elsePosition + 4;
        const uint32_t elseCount = elsePosition + 8;
        const uint32_t length = elsePosition + 12;
        Code arm = WriteExpression(w, r + 12);
        uint32_t a = 0;
        for (; arm < elsePart; ++a) {
            const Code armEnd = arm + Word(arm, 4);
            const Code armBody = arm + Word(arm, 8);
            const uint32_t items = w.words({PositionAt(arm), 0, 0}) + 4;
            const uint32_t m = items + 4;
            uint32_t i = 0;
            WriteTrees(w, arm + 12, 0, armBody, &i);
            w.fill(items, i);
            w.fill(m, WriteStatements(w, armBody, armEnd));
            arm = armEnd;
        }
        w.fill(arms, a);
        if (caseElse) {
            w.fill(elsePosition, PositionAt(elsePart));
            w.fill(elseCount, WriteStatements(w, elsePart + 4, end));
        } else {
            w.fill(elsePosition, 0);
            w.fill(elseCount, 0);
        }
        w.lengthFrom(length, start);
        return end;
    }
    case kStResize: {
        const Code end = r + Word(r, 4);
        const uint32_t n = w.headSlots(kind, r, 2);
        const uint32_t length = n + 4;
        uint32_t items = 0;
        for (Code item = r + 8; item < end; ++items) {
            const auto* resize = As<ResizeItemRecord>(item);
            w.u32(resize->boundCount);
            w.u32(w.imageCode(RecordKindOf(resize->variableHeader)));
            w.u32(RecordPositionOf(resize->variableHeader));
            const auto* entry = static_cast<const NameRecord* const*>(resize->entry);
            if (!entry) w.raise(kErrInternal);
            w.name(*entry);
            Code at = item + sizeof(ResizeItemRecord);
            for (uint32_t b = 0; b < resize->boundCount; ++b) {
                if (KindAt(at) == kExResizeDefaultLower) {
                    w.u32(1);
                    w.u32(As<DefaultLowerRecord>(at)->lower);
                    at += 8;
                } else {
                    w.u32(2);
                    w.u32(0);
                    at = WriteExpression(w, at + 4);
                }
                at = WriteExpression(w, at);
            }
            item = at;
        }
        w.fill(n, items);
        w.lengthFrom(length, start);
        return end;
    }
    default:
        w.raise(kErrInternal);
    }
}

// The declared entries of a list in the order they were added (so that a load numbers them
// as they were); only the declared ones. Most lists are short and are ordered on the stack.
class DeclaredInOrder {
public:
    explicit DeclaredInOrder(const DeclaredEntry* list) {
        for (const DeclaredEntry* e = list; e; e = e->next)
            if (e->number & kDeclaredBit) {
                if (n_ < kFew) few_[n_] = e;
                ++n_;
            }
        entries_ = few_;
        if (n_ > kFew) {
            many_.reserve(n_);
            for (const DeclaredEntry* e = list; e; e = e->next)
                if (e->number & kDeclaredBit) many_.push_back(e);
            entries_ = many_.data();
        }
        // A list holds its newest entry first, so that it is mostly in falling order already.
        const auto before = [](auto* a, auto* b) { return (a->number & kNumberMask) < (b->number & kNumberMask); };
        std::reverse(entries_, entries_ + n_);
        if (!std::is_sorted(entries_, entries_ + n_, before)) std::sort(entries_, entries_ + n_, before);
    }
    bool empty() const { return n_ == 0; }
    uint32_t size() const { return n_; }
    const DeclaredEntry* const* begin() const { return entries_; }
    const DeclaredEntry* const* end() const { return entries_ + n_; }

private:
    static constexpr uint32_t kFew = 16;
    const DeclaredEntry* few_[kFew];
    std::vector<const DeclaredEntry*> many_;
    const DeclaredEntry** entries_;
    uint32_t n_ = 0;
};

template <bool kStore>
[[gnu::always_inline]] inline void WriteDeclared(Writer<kStore>& w, const NameRecord* name, const TypeSpec* spec) {
    // The typed flag and the name in one reserve.
    const CountedText* t = Writer<kStore>::NameText(name);
    const uint32_t n = 4 + 2 * t->count;
    uint8_t* p = w.reserve(1 + n);
    if constexpr (kStore) {
        *p = spec ? 1 : 0;
        Writer<kStore>::CopyText(p + 1, t, n);
    }
    if (spec) w.type(spec);
}

// A 0x7011 or 0x7012 record of the writing pass, its entries put in order on the way; answers
// 1 when it was written.
[[gnu::noinline]] uint32_t WriteDeclaredInOrder(Writer<true>& w, uint32_t tag, const DeclaredEntry* list) {
    const DeclaredInOrder entries(list);
    if (entries.empty()) return 0;
    const uint32_t start = w.words({tag, entries.size(), 0});
    const uint32_t length = start + 8;
    for (const DeclaredEntry* e : entries) WriteDeclared(w, e->name, e->spec);
    w.lengthFrom(length, start);
    return 1;
}

// A 0x7011 or 0x7012 record; answers 1 when it was written.
template <bool kStore>
uint32_t WriteDeclaredList(Writer<kStore>& w, uint32_t tag, const DeclaredEntry* list) {
    if constexpr (!kStore) {
        // The order does not change the size: the sizing pass adds the entries up as they come
        // (the record's tag, count and length, then each entry).
        uint32_t n = 0;
        for (const DeclaredEntry* e = list; e; e = e->next)
            if (e->number & kDeclaredBit) {
                if (n++ == 0) w.reserve(12);
                WriteDeclared(w, e->name, e->spec);
            }
        return n ? 1 : 0;
    } else {
        // A list holds its newest entry first, and as a rule its numbers fall: a short one is
        // then written from its end, off one walk that keeps its entries on the stack. Any other
        // goes through DeclaredInOrder.
        constexpr uint32_t kFew = 16;
        const DeclaredEntry* few[kFew];
        uint32_t n = 0;
        bool falling = true;
        for (const DeclaredEntry* e = list; e; e = e->next)
            if (e->number & kDeclaredBit) {
                if (n == kFew) return WriteDeclaredInOrder(w, tag, list);
                if (n && (e->number & kNumberMask) > (few[n - 1]->number & kNumberMask)) falling = false;
                few[n++] = e;
            }
        if (n == 0) return 0;
        if (!falling) return WriteDeclaredInOrder(w, tag, list);
        const uint32_t start = w.words({tag, n, 0});
        const uint32_t length = start + 8;
        while (n) WriteDeclared(w, few[n - 1]->name, few[n - 1]->spec), --n;
        w.lengthFrom(length, start);
        return 1;
    }
}

// What a block holds after its fixed fields: its lists and statements, n counting both.
template <bool kStore>
void WriteBlockBody(Writer<kStore>& w, Code block, const DeclaredLists& lists, Code body, uint32_t n) {
    // Most blocks have no STATIC list, and many no LOCAL one: an absent list takes no call.
    uint32_t count = lists.locals ? WriteDeclaredList(w, kImageLocals, lists.locals) : 0;
    count += lists.statics ? WriteDeclaredList(w, kImageStatics, lists.statics) : 0;
    count += WriteStatements(w, body, block + As<MainBlockRecord>(block)->endDistance);
    w.fill(n, count);
}

// One parameter, found by its number (null: a gap, which cannot be written).
template <bool kStore>
[[gnu::always_inline]] inline void WriteParameter(Writer<kStore>& w, const DeclaredEntry* e) {
    if (!e) w.raise(kErrInternal);
    WriteDeclared(w, e->name, (e->number & kDeclaredBit) ? e->spec : nullptr);
}

// A few parameters are found by a walk of the list for each number; more are put at their
// numbers by one walk (of two with one number, the later in the list, as the search finds),
// so that their count does not multiply the walks.
constexpr uint32_t kFewParameters = 16;
template <bool kStore>
[[gnu::noinline]] void WriteManyParameters(Writer<kStore>& w, const ScopeHeaderRecord* scope) {
    std::vector<const DeclaredEntry*> byNumber(scope->parameterCount, nullptr);
    for (const DeclaredEntry* e = scope->lists.parameters; e; e = e->next)
        if ((e->number & kNumberMask) < byNumber.size()) byNumber[e->number & kNumberMask] = e;
    for (const DeclaredEntry* e : byNumber) WriteParameter(w, e);
}

template <bool kStore>
void WriteScope(Writer<kStore>& w, Code r) {
    const auto* scope = As<ScopeHeaderRecord>(r);
    const Code endMarker = r + scope->endDistance;
    const uint32_t start = w.mark();
    uint32_t flags = scope->flags;
    if (flags & 0x40) flags |= 0x80;
    const uint32_t n = w.headWords(kStScopeHeader, r, {0, PositionAt(endMarker), 0, flags, scope->parameterCount, scope->flagByteCount});
    const uint32_t length = n + 8;
    for (uint32_t i = 0; i < scope->flagByteCount; ++i) w.u32(scope->parameterFlags()[i]);
    w.name(scope->name);
    if (flags & kProcResultTyped) {
        if (!scope->resultType) w.raise(kErrInternal);
        w.type(scope->resultType);
    }
    // Parameters by number; a gap cannot be written.
    if (scope->parameterCount > kFewParameters) {
        WriteManyParameters(w, scope);
    } else {
        for (uint32_t number = 0; number < scope->parameterCount; ++number) {
            const DeclaredEntry* found = nullptr;
            for (const DeclaredEntry* e = scope->lists.parameters; e; e = e->next)
                if ((e->number & kNumberMask) == number) found = e;
            WriteParameter(w, found);
        }
    }
    WriteBlockBody(w, r, scope->lists, r + RecordSize(r), n);
    w.lengthFrom(length, start);
}

template <bool kStore>
void WriteMainBlock(Writer<kStore>& w, Code r) {
    const auto* block = As<MainBlockRecord>(r);
    const uint32_t start = w.mark();
    const uint32_t n = w.headWords(kStMainBlock, r, {0, PositionAt(r + block->endDistance), 0});
    const uint32_t length = n + 8;
    WriteBlockBody(w, r, block->lists, r + sizeof(MainBlockRecord), n);
    w.lengthFrom(length, start);
}

// The module's code records; answers how many were written.
template <bool kStore>
uint32_t WriteCode(Writer<kStore>& w, ModuleObject* module) {
    const LabelTable* blocks = module->operations->scopeTable(module);
    uint32_t records = 0;
    for (Code r = blocks ? static_cast<Code>(blocks->chainHead) : nullptr; r;
         r = static_cast<Code>(As<MainBlockRecord>(r)->nextSegment), ++records) {
        // The blocks lie apart in memory (a compiled module's each in a block of its own, at
        // falling addresses): the next one is fetched while this one is written, with the first
        // entry of each of its declared lists and its procedure's name record (both made apart
        // from the code, and each missed once a procedure otherwise), and the start of the one
        // after it, so that it is on its way when its turn comes. Past the first block, the next
        // one's start was fetched as the one after, a block before.
        constexpr uint32_t kStartBytes = 1024;
        if (Code next = static_cast<Code>(As<MainBlockRecord>(r)->nextSegment)) {
            const uint32_t bytes = std::min<uint32_t>(As<MainBlockRecord>(next)->endDistance, 4096);
            for (uint32_t at = records ? kStartBytes : 0; at < bytes; at += 64)
                _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
            const DeclaredLists& lists = As<MainBlockRecord>(next)->lists;
            if (lists.parameters) _mm_prefetch(reinterpret_cast<const char*>(lists.parameters), _MM_HINT_T0);
            if (lists.locals) _mm_prefetch(reinterpret_cast<const char*>(lists.locals), _MM_HINT_T0);
            if (lists.statics) _mm_prefetch(reinterpret_cast<const char*>(lists.statics), _MM_HINT_T0);
            if (KindAt(next) == kStScopeHeader)
                _mm_prefetch(reinterpret_cast<const char*>(As<ScopeHeaderRecord>(next)->name), _MM_HINT_T0);
            if (Code after = static_cast<Code>(As<MainBlockRecord>(next)->nextSegment)) {
                // A fixed run of lines, one instruction each.
#pragma GCC unroll 16
                for (uint32_t at = 0; at < kStartBytes; at += 64) _mm_prefetch(reinterpret_cast<const char*>(after + at), _MM_HINT_T0);
            }
        }
        if (KindAt(r) == kStScopeHeader) WriteScope(w, r);
        else WriteMainBlock(w, r);
    }
    if (records) return records;
    const auto* code = static_cast<Code>(module->operations->publicInterface(module)->CompiledCode());
    if (code && (KindAt(code) & 0x80)) {
        WriteExpression(w, code);
        return 1;
    }
    return 0;
}

// The declared module variables in the order of their numbers. A table's numbers are its own
// places as a rule (each below the count, none twice): one pass then puts each entry at its
// number, reading it once. Any other table is sorted by number.
std::vector<const VariableEntry*> DeclaredByNumber(const VariableTable* variables) {
    const uint32_t count = variables->count;
    std::vector<const VariableEntry*> declared(count, nullptr);
    bool placed = true;
    for (uint32_t i = 0; i < count && placed; ++i) {
        const VariableEntry* e = variables->entries[i];
        const uint32_t number = e->number & kNumberMask;
        if (!(e->number & kDeclaredBit)) continue;
        if (number < count && !declared[number]) declared[number] = e;
        else placed = false;
    }
    if (placed) {
        declared.erase(std::remove(declared.begin(), declared.end(), nullptr), declared.end());
        return declared;
    }
    declared.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (variables->entries[i]->number & kDeclaredBit) declared.push_back(variables->entries[i]);
    std::sort(declared.begin(), declared.end(), [](auto* a, auto* b) {
        return (a->number & kNumberMask) < (b->number & kNumberMask);
    });
    return declared;
}

template <bool kStore>
uint32_t WriteTables(Writer<kStore>& w, ModuleObject* module) {
    uint32_t records = 0;
    if (const StructureTypeTable* types = module->operations->structureTypes(module)) {
        WriteImageStructureTypes(w.stream(), types);
        w.taken();
        ++records;
    }
    if (const ConstantTable* constants = module->operations->constants(module)) {
        const uint32_t start = w.mark();
        w.u32(kImageConstants);
        w.u32(constants->count);
        const uint32_t length = w.hole();
        for (uint32_t i = 0; i < constants->count; ++i) w.value(&constants->cells[i]);
        w.lengthFrom(length, start);
        ++records;
    }
    if (const VariableTable* variables = module->operations->variableTable(module)) {
        if constexpr (!kStore) {
            // As for a declared list, the sizing pass adds the entries up in the table's order.
            uint32_t n = 0;
            for (uint32_t i = 0; i < variables->count; ++i)
                if (const VariableEntry* e = variables->entries[i]; e->number & kDeclaredBit) {
                    if (n++ == 0) w.reserve(12);
                    WriteDeclared(w, e->name, e->spec);
                }
            return records + (n ? 1 : 0);
        }
        const std::vector<const VariableEntry*> declared = DeclaredByNumber(variables);
        if (!declared.empty()) {
            const uint32_t start = w.mark();
            w.u32(kImageModuleVariables);
            w.u32(static_cast<uint32_t>(declared.size()));
            const uint32_t length = w.hole();
            for (const VariableEntry* e : declared) WriteDeclared(w, e->name, e->spec);
            w.lengthFrom(length, start);
            ++records;
        }
    }
    return records;
}

template <bool kStore>
void StartWriter(Writer<kStore>& w, ModuleObject* module, void* buffer, uint32_t size) {
    InitWriteStream(&w.s, buffer, size);
    w.s.hooks = ImageTypeHooks();
    w.s.structureTypes = module->operations->structureTypes(module);
    w.roomy = size > Writer<kStore>::kRoom ? size - Writer<kStore>::kRoom + 1 : 0;
}

}  // namespace


uint32_t ImageCodeOfKind(uint32_t kind) {
    if (!HasImageCode(kind)) RaiseError(kErrInternal);
    return KnownImageCode(kind);
}

namespace {

// The header's size, with the size hints it carries when it is 46 bytes long.
uint8_t HeaderSize(ModuleObject* module, const uint8_t* optionBytes, uint32_t hints[2]) {
    uint32_t arenaBytes = 0, codeBytes = 0;
    module->operations->sizeHints(module, &arenaBytes, &codeBytes);
    hints[0] = arenaBytes / 4;
    hints[1] = codeBytes / 4;
    return !optionBytes ? 30 : (arenaBytes || codeBytes) ? 46 : 38;
}

template <bool kStore>
uint32_t SaveImage(ModuleObject* module, void* buffer, uint32_t size) {
    const ModuleWork work(module, ModuleWork::kReads);
    Writer<kStore> w;
    StartWriter(w, module, buffer, size);
    const ModuleOperations* ops = module->operations;
    const uint8_t* optionBytes = ops->options(module, nullptr);
    const uint8_t* declarations = ops->declarationBlockToSave(module);
    // The sizing pass asks for the size hints last: the module adds them up over its chains of
    // blocks, and after the walk of the code those blocks are in the cache.
    uint8_t headerSize = 0;
    if constexpr (kStore) {
        uint32_t hints[2];
        headerSize = HeaderSize(module, optionBytes, hints);
        uint8_t* header = StreamReserve(&w.s, headerSize);
        std::memset(header, 0, headerSize);
        std::memcpy(header + 2, "Tessavelmoran", 14);
        const uint32_t version = kImageVersion;
        std::memcpy(header + 16, &version, 4);
        header[20] = headerSize;
        header[21] = static_cast<uint8_t>((headerSize >= 38 ? kImageHasOptions : 0) |
                                          (declarations ? kImageHasDeclarations : 0) |
                                          (headerSize == 46 ? kImageHasSizeHints : 0));
        if (optionBytes) {
            std::memcpy(header + 30, optionBytes, 4);
            const uint32_t word = ops->optionWord(module) & 0x0FFFFFFFu;
            std::memcpy(header + 34, &word, 4);
        }
        if (headerSize == 46) std::memcpy(header + 38, hints, 8);
    }
    if (const ModuleLineTable* lines = ops->lineTable(module)) {
        w.u32(kImageLineTable);
        w.u32(4 + 4 * lines->count);
        w.u32(lines->count);
        if (uint8_t* p = w.reserve(4 * lines->count)) std::memcpy(p, lines->offsets, 4 * size_t(lines->count));
    }
    if (declarations) {
        uint32_t n;
        std::memcpy(&n, declarations, 4);
        w.u32(kImageDeclarationBlock);
        w.u32(n);
        if (uint8_t* p = w.reserve(n)) std::memcpy(p, declarations + 4, n);
    }
    const uint32_t records = WriteTables(w, module) + WriteCode(w, module);
    if constexpr (kStore) {
        w.fill(22, w.s.position - headerSize);
        w.fill(26, records);
    } else {
        uint32_t hints[2];
        w.reserve(HeaderSize(module, optionBytes, hints));
    }
    return w.stream()->position;
}

template <bool kStore>
uint32_t SaveCodeRecord(ModuleObject* module, void* buffer, uint32_t size) {
    const ModuleWork work(module, ModuleWork::kReads);
    Writer<kStore> w;
    StartWriter(w, module, buffer, size);
    if (WriteCode(w, module) != 1) w.raise(kErrInternal);
    return w.stream()->position;
}

}  // namespace

uint32_t SaveModuleImage(ModuleObject* module, void* buffer, uint32_t size) {
    return buffer ? SaveImage<true>(module, buffer, size) : SaveImage<false>(module, buffer, size);
}

uint32_t SaveModuleCodeRecord(ModuleObject* module, void* buffer, uint32_t size) {
    return buffer ? SaveCodeRecord<true>(module, buffer, size) : SaveCodeRecord<false>(module, buffer, size);
}
