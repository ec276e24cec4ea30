// What the collection wrappers' members share: their names, argument bounds and type strings
// (ITEM get (1, any), put (2, any); COUNT integer(4); _NEWENUM iunknown; arguments unconverted).
#pragma once

#include "macro/member_table.h"

namespace collection_shapes {

inline constexpr MemberNameEntryOf kNewEnum(L"_NEWENUM");
inline constexpr MemberNameEntryOf kItem(L"ITEM");
inline constexpr MemberNameEntryOf kCount(L"COUNT");
inline const uint32_t kNone = 0;
inline const uint32_t kOne = 1;
inline const uint32_t kTwo = 2;
inline const ArgumentList kNoArguments = {0, 0, nullptr};
inline const ArgumentList kOneOrMore = {1, kNoArgumentLimit, nullptr};
inline const ArgumentList kTwoOrMore = {2, kNoArgumentLimit, nullptr};
inline const uint8_t kAnyOfAny[] = {kTypeVariant, kTypeVariant};
inline const uint8_t kVoidOfTwo[] = {kTypeVoid, kTypeVariant, kTypeVariant};
inline const uint8_t kIntType[] = {kTypeInt32};
inline const uint8_t kUnknownType[] = {kTypeIUnknown};

}  // namespace collection_shapes
