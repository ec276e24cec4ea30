// Tables shared by the width, kana and comparison routines (internal to the text library).
#pragma once

#include <array>
#include <cstdint>

namespace text_detail {

// Full-width forms of U+FF61-U+FF9F: half-width punctuation, katakana and the two sound marks.
inline constexpr wchar_t kFullOfHalf[0x3F] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB,                          // ｡ ｢ ｣ ､ ･
    0x30F2,                                                          // ｦ
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,                          // ｧ-ｫ
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,                          // ｬ ｭ ｮ ｯ ｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                          // ｱ-ｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                          // ｶ-ｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                          // ｻ-ｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                          // ﾀ-ﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                          // ﾅ-ﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                          // ﾊ-ﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                          // ﾏ-ﾓ
    0x30E4, 0x30E6, 0x30E8,                                          // ﾔ ﾕ ﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                          // ﾗ-ﾛ
    0x30EF, 0x30F3,                                                  // ﾜ ﾝ
    0x309B, 0x309C,                                                  // ﾞ ﾟ
};

inline constexpr wchar_t FullOfHalf(wchar_t c) {
    return (c >= 0xFF61 && c <= 0xFF9F) ? kFullOfHalf[c - 0xFF61] : 0;
}

// Sound-mark flags by the low byte of a U+30xx kana: bit 1 takes the voiced mark (the voiced
// form is the next code point), bit 2 the semi-voiced one (the code point after that).
inline constexpr uint8_t kTakesVoiced = 1;
inline constexpr uint8_t kTakesSemiVoiced = 2;

constexpr std::array<uint8_t, 256> MakeSoundMarkTable() {
    std::array<uint8_t, 256> t{};
    // か-ぢ with odd code points, つ て と, は-ほ, ゝ; the katakana 0x60 higher, and ヽ.
    for (int c = 0x304B; c <= 0x3061; c += 2) t[c & 0xFF] |= kTakesVoiced;
    for (int c = 0x3064; c <= 0x3068; c += 2) t[c & 0xFF] |= kTakesVoiced;
    for (int c = 0x306F; c <= 0x307B; c += 3) t[c & 0xFF] |= kTakesVoiced | kTakesSemiVoiced;
    t[0x9D] |= kTakesVoiced;  // ゝ
    for (int i = 0x4B; i <= 0x7B; ++i)
        if (t[i]) t[i + 0x60] = t[i];
    t[0xFD] |= kTakesVoiced;  // ヽ
    return t;
}
inline constexpr std::array<uint8_t, 256> kSoundMarks = MakeSoundMarkTable();

inline constexpr uint8_t SoundMarkFlags(wchar_t c) {
    return (c >= 0x3000 && c <= 0x30FF) ? kSoundMarks[c & 0xFF] : 0;
}

inline constexpr wchar_t kKatakanaU = 0x30A6;   // ウ
inline constexpr wchar_t kKatakanaVu = 0x30F4;  // ヴ

}  // namespace text_detail
