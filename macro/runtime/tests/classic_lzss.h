// The classic public-domain LZSS coder in its original shape (global-style state of int
// arrays, byte-at-a-time input and output), written again from the algorithm as a reference:
// the tests compare the engine's packer with it byte for byte, and the benchmark races both.
// It differs from the published form only where the engine's block format does: a match is
// packed as (position << 4 | length - 3) high byte first, and a 16-byte header leads.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace classic_lzss {

constexpr int N = 4096;
// Match length minus 3 has to fit four bits, so a match runs from 3 to 18 bytes.
constexpr int F = 18;
constexpr int THRESHOLD = 2;
// Nodes are numbered 0 to N - 1, so N can mean no node. The link arrays have a slot for it, which
// absorbs writes such as dad[lson[p]] when p has no left child.
constexpr int NIL = N;

struct Reader {
    const std::vector<uint8_t>* in;
    size_t at = 0;
    // A 0xFF byte comes back as 255, so it cannot be mistaken for the -1 that marks the end.
    int getc() { return at < in->size() ? (*in)[at++] : -1; }
};

struct Writer {
    std::vector<uint8_t>* out;
    void putc(int c) { out->push_back(uint8_t(c)); }
};

struct Coder {
    // The F - 1 extra bytes mirror the start of the ring, so a comparison near its end needs no
    // wrapping.
    uint8_t text_buf[N + F - 1];
    int match_position, match_length;
    // The upper 256 entries of rson are tree roots, one for each first byte: 'A' (65) has its root
    // at 4097 + 65 = 4162.
    int lson[N + 1], rson[N + 257], dad[N + 1];

    void InitTree() {
        for (int i = N + 1; i <= N + 256; i++) rson[i] = NIL;
        for (int i = 0; i < N; i++) dad[i] = NIL;
    }

