// The texts that the program shows besides its dialog template: the 2018 edition's names.
#pragma once

namespace pelmbc {

inline constexpr wchar_t kCaption[] = L"Pelmark2018 画面タイプ切替ツール";
inline constexpr wchar_t kNewScreenNote[] = L"Pelmark2018 の新しい画面です。";
inline constexpr wchar_t kLaunchAfterSwitch[] = L"切り替え後に Pelmark2018 を起動する(&G)";
inline constexpr wchar_t kAlreadyRunning[] = L"画面タイプ切り替えツールがすでに実行中です。";
inline constexpr wchar_t kHostRunning[] =
    L"Pelmark起動中は画面タイプ切り替えを実行できません。\n"
    L"Pelmarkが常駐している場合は常駐を解除してください。";

}  // namespace pelmbc
