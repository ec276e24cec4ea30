// LZSS packing: the tree-searching encoder (one binary search tree of ring positions per first
// byte, longest match of 3 to 18 bytes) and its expander.
#include "macro/lzss.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/value_stream.h"

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kRingStart = kRingSize - kMaxMatch;  // 4078: where the first byte goes
using Node = int32_t;
constexpr Node kAbsent = kRingSize;                 // no node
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

// How many of the 18 bytes two strings share, byte 0 being equal by construction; compared
// four bytes at a time after the first (the ring's mirror bytes keep every read inside it).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b) {
    if (a[1] != b[1]) return 1;  // the common case on data that repeats little
    for (uint32_t i = 2; i < 18; i += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        if (x != y) return i + (__builtin_ctz(x ^ y) >> 3);
    }
    return kMaxMatch;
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
    void Append(const uint8_t* bytes, uint32_t n) {
        Reserve(out_->length + n);
        std::memcpy(out_->bytes + out_->length, bytes, n);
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

// The encoder's whole state; it lives on the stack of one call. The child and parent arrays
// have one entry more than the ring (index 4096, the absent marker, is written harmlessly when
// an absent child's parent is set); the right-child array also holds the 256 tree roots.
struct Encoder {
    uint8_t ring[kRingSize + kMaxMatch - 1];  // 17 bytes mirror positions 0-16
    Node left[kRingSize + 1];
    Node right[kRingSize + 1 + 256];
    Node parent[kRingSize + 1];
    uint32_t matchPosition;
    uint32_t matchLength;

    void InitTrees() {
        for (uint32_t i = kRingSize + 1; i <= kRingSize + 256; ++i) right[i] = kAbsent;
        for (uint32_t i = 0; i < kRingSize; ++i) parent[i] = kAbsent;
    }

    // Threads the string at r into its tree and leaves the longest earlier match in
    // matchPosition / matchLength. An equal string of full length is replaced by r.
    void Insert(uint32_t r) {
        const uint8_t* key = &ring[r];
        int cmp = 1;
        uint32_t p = kRingSize + 1 + key[0];
        right[r] = left[r] = kAbsent;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (right[p] == kAbsent) {
                    right[p] = Node(r);
                    parent[r] = Node(p);
                    return;
                }
                p = right[p];
            } else {
                if (left[p] == kAbsent) {
                    left[p] = Node(r);
                    parent[r] = Node(p);
                    return;
                }
                p = left[p];
            }
            const uint32_t i = CommonLength(key, &ring[p]);
            cmp = i < kMaxMatch ? int(key[i]) - int(ring[p + i]) : 0;
            if (i > matchLength) {
                matchPosition = p;
                matchLength = i;
                if (i >= kMaxMatch) break;
            }
        }
        // r takes p's place; p leaves the tree.
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = Node(r);
        parent[right[p]] = Node(r);
        if (right[parent[p]] == p)
            right[parent[p]] = Node(r);
        else
            left[parent[p]] = Node(r);
        parent[p] = kAbsent;
    }

    void Delete(uint32_t p) {
        if (parent[p] == kAbsent) return;
        uint32_t q;
        if (right[p] == kAbsent) {
            q = left[p];
        } else if (left[p] == kAbsent) {
            q = right[p];
        } else {
            q = left[p];
            if (right[q] != kAbsent) {
                do q = right[q];
                while (right[q] != kAbsent);
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = Node(q);
            }
            right[q] = right[p];
            parent[right[p]] = Node(q);
        }
        parent[q] = parent[p];
        if (right[parent[p]] == p)
            right[parent[p]] = Node(q);
        else
            left[parent[p]] = Node(q);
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
        uint8_t group[1 + 8 * 2];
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
                writer.Append(group, groupLength);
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
        if (groupLength > 1) writer.Append(group, groupLength);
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
