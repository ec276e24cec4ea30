// LZSS packing: the tree-searching encoder (one binary search tree of ring positions per first
// byte, longest match of 3 to 18 bytes) and its expander.
#include "macro/lzss.h"

#include <cstring>

#include <emmintrin.h>

#include "runtime/heap.h"
#include "runtime/value_stream.h"

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kRingStart = kRingSize - kMaxMatch;  // 4078: where the first byte goes
constexpr uint32_t kGroupBytes = 1 + 8 * 2;             // a flag byte and eight matches
constexpr uint32_t kAbsent = kRingSize;  // no node
// The densest stream: a flag byte and eight matches of 18 bytes, 144 bytes from 17.
constexpr uint64_t kMaxExpansion = 9;

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The output of the encoder: its allocation is a multiple of 4096 bytes that doubles as the
// stream grows (growing by one step at a time copies the whole block again each time), its
// length kept exact in the caller's buffer at every step, so a failed growth leaves a
// consistent buffer. The slack is given back when the block is complete.
class PackedWriter {
public:
    explicit PackedWriter(ByteBuffer* out) : out_(out) {
        out_->length = 0;
        capacity_ = 0;
        Reserve(kPackedHeaderSize);
        out_->length = kPackedHeaderSize;
    }
    void Finish() {
        if (capacity_ > out_->length)
            out_->bytes = static_cast<uint8_t*>(ReallocRuntimeBlock(out_->bytes, out_->length));
        capacity_ = out_->length;
    }
    // One group of a flag byte and up to eight items (17 bytes at most), copied whole: the
    // bytes past the group fall in the allocation's slack and are overwritten by the next one.
    void AppendGroup(const uint8_t (&group)[kGroupBytes], uint32_t n) {
        Reserve(out_->length + kGroupBytes);
        uint8_t* at = out_->bytes + out_->length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(group)));
        at[16] = group[16];
        out_->length += n;
    }

private:
    void Reserve(uint32_t n) {
        if (n <= capacity_) return;
        uint64_t grown = capacity_ ? uint64_t(capacity_) * 2 : 4096;
        while (grown < n) grown *= 2;
        if (grown > 0xFFFFF000u) grown = (uint64_t(n) + 4095) & ~uint64_t(4095);
        out_->bytes = static_cast<uint8_t*>(ReallocRuntimeBlock(out_->bytes, grown));
        capacity_ = uint32_t(grown);
    }
    ByteBuffer* out_;
    uint32_t capacity_;
};

// The encoder's whole state; it lives on the stack of one call. child[0] and child[1] are the
// left and right children, indexed by the side a walk takes, so that the walk picks the next
// node without a branch. A child link holds the node in its low half and byte 1 of the node's
// string above it: on data that does not repeat the walk decides by that byte alone, and taking
// it with the link leaves one load per node on the walk's path instead of two. Node 4096 is the
// absent marker, a link of that value alone (its parent is written harmlessly when an absent
// child's parent is set); nodes 4097-4352 are the 256 tree roots, whose right child is the tree.
// Words rather than half-words: half-word stores of constants stall decoding.
struct Encoder {
    static constexpr uint32_t kRoots = kRingSize + 1;
    uint8_t ring[kRingSize + kMaxMatch - 1];  // 17 bytes mirror positions 0-16
    uint32_t child[2][kRingSize + 1 + 256];  // left and right child links; the roots' right child
    uint32_t parent[kRingSize + 1];
    uint32_t matchPosition;
    uint32_t matchLength;

    static uint32_t NodeOf(uint32_t link) { return link & 0xFFFFu; }

    void InitTrees() {
        for (uint32_t i = kRoots; i < kRoots + 256; ++i) child[1][i] = kAbsent;
        for (uint32_t i = 0; i < kRingSize; ++i) parent[i] = kAbsent;
        matchPosition = matchLength = 0;
    }

    // The side of its parent on which p hangs.
    uint32_t SideOf(uint32_t p) const { return NodeOf(child[1][parent[p]]) == p; }