    // Adds the string at r to its tree and, on the way down, leaves the longest match met in
    // match_position and match_length. On equal lengths the first one met stays.
    void InsertNode(int r) {
        int i, p, cmp = 1;
        uint8_t* key = &text_buf[r];
        p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        match_length = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL) p = rson[p];
                else { rson[p] = r; dad[r] = p; return; }
            } else {
                if (lson[p] != NIL) p = lson[p];
                else { lson[p] = r; dad[r] = p; return; }
            }
            for (i = 1; i < F; i++)
                if ((cmp = key[i] - text_buf[p + i]) != 0) break;
            if (i > match_length) {
                match_position = p;
                if ((match_length = i) >= F) break;
            }
        }
        // All F bytes are equal, so r takes over p's place and links, and p leaves the tree. A
        // later DeleteNode(p) then returns at once.
        dad[r] = dad[p]; lson[r] = lson[p]; rson[r] = rson[p];
        dad[lson[p]] = r; dad[rson[p]] = r;
        if (rson[dad[p]] == p) rson[dad[p]] = r;
        else lson[dad[p]] = r;
        dad[p] = NIL;
    }

    // Unlinks p. With two children, its place goes to the largest node of its left subtree, which
    // keeps the tree's order.
    void DeleteNode(int p) {
        int q;
        if (dad[p] == NIL) return;
        if (rson[p] == NIL) q = lson[p];
        else if (lson[p] == NIL) q = rson[p];
        else {
            q = lson[p];
            if (rson[q] != NIL) {
                do { q = rson[q]; } while (rson[q] != NIL);
                rson[dad[q]] = lson[q]; dad[lson[q]] = dad[q];
                lson[q] = lson[p]; dad[lson[p]] = q;
            }
            rson[q] = rson[p]; dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        // rson is tested first because p may hang from a root, and a root has no lson entry.
        if (rson[dad[p]] == p) rson[dad[p]] = q;
        else lson[dad[p]] = q;
        dad[p] = NIL;
    }

    void Encode(Reader& in, Writer& out) {
        int i, c, len, r, s, last_match_length, code_buf_ptr;
        uint8_t code_buf[17], mask;
        InitTree();
        code_buf[0] = 0;
        code_buf_ptr = mask = 1;
        s = 0; r = N - F;
        for (i = s; i < r; i++) text_buf[i] = ' ';
        for (len = 0; len < F && (c = in.getc()) != -1; len++) text_buf[r + len] = uint8_t(c);
        if (len == 0) return;
        // The strings of spaces before r go in first, so input that starts with spaces can match
        // them. r goes in last because match_position and match_length must describe r.
        for (i = 1; i <= F; i++) InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end of input a comparison can run past the last real byte, so the match is
            // cut to what remains.
            if (match_length > len) match_length = len;
            if (match_length <= THRESHOLD) {
                match_length = 1;
                code_buf[0] |= mask;
                code_buf[code_buf_ptr++] = text_buf[r];
            } else {
                // Position 4060 and length 5 give 0xFDC2, written as FD C2; Decode gets 0xFDC back
                // and copies 2 + 3 = 5 bytes.
                int b = match_position << 4 | (match_length - (THRESHOLD + 1));
                code_buf[code_buf_ptr++] = uint8_t(b >> 8);
                code_buf[code_buf_ptr++] = uint8_t(b);
            }
            // After eight units the bit falls out of the 8-bit mask, and the flag byte goes out
            // with its group of at most 16 bytes.
            if ((mask <<= 1) == 0) {
                for (i = 0; i < code_buf_ptr; i++) out.putc(code_buf[i]);
                code_buf[0] = 0;
                code_buf_ptr = mask = 1;
            }
            // InsertNode overwrites match_length for each new position, so the loops below need
            // this copy.
            last_match_length = match_length;
            for (i = 0; i < last_match_length && (c = in.getc()) != -1; i++) {
                // The old string leaves the tree before its bytes change; s stays F places ahead
                // of r in the ring.
                DeleteNode(s);
                text_buf[s] = uint8_t(c);
                if (s < F - 1) text_buf[s + N] = uint8_t(c);
                s = (s + 1) & (N - 1); r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            // Once input has run out the look-ahead shrinks by one per step, and nothing is
            // inserted when it reaches zero.
            while (i++ < last_match_length) {
                DeleteNode(s);
                s = (s + 1) & (N - 1); r = (r + 1) & (N - 1);
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        if (code_buf_ptr > 1)
            for (i = 0; i < code_buf_ptr; i++) out.putc(code_buf[i]);
    }

    void Decode(Reader& in, Writer& out) {
        int i, j, k, r, c;
        unsigned int flags = 0;
        for (i = 0; i < N - F; i++) text_buf[i] = ' ';
        r = N - F;
        for (;;) {
            // The ones in 0xff00 count the units: after eight shifts bit 8 is clear and a new flag
            // byte is read.
            if (((flags >>= 1) & 256) == 0) {
                if ((c = in.getc()) == -1) break;
                flags = c | 0xff00;
            }
            if (flags & 1) {
                if ((c = in.getc()) == -1) break;
                out.putc(c); text_buf[r++] = uint8_t(c); r &= (N - 1);
            } else {
                if ((i = in.getc()) == -1) break;
                if ((j = in.getc()) == -1) break;
                int position = i << 4 | j >> 4;
                int length = (j & 15) + THRESHOLD;
                // Copying byte by byte lets a match overlap its own output: a position of r - 1
                // repeats the last byte.
                for (k = 0; k <= length; k++) {
                    c = text_buf[(position + k) & (N - 1)];
                    out.putc(c); text_buf[r++] = uint8_t(c); r &= (N - 1);
                }
            }
        }
    }
};

inline void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A whole packed block: header, then the classic stream.
inline std::vector<uint8_t> Pack(const std::vector<uint8_t>& data) {
    static Coder coder;  // about 54 KB: kept off the stack, as the original kept it global
    std::vector<uint8_t> out(16, 0);
    Reader in{&data};
    Writer w{&out};
    coder.Encode(in, w);
    std::memcpy(out.data(), "TvmP", 4);
    PutU32(out, 4, uint32_t(data.size()));
    // The total includes the header and is known only after Encode. Packing the single byte 'A'
    // gives 16 + 2 = 18.
    PutU32(out, 8, uint32_t(out.size()));
    return out;
}

// The stream of a block (its header skipped) decoded the classic way.
inline std::vector<uint8_t> Unpack(const std::vector<uint8_t>& block) {
    static Coder coder;
    // The block must have at least its 16 header bytes; with no more than those, the result is
    // empty.
    std::vector<uint8_t> stream(block.begin() + 16, block.end());
    std::vector<uint8_t> out;
    Reader in{&stream};
    Writer w{&out};
    coder.Decode(in, w);
    return out;
}

}  // namespace classic_lzss
