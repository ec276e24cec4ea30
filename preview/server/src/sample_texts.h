// The texts and styles of the sample documents: the title and body of each writing
// direction, the auto-style names of the host and the style of each body paragraph.
#pragma once

#include <cstdint>

inline bool IsVerticalType(int32_t type) { return type == 1 || type == 3; }

// The title paragraph, with its line feed.
const wchar_t* SampleTitle(int32_t type);
// The user name's stand-in when the host gives none (with its line feed).
inline constexpr wchar_t kDefaultUserName[] = L"Harune Pelmark\n";
// The body: its paragraphs, each ended by a line feed, then one more line feed.
const wchar_t* SampleBody(int32_t type);

// The host's name of auto style n (1..13); null for any other number.
const wchar_t* AutoStyleName(int n);
// The auto-style numbers of the body paragraphs, in paragraph order, ended by -1.
const int* SampleParagraphStyles(int32_t type);

inline constexpr int kTitleStyle = 1;
inline constexpr int kDateAndNameStyle = 7;
