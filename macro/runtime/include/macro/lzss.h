// Packed blocks: any byte string (a compiled-module image, typically) stored as a 16-byte
// header and an LZSS stream. Nothing in the engine packs on its own; the embedding
// application decides what to store packed.
//
// Block layout (little-endian):
//   0  "TvmP"
//   4  u32 length of the unpacked data
//   8  u32 length of the whole block, header included
//   12 u32 0
//   16 groups of one flag byte and up to eight items: a set bit is a literal byte, a clear bit
//      a match of two bytes b1 b2: ring position (b1 << 4) | (b2 >> 4), length (b2 & 15) + 3.
// The ring holds 4096 bytes, preset with spaces below 4078, where writing starts.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"

constexpr uint32_t kPackedHeaderSize = 16;
constexpr uint8_t kPackedMagic[4] = {'T', 'v', 'm', 'P'};

// Packs the input into the output, which is emptied first; answers the block's length, which
// is also the output's length. Raises the memory exception when the output cannot grow.
uint32_t LzssCompress(ByteBuffer* output, const ByteBuffer* input);

// Unpacks a block into the output (its length becomes the unpacked length) and answers the
// block's length. A block that is not well formed raises the stream format error
// (SCODE 0x800A0141) before anything is allocated for its claims.
uint32_t LzssExpand(ByteBuffer* output, const ByteBuffer* packed);