    // Threads the string at r into its tree and leaves the longest earlier match in
    // matchPosition / matchLength: the first node on the search path with the longest common
    // length. An equal string of full length is replaced by r. Two walks find the same: on
    // data that repeats (the last string matched), most nodes share the key's second byte and
    // the walk compares 16 bytes at once and takes its side without a branch; elsewhere the
    // second bytes differ and comparing them alone is quicker.
    __attribute__((always_inline)) void Insert(uint32_t r) {
        if (matchLength >= kMinMatch)
            InsertWalk<true>(r);
        else
            InsertWalk<false>(r);
    }

    template <bool kRepeating>
    __attribute__((always_inline)) void InsertWalk(uint32_t r) {
        const uint8_t* key = &ring[r];
        const uint8_t second = key[1];
        const uint32_t link = r | uint32_t(second) << 16;
        // Bytes 1-16 of the key; byte 17 is compared on its own (the ring's mirror bytes keep
        // every 16-byte read inside it).
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 1));
        uint32_t side = 1;
        uint32_t p = kRoots + key[0];
        uint32_t bestLength = 0, bestPosition = matchPosition;
        child[0][r] = child[1][r] = kAbsent;
        for (;;) {
            const uint32_t next = child[side][p];
            if (next == kAbsent) {
                child[side][p] = link;
                parent[r] = p;
                matchLength = bestLength;
                matchPosition = bestPosition;
                return;
            }
            p = NodeOf(next);
            const uint32_t otherSecond = next >> 16;
            const uint8_t* other = &ring[p];
            uint32_t i;
            if (!kRepeating && second != otherSecond) {
                i = 1;
                side = second > otherSecond;
            } else {
                const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + 1));
                const uint32_t equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(k, o)));
                const uint32_t differ = ~equal & 0xFFFFu;
                if (differ) {
                    i = 1 + __builtin_ctz(differ);
                    // Bytes where the key is the greater: the side at the first difference.
                    const uint32_t greater =
                        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(k, o), k))) & differ;
                    side = (greater >> (i - 1)) & 1;
                } else {
                    if (key[17] == other[17]) break;
                    i = kMaxMatch - 1;
                    side = key[17] > other[17];
                }
            }
            if (i > bestLength) {
                bestPosition = p;
                bestLength = i;
            }
        }
        // r takes p's place; p leaves the tree.
        matchLength = kMaxMatch;
        matchPosition = p;
        child[0][r] = child[0][p];
        child[1][r] = child[1][p];
        parent[r] = parent[p];
        parent[NodeOf(child[0][p])] = r;
        parent[NodeOf(child[1][p])] = r;
        child[SideOf(p)][parent[p]] = link;
        parent[p] = kAbsent;
    }

    void Delete(uint32_t p) {
        if (parent[p] == kAbsent) return;
        uint32_t q;  // the link that takes p's place
        if (child[1][p] == kAbsent) {
            q = child[0][p];
        } else if (child[0][p] == kAbsent) {
            q = child[1][p];
        } else {
            q = child[0][p];
            uint32_t n = NodeOf(q);
            if (child[1][n] != kAbsent) {
                do {
                    q = child[1][n];
                    n = NodeOf(q);
                } while (child[1][n] != kAbsent);
                child[1][parent[n]] = child[0][n];
                parent[NodeOf(child[0][n])] = parent[n];
                child[0][n] = child[0][p];
                parent[NodeOf(child[0][p])] = n;
            }
            child[1][n] = child[1][p];
            parent[NodeOf(child[1][p])] = n;
        }
        parent[NodeOf(q)] = parent[p];
        child[SideOf(p)][parent[p]] = q;
        parent[p] = kAbsent;
    }
};

}  // namespace

