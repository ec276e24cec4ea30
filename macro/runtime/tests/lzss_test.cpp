// Packed blocks: exact bytes for small inputs worked out by hand, agreement with the classic
// coder on larger ones, and refusal of blocks that are not well formed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classic_lzss.h"
#include "macro/lzss.h"
#include "runtime/heap.h"
#include "runtime/value_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes FromHex(const char* hex) {
    Bytes b;
    for (const char* p = hex; *p;) {
        if (*p == ' ') { ++p; continue; }
        b.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

// A ByteBuffer holding a copy of the bytes, freed at the end of the scope.
struct Buffer {
    ByteBuffer b{0, nullptr};
    Buffer() = default;
    explicit Buffer(const Bytes& bytes) {
        if (!bytes.empty()) {
            ReallocByteBuffer(&b, uint32_t(bytes.size()));
            std::memcpy(b.bytes, bytes.data(), bytes.size());
        }
    }
    ~Buffer() { FreeByteBuffer(&b); }
    Bytes bytes() const { return Bytes(b.bytes, b.bytes + b.length); }
};

Bytes Pack(const Bytes& data) {
    Buffer in(data), out;
    const uint32_t n = LzssCompress(&out.b, &in.b);
    EXPECT_EQ(n, out.b.length);
    return out.bytes();
}

Bytes Unpack(const Bytes& block) {
    Buffer in(block), out;
    EXPECT_EQ(LzssExpand(&out.b, &in.b), block.size());
    return out.bytes();
}

// The SCODE of the OLE exception that unpacking raises, 0 when none.
SCODE UnpackFailure(const Bytes& block, ByteBuffer* out) {
    Buffer in(block);
    try {
        LzssExpand(out, &in.b);
    } catch (COleException* e) {
        const SCODE sc = e->m_sc;
        e->Delete();
        return sc;
    }
    return 0;
}

Bytes Random(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = uint8_t(seed >> 16);
    }
    return b;
}

// Words drawn from a small vocabulary: repeats at every distance, like source text.
Bytes Text(size_t n, uint32_t seed) {
    static const char* const words[] = {"DECLARE ", "VARIABLE ", "FUNCTION ", "END ", "IF ",
                                        "THEN\r\n", "A = A + 1\r\n", "%X ", "\"text\" ", "FOR I = 1 TO 10\r\n"};
    Bytes b;
    while (b.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const char* w = words[(seed >> 16) % 10];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

TEST(Lzss, SmallInputsPackToTheBytesWorkedOutByHand) {
    const struct {
        std::string input;
        const char* block;
    } cases[] = {
        {"", "54766D50 00000000 10000000 00000000"},
        // 18 spaces match the spaces the ring is preset with, at 4078 - 18.
        {std::string(18, ' '), "54766D50 12000000 13000000 00000000 00 FDCF"},
        // Three literals, then six bytes from position 4078 (overlapping the bytes being written).
        {"abcabcabc", "54766D50 09000000 16000000 00000000 07 616263 FEE3"},
        {"ABCDEFGHIJ", "54766D50 0A000000 1C000000 00000000 FF 4142434445464748 03 494A"},
        // A two-byte repeat is never a match.
        {"abab", "54766D50 04000000 15000000 00000000 0F 61626162"},
    };
    for (const auto& c : cases) {
        const Bytes data = FromText(c.input);
        EXPECT_EQ(Pack(data), FromHex(c.block)) << c.input;
        EXPECT_EQ(Unpack(FromHex(c.block)), data) << c.input;
    }
}

TEST(Lzss, PackingAgreesWithTheClassicCoderAndRoundTrips) {
    std::vector<Bytes> inputs = {Text(1 << 20, 7), Random(1 << 20, 3), Bytes(1 << 20, 0),
                                 Bytes(100000, ' ')};
    for (uint32_t i = 0; i < 40; ++i) inputs.push_back(i % 2 ? Random(i * 997, i) : Text(i * 1511, i));
    for (const Bytes& data : inputs) {
        const Bytes block = Pack(data);
        ASSERT_EQ(block, classic_lzss::Pack(data)) << data.size();
        ASSERT_EQ(classic_lzss::Unpack(block), data) << data.size();
        ASSERT_EQ(Unpack(block), data) << data.size();
    }
}

TEST(Lzss, PackingEmptiesTheOutputFirst) {
    Buffer in(FromText("abcabcabc")), out(Bytes(5000, 0xAB));
    EXPECT_EQ(LzssCompress(&out.b, &in.b), 22u);
    EXPECT_EQ(out.bytes(), Pack(FromText("abcabcabc")));
}

TEST(Lzss, MalformedBlocksAreTheFormatErrorAndClaimNoMemory) {
    const Bytes good = Pack(FromText("abcabcabcABCDEFGHIJ"));
    auto with = [&](size_t at, const char* hex) {
        Bytes b = good;
        const Bytes patch = FromHex(hex);
        std::copy(patch.begin(), patch.end(), b.begin() + at);
        return b;
    };
    Bytes oneLonger = good, oneShorter = good;
    oneLonger.push_back(0);
    oneShorter.pop_back();
    Bytes lastFlag = Pack(FromText("ABCDEFGH"));  // one full group: a trailing flag byte has no item
    lastFlag.push_back(0xFF);
    lastFlag[8] = uint8_t(lastFlag.size());
    Bytes halfMatch = Pack(FromText("abcabcabc"));
    halfMatch.pop_back();
    halfMatch[8] = uint8_t(halfMatch.size());

    const struct {
        const char* what;
        Bytes block;
    } cases[] = {
        {"shorter than a header", FromHex("54766D50 00000000 10000000 000000")},
        {"block one byte longer than recorded", oneLonger},
        {"block one byte shorter than recorded", oneShorter},
        {"word 12 not zero", with(12, "01")},
        {"4 GB claimed by a 16-byte block", FromHex("54766D50 FFFFFFFF 10000000 00000000")},
        {"more claimed than any stream of this size holds", with(4, "FFFFFF00")},
        {"stream stops before the unpacked length", with(4, "14")},
        {"stream goes past the unpacked length", with(4, "12")},
        {"a flag byte is the last byte", lastFlag},
        {"a match lacks its second byte", halfMatch},
    };
    for (const auto& c : cases) {
        const int32_t live = RuntimeLiveBlockCount();
        ByteBuffer out{0, nullptr};
        EXPECT_EQ(UnpackFailure(c.block, &out), kStreamFormatError) << c.what;
        FreeByteBuffer(&out);
        EXPECT_EQ(RuntimeLiveBlockCount(), live) << c.what;
    }

    // A block refused by its header leaves the caller's buffer as it was.
    Buffer kept(FromText("keep"));
    EXPECT_EQ(UnpackFailure(oneLonger, &kept.b), kStreamFormatError);
    EXPECT_EQ(kept.bytes(), FromText("keep"));
}

TEST(Lzss, TheMagicIsNotCompared) {
    Bytes block = Pack(FromText("abcabcabc"));
    block[0] = 'X';
    EXPECT_EQ(Unpack(block), FromText("abcabcabc"));
}

}  // namespace
