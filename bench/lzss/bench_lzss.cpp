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
    b.resize(n);
    return b;
}

template <typename F>
double Best(F f) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = BenchNow();
        f();
        const double t = BenchNow() - t0;
        if (t < best) best = t;
    }
    return best;
}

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
        Bytes data;
    } inputs[] = {{"text", MakeText(n, g)}, {"random", random}, {"zeros", Bytes(n, 0)}};

    for (const auto& in : inputs) {
        ByteBuffer source{uint32_t(in.data.size()), static_cast<uint8_t*>(AllocRuntimeBlock(in.data.size()))};
        std::memcpy(source.bytes, in.data.data(), in.data.size());
        ByteBuffer packed{0, nullptr}, unpacked{0, nullptr};

        const double packOurs = Best([&] { LzssCompress(&packed, &source); });
        Bytes classicBlock;
        const double packClassic = Best([&] { classicBlock = classic_lzss::Pack(in.data); });
        const double unpackOurs = Best([&] { LzssExpand(&unpacked, &packed); });
        Bytes classicOut;
        const double unpackClassic = Best([&] { classicOut = classic_lzss::Unpack(classicBlock); });

        const bool same = classicBlock.size() == packed.length &&
                          std::memcmp(classicBlock.data(), packed.bytes, packed.length) == 0 &&
                          unpacked.length == in.data.size() &&
                          std::memcmp(unpacked.bytes, in.data.data(), in.data.size()) == 0 && classicOut == in.data;
        std::printf("%s: %u bytes packed to %u%s\n", in.name, unsigned(in.data.size()), unsigned(packed.length),
                    same ? "" : "  (OUTPUTS DIFFER)");
        char label[64];
        std::snprintf(label, sizeof label, "pack %s", in.name);
        Report(label, packOurs, packClassic);
        std::snprintf(label, sizeof label, "unpack %s", in.name);
        Report(label, unpackOurs, unpackClassic);
        FreeByteBuffer(&source);
        FreeByteBuffer(&packed);
        FreeByteBuffer(&unpacked);
    }
    return 0;
}
