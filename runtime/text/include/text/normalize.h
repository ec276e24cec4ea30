// The comparison form of names, and text comparison with folding.
//
// The engine finds members, variables and keywords by this form, whatever the width and case a
// script writes them in: ASCII and full-width letters become upper-case ASCII, full-width digits
// and symbols become ASCII, half-width katakana become full-width with a following sound mark
// composed into the kana. Texts are UTF-16 (wchar_t is 16 bits on this target).
#pragma once

// The comparison form of one unit (no composition: see NormalizeTextForCompare).
wchar_t NormalizeWideCharForCompare(wchar_t unit);  // a unit from U+0080 on
// ASCII letters upper-cased in line: the scanner asks this for every character it reads.
inline wchar_t NormalizeCharForCompare(wchar_t unit) {
    if (unit < 0x80) return (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - 0x20) : unit;
    return NormalizeWideCharForCompare(unit);
}

// Writes the comparison form of the NUL-terminated text into out and answers its length in
// units. The output is never longer than the input and is NUL-terminated; out may be text itself.
int NormalizeTextForCompare(wchar_t* out, const wchar_t* text);

// Folding modes of CompareTextFolded (a bit set; 0 or any value above 7 folds nothing).
enum : int {
    kFoldCase = 1,   // ignore upper/lower case
    kFoldWidth = 2,  // ignore full/half width
    kFoldKana = 4,   // ignore hiragana/katakana
};

// Compares two NUL-terminated texts after folding each unit by mode: answers -1, 0 or 1.
int CompareTextFolded(const wchar_t* first, const wchar_t* second, int mode);
