// Packing and unpacking 1 MB of text, random bytes and zeros: the engine's coder against the
// classic LZSS coder in its original shape, on the same bytes, best of several runs.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "classic_lzss.h"
#include "macro/lzss.h"
#include "runtime/heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MakeText(size_t n, BenchLcg& g) {
    static const char* const words[] = {"DECLARE ", "VARIABLE ", "FUNCTION ", "END ", "IF ",
                                        "THEN\r\n", "A = A + 1\r\n", "%X ", "\"text\" ", "FOR I = 1 TO 10\r\n"};
    Bytes b;
    while (b.size() < n) {
        const char* w = words[g.Next() % 10];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // The last word may run past n, by at most 16 bytes since the longest is 17, so the text is
    // cut to exactly n and can end in the middle of a word.
    b.resize(n);
    return b;
}

// The best of several runs of each side, the two sides taking turns, so that a change in the
// machine's load falls on both alike.
struct Race {
    // Any real time is below 1e30 seconds, so the first run of each side replaces the start value.
    double ours = 1e30, classic = 1e30;
};
// Both callables run nine times and must leave the same result each time, as the caller goes on to
// use what the last run left in its buffers.
template <typename Ours, typename Classic>
Race Best(Ours ours, Classic classic) {
    Race best;
    for (int i = 0; i < 9; ++i) {
        double t0 = BenchNow();
        ours();
        double t = BenchNow() - t0;
        if (t < best.ours) best.ours = t;
        t0 = BenchNow();
        classic();
        t = BenchNow() - t0;
        if (t < best.classic) best.classic = t;
    }
    return best;
}

// Takes our time first, but PrintBenchRatio wants the peer's first, hence the swap. Seconds become
// milliseconds: 0.012 is shown as 12.
void Report(const char* what, double ours, double classic) {
    PrintBenchRatio(what, "classic", classic * 1e3, ours * 1e3, "ms");
}

}  // namespace

int main() {
    BenchLcg g;
    const size_t n = 1 << 20;
    Bytes random(n);
    for (auto& b : random) b = uint8_t(g.Next());
    const struct {
        const char* name;
        // MakeText draws from the generator after the random bytes have been filled, so reordering
        // the two changes the data of both inputs.
        Bytes data;
    } inputs[] = {{"text", MakeText(n, g)}, {"random", random}, {"zeros", Bytes(n, 0)}};

    for (const auto& in : inputs) {
        ByteBuffer source{uint32_t(in.data.size()), static_cast<uint8_t*>(AllocRuntimeBlock(in.data.size()))};
        std::memcpy(source.bytes, in.data.data(), in.data.size());
        ByteBuffer packed{0, nullptr}, unpacked{0, nullptr};

        Bytes classicBlock, classicOut;
        const Race pack = Best([&] { LzssCompress(&packed, &source); },
                               [&] { classicBlock = classic_lzss::Pack(in.data); });
        // Has to follow the pack race: each side unpacks the block that it packed itself there.
        const Race unpack = Best([&] { LzssExpand(&unpacked, &packed); },
                                 [&] { classicOut = classic_lzss::Unpack(classicBlock); });

        // The two packed blocks must be equal byte for byte, not merely unpack to the same data.
        // Lengths are compared before the bytes, so that memcmp does not read past the shorter
        // block. A difference is only printed: the times still follow and the exit code stays 0.
        const bool same = classicBlock.size() == packed.length &&
                          std::memcmp(classicBlock.data(), packed.bytes, packed.length) == 0 &&
                          unpacked.length == in.data.size() &&
                          std::memcmp(unpacked.bytes, in.data.data(), in.data.size()) == 0 && classicOut == in.data;
        std::printf("%s: %u bytes packed to %u%s\n", in.name, unsigned(in.data.size()), unsigned(packed.length),
                    same ? "" : "  (OUTPUTS DIFFER)");
        char label[64];
        std::snprintf(label, sizeof label, "pack %s", in.name);
        Report(label, pack.ours, pack.classic);
        std::snprintf(label, sizeof label, "unpack %s", in.name);
        Report(label, unpack.ours, unpack.classic);
        FreeByteBuffer(&source);
        FreeByteBuffer(&packed);
        FreeByteBuffer(&unpacked);
    }
    return 0;
}
