/*
 * Holds the fixed texts of the sample documents and the style number of each body paragraph, in a
 * horizontal and a vertical set. The accessors choose the set with IsVerticalType, so title, body
 * and styles for one type belong together. Paragraphs and styles are matched by position alone:
 * adding or removing a line in a body needs the same change in its style table.
 */
#include "sample_texts.h"

namespace {

// The line feed is part of the title, because the date is appended directly after it.
constexpr wchar_t kHorizontalTitle[] = L"文書作成を支援する作業フェーズ\n";
constexpr wchar_t kVerticalTitle[] = L"日本語文化を応援する\n";

// Work phases of the host and how to switch them; the 15th paragraph is empty.
constexpr wchar_t kHorizontalBody[] =
    L"文書作成のプロセスに合わせて作業フェーズを切り替えることができます。\n"
    L"作業フェーズの種類\n"
    L"書く段階のフェーズ\n"
    L"書き始めの段階では、文字の入力に集中できるフェーズを選びます。\n"
    L"エディタとワープロ\n"
    L"エディタフェーズ\n"
    L"飾りのない画面で、思いついた文章をすばやく入力できます。\n"
    L"ワープロフェーズ\n"
    L"文字の飾りやレイアウトを確かめながら文書を作成できます。\n"
    L"用紙のイメージを見ながら入力できるので、仕上がりを確認しやすくなります。\n"
    L"アウトラインフェーズ\n"
    L"見出しを組み立てながら、文書全体の構成を整理できます。\n"
    L"仕上げの段階のフェーズ\n"
    L"基本編集フェーズでは文書の体裁を整え、提出確認フェーズでは提出前の点検を行い、ビューアフェーズでは文書を閲覧できます。\n"
    L"\n"
    L"作業フェーズの切り替え方\n"
    L"メニューから切り替える\n"
    L"オリジナルタイプの場合\n"
    L"［表示］メニューの［作業フェーズ］から、使いたいフェーズを選びます。\n"
    L"クラシックタイプの場合\n"
    L"画面のボタンで切り替える\n"
    L"画面右上の作業フェーズボタンをクリックすると、フェーズが切り替わります。\n"
    L"切り替えの手順\n"
    L"次の手順で作業フェーズを切り替えてみましょう。\n"
    L"準備\n"
    L"操作\n"
    L"1. 作業フェーズボタンをクリックします。\n"
    L"2. 表示された一覧から、使いたいフェーズを選びます。\n"
    L"\n";

// Features for Japanese documents.
constexpr wchar_t kVerticalBody[] =
    L"日本語文書の作成に特化した使いやすい編集機能を紹介します。\n"
    L"日本語の文書を美しく\n"
    L"ツールパレット\n"
    L"よく使う機能は、画面の横に並んだツールパレットからすぐに呼び出せます。\n"
    L"文字の飾りや段落の書式も、パレットの中で確かめながら設定できます。\n"
    L"文字の入力\n"
    L"異体字\n"
    L"人名や地名に使われる異体字を、一覧から選んで入力できます。\n"
    L"繰り返し記号\n"
    L"「々」や「ゝ」などの繰り返し記号も、読みから変換できます。\n"
    L"縦書きの文書でも、記号の向きは自動で整えられます。\n"
    L"組み文字\n"
    L"「株式会社」などの言葉を、一文字分の幅にまとめて表示できます。\n"
    L"縦書きの編集\n"
    L"縦書きに合わせて、数字や英字の向きを切り替えられます。\n"
    L"縦書きの段落番号\n"
    L"一　漢数字の段落番号を付けられます。\n"
    L"縦書きでも番号と本文の位置がそろいます。\n"
    L"表現を豊かに\n"
    L"書体とテンプレート\n"
    L"かなフォント\n"
    L"かなだけの書体を組み合わせる\n"
    L"漢字とかなに別の書体を使い、やわらかな印象の文書に仕上げられます。\n"
    L"テンプレート\n"
    L"用途に合わせて選ぶ\n"
    L"一　案内状や挨拶状のひな形を選びます。\n"
    L"二　宛名や日付を書き換えます。\n"
    L"三　そのまま印刷できます。\n"
    L"写真や図を入れる\n"
    L"一　写真を文書に貼り付けます。\n"
    L"二　文字の回り込みを指定します。\n"
    L"\n";

// The parentheses are ASCII, the katakana half-width; the middle dot of 7 is U+FF65.
constexpr const wchar_t* kAutoStyleNames[] = {
    nullptr,
    L"文書ﾀｲﾄﾙ(ｵｰﾄｽﾀｲﾙ)",
    L"大見出し(ｵｰﾄｽﾀｲﾙ)",
    L"中見出し(ｵｰﾄｽﾀｲﾙ)",
    L"小見出し(ｵｰﾄｽﾀｲﾙ)",
    L"個条書き(ｵｰﾄｽﾀｲﾙ)",
    L"個条書きの説明(ｵｰﾄｽﾀｲﾙ)",
    L"日付\uFF65署名(ｵｰﾄｽﾀｲﾙ)",
    L"本文(ｵｰﾄｽﾀｲﾙ)",
    L"小見出し2(ｵｰﾄｽﾀｲﾙ)",
    L"小見出し3(ｵｰﾄｽﾀｲﾙ)",
    L"小見出し4(ｵｰﾄｽﾀｲﾙ)",
    L"小見出し5(ｵｰﾄｽﾀｲﾙ)",
    L"本文2(ｵｰﾄｽﾀｲﾙ)",
};

// 28 entries for 28 paragraphs; the 0 is the 15th and falls on the empty paragraph. The body's
// closing line feed has no entry, and -1 ends the list.
constexpr int kHorizontalStyles[] = {8, 2, 3, 8, 3, 4, 8, 4, 8, 13, 4, 8, 3, 8, 0, 2, 3, 4, 8, 4, 9, 8, 9, 8, 10, 11, 5, 5, -1};
// 31 entries for 31 paragraphs, then -1.
constexpr int kVerticalStyles[] = {8, 2, 3, 8, 8, 3, 4, 8, 4, 8, 13, 4, 8, 3, 8, 4, 5, 6, 2, 3, 4, 9, 8, 4, 9, 5, 5, 5, 9, 5, 5, -1};

}  // namespace

// Types other than 1 and 3, unknown ones included, get the horizontal set.
const wchar_t* SampleTitle(int32_t type) { return IsVerticalType(type) ? kVerticalTitle : kHorizontalTitle; }
const wchar_t* SampleBody(int32_t type) { return IsVerticalType(type) ? kVerticalBody : kHorizontalBody; }

// The range check also turns the table markers 0 and -1 into null, so neither names a style.
const wchar_t* AutoStyleName(int n) { return n >= 1 && n <= 13 ? kAutoStyleNames[n] : nullptr; }

const int* SampleParagraphStyles(int32_t type) { return IsVerticalType(type) ? kVerticalStyles : kHorizontalStyles; }
