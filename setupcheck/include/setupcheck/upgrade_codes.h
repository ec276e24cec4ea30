// The upgrade codes of the maker's installer packages that the check treats as related
// products of the trial edition. Tests seed installed products under these codes.
#pragma once

namespace pelm26 {

inline constexpr wchar_t kUpgradeCodeA[] = L"{6E1D3A52-8C4B-4F7E-9A20-5B7C1D2E3F40}";
inline constexpr wchar_t kUpgradeCodeB[] = L"{A83F2C19-5D6E-47B1-8E02-C4D5E6F70819}";

}  // namespace pelm26
