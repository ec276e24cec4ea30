/*
 * Exercises the code emitter by writing records into segments and reading their raw words, sizes
 * and links back. Emit calls return offsets within the open segment, and InstructionAt turns an
 * offset into a pointer; the tests look pointers up after emitting, because growth can move the
 * open segment. PushCodeBlock closes a segment and returns its address, which later emission
 * leaves in place. The same emitter owns an arena for texts, type descriptors and variable lists,
 * which is tested here too, along with the object that packs a list of names into one buffer.
 * Where memory must be given back, the live block count is taken before and after.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "macro/code_emitter.h"
#include "macro_test_support.h"
#include "runtime/array.h"
#include "runtime/heap.h"

namespace {

// Reads one 32-bit word at a byte offset. The first word of a record holds its source position
// shifted left by 8, with the record kind in the low byte.
uint32_t Word(const void* record, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + offset, 4);
    return w;
}

TEST(CodeEmitter, OneSegmentGrowsByDoublingThenByWholeKilobytes) {
    TestEmitter em;
    EnsureCodeBuffer(em.get());
    EXPECT_EQ(em->codeCapacity, 256u);
    std::vector<uint32_t> capacities;
    uint32_t offset = 0;
    for (int i = 0; i < 400; ++i) {  // 400 records of 8 bytes: 3,200 bytes
        offset = EmitInstruction(em.get(), kExLocal, i, 8);
        // Only changes are noted, so the vector ends up as the sequence of growth steps.
        if (capacities.empty() || capacities.back() != em->codeCapacity) capacities.push_back(em->codeCapacity);
    }
    // Growth doubles up to 2048 and then adds 1024 at a time; 3,200 bytes do not fit 3072, hence
    // the last step to 4096.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{256, 512, 1024, 2048, 3072, 4096}));
    EXPECT_EQ(offset, 399u * 8);
    EXPECT_EQ(g_currentSourcePosition, 399);
    // Every record survived the moves, with its header word.
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(Word(InstructionAt(em.get(), 8 * i), 0), (i << 8) | kExLocal) << i;
    EXPECT_EQ((*em->codeHolder)->previous, nullptr);  // grown in place of itself
}

TEST(CodeEmitter, ARecordLargerThanTwiceTheCapacityFits) {
    // With the first 4 bytes, even the smallest case needs 604, more than one doubling of 256 to
    // 512 would give.
    for (uint32_t size : {600u, 1000u, 5000u}) {
        TestEmitter em;
        EmitInstruction(em.get(), kExAdd, 1, 4);
        const uint32_t offset = EmitInstruction(em.get(), kExArgumentList, 2, size);
        EXPECT_GE(em->codeCapacity, 4 + size) << size;
        EXPECT_EQ(SegmentEnd(em.get()), 4 + size);
        EXPECT_EQ(Word(InstructionAt(em.get(), offset), 0), (2u << 8) | kExArgumentList);
    }
}

TEST(CodeEmitter, AnOpenSegmentMovesToANewBlockAndClosedSegmentsStay) {
    TestEmitter em;
    BeginCodeBlock(em.get(), kStMainBlock, 7, sizeof(MainBlockRecord));
    for (int i = 0; i < 20; ++i) EmitInstruction(em.get(), kStStop, 8, 4);
    void* first = PushCodeBlock(em.get());
    const uint32_t base = em->segmentBase;
    // The closed segment is the 32-byte block header plus 20 records of 4 bytes; the next segment
    // starts right behind it.
    EXPECT_EQ(base, 32u + 80u);
    CodeBlock* oldBlock = *em->codeHolder;

    // The second segment outgrows the 256 bytes: it moves, the first stays where it was.
    const uint32_t header = EmitScopeHeader(em.get(), 50, nullptr, 0);
    EXPECT_EQ(header, 0u);
    uint32_t last = 0;
    // The 56-byte scope header and these 40 records need 216 bytes, but only 256 - 112 = 144 are
    // left in the block, so the segment has to move partway through the loop.
    for (int i = 0; i < 40; ++i) last = EmitInstruction(em.get(), kStStop, 51 + i, 4);
    EXPECT_EQ(last, 56u + 39 * 4);
    CodeBlock* newBlock = *em->codeHolder;
    ASSERT_NE(newBlock, oldBlock);
    EXPECT_EQ(newBlock->previous, oldBlock);
    // The old block is cut back to its closed part, 112 bytes, so the moved segment no longer
    // counts there.
    EXPECT_EQ(oldBlock->used, base);
    EXPECT_EQ(em->codeCapacity, 512u);
    EXPECT_EQ(em->segmentBase, 0u);
    // The address PushCodeBlock returned must survive the move, since closed segments are used
    // through such pointers.
    EXPECT_EQ(first, oldBlock->data());
    EXPECT_EQ(Word(first, 0), (7u << 8) | kStMainBlock);
    EXPECT_EQ(Word(InstructionAt(em.get(), 0), 0), (50u << 8) | kStScopeHeader);
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(Word(InstructionAt(em.get(), 56 + 4 * i), 0), ((51 + i) << 8) | kStStop) << i;
    // The closed segments' block was the newest carved: the room it gave back holds the new one.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(newBlock), oldBlock->data() + ((base + 7) & ~7u));

    // The moved segment now stands at base 0 of its block, which grows by doubling.
    for (int i = 0; i < 100; ++i) EmitInstruction(em.get(), kStStop, 1, 4);
    EXPECT_EQ(em->codeCapacity, 1024u);
    EXPECT_EQ((*em->codeHolder)->previous, oldBlock);
}

TEST(CodeEmitter, MovedSegmentCapacityFollowsItsSize) {
    // Each case starts behind a closed 32-byte segment, so the open one cannot simply grow where
    // it is. The expected capacity is not always the smallest that fits: 1900 bytes would go into
    // 2048, yet 3072 is expected.
    struct {
        uint32_t segmentBytes, nextRecord, capacity;
    } cases[] = {
        {100, 200, 512}, {0, 600, 1024}, {200, 900, 2048}, {0, 1900, 3072},
    };
    for (const auto& c : cases) {
        TestEmitter em;
        BeginCodeBlock(em.get(), kStMainBlock, 0, 32);
        PushCodeBlock(em.get());
        // This record still fits beside the closed segment (32 + 200 = 232 at most); the next one
        // forces the move. With zero bytes, an empty open segment moves.
        if (c.segmentBytes) EmitInstruction(em.get(), kStStop, 0, c.segmentBytes);
        const uint32_t offset = EmitInstruction(em.get(), kStStop, 0, c.nextRecord);
        EXPECT_EQ(em->segmentBase, 0u);
        // Offsets count from the segment's start, so the move does not change them: the second
        // record follows directly after the first.
        EXPECT_EQ(offset, c.segmentBytes);
        EXPECT_EQ(em->codeCapacity, c.capacity) << c.segmentBytes << "+" << c.nextRecord;
    }
}

TEST(CodeEmitter, ChainedRecordsLinkBackAndTheHeaderKeepsTheNewest) {
    TestEmitter em;
    BeginCodeBlock(em.get(), kStMainBlock, 0, 32);
    const uint32_t a = EmitChainedInstruction(em.get(), kExLikeConstant, 3);
    EmitInstruction(em.get(), kExLocal, 4, 8);
    const uint32_t b = EmitChainedInstruction(em.get(), kCaseMatchConstant, 5);
    // The chained record takes 12 bytes and the plain one between them 8, which makes the distance
    // 20.
    EXPECT_EQ(b - a, 20u);
    EXPECT_EQ(RecordOf<ChainedPatternRecord>(em.get(), a)->previous, 0);
    // The link is a signed distance from the record itself, so it stays right when the segment
    // moves; 0 marks the oldest record of the chain.
    EXPECT_EQ(RecordOf<ChainedPatternRecord>(em.get(), b)->previous, -20);
    auto* segment = static_cast<MainBlockRecord*>(PushCodeBlock(em.get()));
    // Closing turns the chain's newest offset into an address in the header and sets chainWord
    // back to -1 for the next segment.
    EXPECT_EQ(segment->releaseChain, reinterpret_cast<uint8_t*>(segment) + b);
    EXPECT_EQ(em->chainWord, -1);
    // The next segment has no chained record: 0 at offset 8, and no statics: 0 at offset 12.
    BeginCodeBlock(em.get(), kStMainBlock, 9, 32);
    auto* second = static_cast<MainBlockRecord*>(PushCodeBlock(em.get()));
    EXPECT_EQ(second->releaseChain, nullptr);
    EXPECT_EQ(second->staticCells, nullptr);
}

TEST(CodeEmitter, ClosingASegmentWithStaticsGivesNilCellsAndCopiesTheLists) {
    TestEmitter em;
    const uint32_t header = EmitScopeHeader(em.get(), 10, nullptr, 3);
    TestText s1(L"S1"), s2(L"S2"), l(L"L");
    // Names are declared while the segment is open, because closing it is what copies the lists
    // into the header.
    DeclareListVariable(&em->listsInUse->statics, em->names, &em->arena, s1, nullptr);
    DeclareListVariable(&em->listsInUse->statics, em->names, &em->arena, s2, nullptr);
    DeclareListVariable(&em->listsInUse->locals, em->names, &em->arena, l, nullptr);
    auto* scope = RecordOf<ScopeHeaderRecord>(em.get(), header);
    // Three flag bytes are rounded up to four, so the header takes 56 + 4 = 60 bytes.
    EXPECT_EQ(scope->flagBytesRounded, 4);
    EXPECT_EQ(scope->flagByteCount, 3);
    EXPECT_EQ(scope->blockList, em->blockList);
    EXPECT_EQ(SegmentEnd(em.get()), 60u);
    // The header is fetched again from PushCodeBlock, since the cells and lists are filled in only
    // at closing.
    scope = static_cast<ScopeHeaderRecord*>(PushCodeBlock(em.get()));
    ASSERT_NE(scope->staticCells, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(scope->staticCells[i].tag, 0x400001u);
    EXPECT_EQ(scope->lists.statics, em->ownLists.statics);
    EXPECT_EQ(TextOf(scope->lists.locals->name->written), L"L");
    EXPECT_EQ(em->blockList->chainHead, scope);
}

TEST(CodeEmitter, SegmentsGoIntoTheBlockListByHeaderPositionKeepingEqualOnesInOrder) {
    TestEmitter em;
    std::vector<void*> segments;
    // The repeated 30 and 10 show whether equal positions keep the order in which they were
    // inserted.
    for (uint32_t position : {30u, 10u, 30u, 20u, 10u}) {
        BeginCodeBlock(em.get(), kStMainBlock, position, 32);
        segments.push_back(InsertBlockByLine(em.get()));
    }
    std::vector<void*> order;
    for (void* s = em->blockList->chainHead; s; s = static_cast<MainBlockRecord*>(s)->nextSegment) order.push_back(s);
    // By index, the positions 10, 10, 20, 30, 30 belong to segments 1, 4, 3, 0 and 2.
    EXPECT_EQ(order, (std::vector<void*>{segments[1], segments[4], segments[3], segments[0], segments[2]}));
    // PushCodeBlock puts a segment at the head whatever its position.
    BeginCodeBlock(em.get(), kStMainBlock, 99, 32);
    // Position 99 is the largest here, so an insertion by position would have put it last.
    EXPECT_EQ(PushCodeBlock(em.get()), em->blockList->chainHead);
}

TEST(CodeEmitter, ListRecordsCarryTheirEmbeddedArgumentLists) {
    TestEmitter em;
    const uint32_t call = EmitListNode(em.get(), 0x123, 2);
    const uint32_t external = EmitShortListNode(em.get(), 0x124, 3);
    const uint32_t list = EmitOperandList(em.get(), 0x125, 1);
    // The call record is 24 bytes followed by an argument list of 12 + 4 * 2 = 20, together 44.
    // The short form has 12 bytes in front of a list of 12 + 4 * 3 = 24, together 36.
    EXPECT_EQ(external - call, 44u);
    EXPECT_EQ(list - external, 36u);
    EXPECT_EQ(SegmentEnd(em.get()) - list, 16u);
    const void* c = InstructionAt(em.get(), call);
    EXPECT_EQ(Word(c, 0), 0x12300u | 142);
    EXPECT_EQ(Word(c, 4), 0u);
    EXPECT_EQ(Word(c, 8), 0u);
    // The embedded list starts at offset 24 with a header word of its own carrying the same
    // position; its count is 8 bytes further on, at 32.
    EXPECT_EQ(Word(c, 24), 0x12300u | 213);
    EXPECT_EQ(Word(c, 32), 2u);
    const void* x = InstructionAt(em.get(), external);
    EXPECT_EQ(Word(x, 12), 0x12400u | 213);
    EXPECT_EQ(Word(x, 20), 3u);
    EXPECT_EQ(Word(InstructionAt(em.get(), list), 8), 1u);
    // The sizes that the count words give.
    EXPECT_EQ(RecordSize(c), 44u);
    EXPECT_EQ(RecordSize(x), 36u);
    EXPECT_EQ(RecordSize(InstructionAt(em.get(), list)), 16u);
    const uint32_t scope = EmitScopeHeader(em.get(), 1, nullptr, 5);
    // Five flag bytes round up to eight, so the size is 56 + 8 = 64.
    EXPECT_EQ(RecordSize(InstructionAt(em.get(), scope)), 64u);
    EXPECT_EQ(RecordSize(InstructionAt(em.get(), EmitInstruction(em.get(), kStStop, 0, 4))), 4u);
}

TEST(CodeEmitter, ArenaPiecesAreAlignedAndTheEmptyTextIsShared) {
    TestEmitter em;
    uint8_t* a = static_cast<uint8_t*>(ArenaAlloc(&em->arena, 1));
    uint8_t* b = static_cast<uint8_t*>(ArenaAlloc(&em->arena, 6));
    // One byte takes up four, and the six bytes asked for next take eight, which gives the 12 used
    // bytes checked below.
    EXPECT_EQ(b - a, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
    EXPECT_EQ(em->arena.capacity, 1024u);
    ArenaBlock* firstBlock = em->arena.current;
    void* big = ArenaAlloc(&em->arena, 2000);  // does not fit: a block of its own, rounded to 2048
    EXPECT_EQ(em->arena.capacity, 2048u);
    EXPECT_EQ(em->arena.current->previous, firstBlock);
    EXPECT_EQ(big, em->arena.current->data());
    EXPECT_EQ(firstBlock->used, 12u);

    TestText empty(L"");
    TestText ab(L"ab");
    // Empty text needs no arena space: the shared instance comes back, while non-empty text gets
    // its own copy.
    EXPECT_EQ(CopyTextToArena(&em->arena, empty), EmptyCountedText());
    const CountedText* copy = CopyTextToArena(&em->arena, ab);
    EXPECT_NE(copy, ab.get());
    EXPECT_EQ(TextOf(copy), L"ab");
    CountedText* units = em->allocateText(em.get(), 3);
    EXPECT_EQ(units->count, 3u);
}

TEST(CodeEmitter, TypeDescriptorSizes) {
    const TypeSpec element{kTypeInt32, 0, {0}, {0}};
    const DimensionPair pairs[2] = {{2, 0}, {3, 1}};
    TypeSpec* withElement = NewArrayTypeSpec(2, pairs, &element);
    TypeSpec* without = NewArrayTypeSpec(2, pairs, nullptr);
    // An array descriptor has 8 bytes of its own, 8 for each of the two dimension pairs and 8 for
    // the element: 32, or 24 without the element.
    EXPECT_EQ(TypeDescriptorSize(withElement), 32u);
    EXPECT_EQ(TypeDescriptorSize(without), 24u);
    EXPECT_EQ(TypeDescriptorSize(&element), 8u);
    EXPECT_EQ(TypeDescriptorSize(nullptr), 0u);

    TestEmitter em;
    TypeSpec* copy = CopyTypeDescriptorToArena(&em->arena, withElement);
    // The copy is one contiguous piece, with the element directly after the pairs, so its element
    // pointer must lead into the copy and not back to the source.
    EXPECT_EQ(std::memcmp(ArraySpecPairs(copy), pairs, sizeof(pairs)), 0);
    EXPECT_EQ(ArrayElementSpec(copy), reinterpret_cast<TypeSpec*>(ArraySpecPairs(copy) + 2));
    EXPECT_EQ(CompareTypeSpec(copy, withElement), 0);
    // The two descriptors built on the heap are freed by hand; the copy belongs to the emitter's
    // arena.
    FreeRuntimeBlock(withElement);
    FreeRuntimeBlock(without);
}

TEST(CodeEmitter, DetachAndTrimHandTheCodeOverAndInitAndDestroyKeepTheGlobals) {
    // Counted outside the inner scope, so that the emitter's destructor has run before the final
    // comparison.
    const int32_t before = RuntimeLiveBlockCount();
    {
        TestEmitter em;
        EXPECT_EQ(g_currentEmitter, em.get());
        EXPECT_EQ(g_currentSourcePosition, -1);
        EmitInstruction(em.get(), kExAdd, 5, 4);
        EmitInstruction(em.get(), kExLocal, 6, 8);
        void* code = DetachCodeBuffer(em.get());
        EXPECT_EQ(Word(code, 0), (5u << 8) | kExAdd);
        // Base and capacity both become 12, the 4 + 8 bytes emitted, which leaves no room, so the
        // next record cannot land in the detached code.
        EXPECT_EQ(em->segmentBase, 12u);
        EXPECT_EQ(em->codeCapacity, 12u);
        // The next record opens a segment of its own in a new block; the detached code stays.
        EmitInstruction(em.get(), kExSubtract, 7, 4);
        EXPECT_EQ(Word(code, 4), (6u << 8) | kExLocal);
        TrimCodeBuffer(em.get());
        TrimArena(em.get());
        EXPECT_EQ(em->codeCapacity, 0u);
        DestroyCodeEmitter(em.get());
        EXPECT_EQ(g_currentEmitter, nullptr);
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST(NameListObject, AnswersItsInterfacesAndHoldsTheNamesInOneBuffer) {
    TestText one(L"ONE"), two(L"TW"), three(L"THREE");
    // Taken after the three texts exist, so the difference at the end concerns only the object and
    // its buffer.
    const int32_t before = RuntimeLiveBlockCount();
    NameListObject* object = NewNameListObject();
    EXPECT_EQ(object->GetBuffer(), nullptr);
    void* out = nullptr;
    // Each successful query adds a reference to the one from creation, making three; the failed
    // query adds none and sets out to null. The two releases therefore return 2 and 1.
    EXPECT_EQ(object->QueryInterface(IID_NameListObject, &out), S_OK);
    EXPECT_EQ(out, object);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);

    // The links are defined from last to first because each needs the address of the next; the
    // list itself reads ONE, TW, THREE.
    NameListLink l3{nullptr, three}, l2{&l3, two}, l1{&l2, one};
    BuildNameList(object, &l1);
    auto* buffer = static_cast<uint8_t*>(object->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Word(buffer, 0), 3u);
    // The count takes 4 bytes and the three 4-byte references 12, so the texts start at 16. ONE
    // and TW take 12 bytes each, which puts THREE at 40.
    auto** refs = reinterpret_cast<CountedText**>(buffer + 4);
    // The texts in list order after the table; the table in reverse order.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(refs[2]), buffer + 16);
    EXPECT_EQ(TextOf(refs[2]), L"ONE");
    EXPECT_EQ(reinterpret_cast<uint8_t*>(refs[1]), buffer + 16 + 12);
    EXPECT_EQ(TextOf(refs[1]), L"TW");
    EXPECT_EQ(reinterpret_cast<uint8_t*>(refs[0]), buffer + 16 + 12 + 12);
    EXPECT_EQ(TextOf(refs[0]), L"THREE");
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

}  // namespace

namespace {

// Many segments, one of them far past a small block, and arena pieces between them, from two
// emitters taking turns: every record and every piece keeps its bytes, and freeing both
// emitters' code and arenas (the first while the second still emits) gives every block back.
TEST(CodeEmitter, SegmentsAndArenaPiecesOfTwoEmittersKeepTheirBytesAndAllGoBack) {
    // Describes one arena piece: word w is expected to hold mark + w.
    struct Piece {
        const uint32_t* words;
        uint32_t count;
        uint32_t mark;
    };
    const int32_t before = RuntimeLiveBlockCount();
    {
        // Allocated separately so that it can be destroyed while the second emitter is still in
        // use.
        auto* first = new TestEmitter;
        TestEmitter second;
        std::vector<const MainBlockRecord*> segments[2];
        std::vector<uint32_t> lengths[2];
        std::vector<Piece> pieces;
        for (uint32_t i = 0; i < 300; ++i) {
            // Every third segment goes to the second emitter, including the large one, as 150 is
            // divisible by 3.
            CodeEmitter* e = i % 3 ? first->get() : second.get();
            const uint32_t records = i == 150 ? 10000 : 20 + i % 90;  // 150: some 40 KB
            BeginCodeBlock(e, kStMainBlock, i, sizeof(MainBlockRecord));
            for (uint32_t r = 0; r < records; ++r) {
                EmitInstruction(e, kStStop, (i * 7 + r) & 0xFFFF, 4);
                if (r % 40 == 0) {
                    // Pieces have 1 to 300 words, so some exceed 1024 bytes. Marks within a
                    // segment are 400 apart, so neighbouring pieces share no values and an overlap
                    // would show.
                    const uint32_t count = 1 + (i + r) % 300;
                    auto* words = static_cast<uint32_t*>(ArenaAlloc(&e->arena, 4 * count));
                    for (uint32_t w = 0; w < count; ++w) words[w] = i * 100000 + r * 10 + w;
                    pieces.push_back({words, count, i * 100000 + r * 10});
                }
            }
            // The comparison serves as the index: 0 for the first emitter, 1 for the second.
            segments[e == second.get()].push_back(static_cast<const MainBlockRecord*>(PushCodeBlock(e)));
            lengths[e == second.get()].push_back(records);
        }
        for (int k = 0; k < 2; ++k) {
            for (size_t s = 0; s < segments[k].size(); ++s) {
                const auto* segment = segments[k][s];
                // The segment's number is read back from its header position, and the expected
                // position of each record follows from it.
                const uint32_t i = Word(segment, 0) >> 8;
                ASSERT_EQ(Word(segment, 0) & 0xFF, kStMainBlock);
                for (uint32_t r = 0; r < lengths[k][s]; ++r)
                    ASSERT_EQ(Word(segment, 32 + 4 * r), (((i * 7 + r) & 0xFFFF) << 8) | kStStop) << i << " " << r;
            }
        }
        for (const Piece& p : pieces)
            for (uint32_t w = 0; w < p.count; ++w) ASSERT_EQ(p.words[w], p.mark + w);
        // The checks above come first because the first emitter's segments and pieces must not be
        // read after this.
        delete first;
        // The second emitter must go on working after the first is gone, with segments of 632
        // bytes that each exceed a 256-byte block.
        for (uint32_t i = 0; i < 50; ++i) {
            BeginCodeBlock(second.get(), kStMainBlock, i, sizeof(MainBlockRecord));
            EmitInstruction(second.get(), kStStop, i, 600);
            ArenaAlloc(&second->arena, 900);
            PushCodeBlock(second.get());
        }
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

}  // namespace