uint32_t LzssCompress(ByteBuffer* output, const ByteBuffer* input) {
    PackedWriter writer(output);
    const uint8_t* in = input->bytes;
    const uint32_t inLength = input->length;
    uint32_t next = 0;  // the next input byte to read

    Encoder e;
    e.InitTrees();
    std::memset(e.ring, ' ', kRingStart);
    uint32_t s = 0;
    uint32_t r = kRingStart;

    uint32_t len = 0;
    while (len < kMaxMatch && next < inLength) e.ring[r + len++] = in[next++];

    if (len != 0) {
        uint8_t group[kGroupBytes];
        uint32_t groupLength = 1;
        uint8_t mask = 1;
        group[0] = 0;
        for (uint32_t i = 1; i <= kMaxMatch; ++i) e.Insert(r - i);
        e.Insert(r);
        do {
            if (e.matchLength > len) e.matchLength = len;
            if (e.matchLength < kMinMatch) {
                e.matchLength = 1;
                group[0] |= mask;
                group[groupLength++] = e.ring[r];
            } else {
                const uint32_t b = e.matchPosition << 4 | (e.matchLength - kMinMatch);
                group[groupLength++] = uint8_t(b >> 8);
                group[groupLength++] = uint8_t(b);
            }
            if (mask == 0x80) {
                writer.AppendGroup(group, groupLength);
                group[0] = 0;
                groupLength = 1;
                mask = 1;
            } else {
                mask <<= 1;
            }
            const uint32_t lastMatch = e.matchLength;
            uint32_t i = 0;
            for (; i < lastMatch && next < inLength; ++i) {
                const uint8_t c = in[next++];
                e.Delete(s);
                e.ring[s] = c;
                if (s < kMaxMatch - 1) e.ring[s + kRingSize] = c;
                s = (s + 1) & kRingMask;
                r = (r + 1) & kRingMask;
                e.Insert(r);
            }
            for (; i < lastMatch; ++i) {
                e.Delete(s);
                s = (s + 1) & kRingMask;
                r = (r + 1) & kRingMask;
                if (--len) e.Insert(r);
            }
        } while (len > 0);
        if (groupLength > 1) writer.AppendGroup(group, groupLength);
    }

    writer.Finish();
    uint8_t* header = output->bytes;
    std::memcpy(header, kPackedMagic, 4);
    PutU32(header + 4, inLength);
    PutU32(header + 8, output->length);
    PutU32(header + 12, 0);
    return output->length;
}

uint32_t LzssExpand(ByteBuffer* output, const ByteBuffer* packed) {
    const uint8_t* block = packed->bytes;
    const uint32_t blockLength = packed->length;
    if (blockLength < kPackedHeaderSize) RaiseStreamFormatError();
    const uint32_t unpacked = GetU32(block + 4);
    if (GetU32(block + 8) != blockLength || GetU32(block + 12) != 0) RaiseStreamFormatError();
    // A claim the stream cannot meet is refused before its size is allocated.
    if (uint64_t(unpacked) > kMaxExpansion * (blockLength - kPackedHeaderSize)) RaiseStreamFormatError();

    if (output->length < unpacked)
        ReallocByteBuffer(output, unpacked);
    else
        output->length = unpacked;
    uint8_t* out = output->bytes;

    uint8_t ring[kRingSize];
    std::memset(ring, ' ', kRingStart);
    std::memset(ring + kRingStart, 0, kRingSize - kRingStart);
    uint32_t r = kRingStart;
    uint32_t o = 0;
    uint32_t flags = 0;
    uint32_t pos = kPackedHeaderSize;
    while (pos < blockLength) {
        flags >>= 1;
        if ((flags & 0xFF00) == 0) {
            flags = block[pos++] | 0xFF00u;
            if (pos >= blockLength) RaiseStreamFormatError();
        }
        if (flags & 1) {
            if (o >= unpacked) RaiseStreamFormatError();
            const uint8_t c = block[pos++];
            out[o++] = c;
            ring[r] = c;
            r = (r + 1) & kRingMask;
        } else {
            if (blockLength - pos < 2) RaiseStreamFormatError();
            const uint32_t b1 = block[pos++];
            const uint32_t b2 = block[pos++];
            const uint32_t position = b1 << 4 | b2 >> 4;
            const uint32_t length = (b2 & 15) + kMinMatch;
            if (unpacked - o < length) RaiseStreamFormatError();
            for (uint32_t k = 0; k < length; ++k) {
                const uint8_t c = ring[(position + k) & kRingMask];
                out[o++] = c;
                ring[r] = c;
                r = (r + 1) & kRingMask;
            }
        }
    }
    // A stream that stops short would leave bytes of the output unwritten.
    if (o != unpacked) RaiseStreamFormatError();
    return blockLength;
}
