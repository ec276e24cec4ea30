// The scanner of the macro language: one token per request of the parser, read from the text
// of the current parse (g_parseContext) through the source cursor. Characters are classified
// by their comparison form (case and width folded). The language is line-oriented: the end of
// a line is a token of its own.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// Token codes; single characters come back as the code of their comparison form.
enum TokenCode : int32_t {
    kTokEnd = 0,
    kTokNumber = 258,
    kTokString = 259,
    kTokPrefixedNumber = 260,  // &H... or &N...
    kTokDate = 261,
    kTokTime = 262,
    kTokDateTime = 263,
    kTokInterval = 264,
    kTokCellReference = 265,
    kTokReserved266 = 266,
    kTokBracketName = 267,
    kTokName = 268,
    kTokObjectName = 269,
    kTokWithAlias = 270,
    kTokRawLine = 271,
    kTokOwnFunctionName = 272,
    kTokStartExpression = 273,
    kTokStartModule = 274,
    kTokStartStatement = 275,
    kTokStartDeclarations = 276,
    kTokPolar = 277,
    kTokLineEnd = 278,
    kTokNil = 279,
    kTokText = 280,
    kTokNothing = 281,
    kTokOr = 282,
    kTokAnd = 283,
    kTokNot = 284,
    kTokOrB = 285,
    kTokAndB = 286,
    kTokNotB = 287,
    kTokXorB = 288,
    kTokDoubleColon = 289,
    kTokDo = 290,
    kTokEndKeyword = 291,
    kTokIn = 292,
    kTokLike = 293,
    kTokMod = 294,
    kTokDiv = 295,
    kTokMatch = 296,
    kTokFunction = 297,
    kTokSub = 298,
    kTokMethod = 299,
    kTokEvent = 300,
    kTokPublic = 301,
    kTokPrivate = 302,
    kTokStatic = 303,
    kTokCall = 304,
    kTokOption = 305,
    kTokBase = 306,
    kTokExplicit = 307,
    kTokCompare = 308,
    kTokBinary = 309,
    kTokSpreadsheet = 310,
    kTokIf = 311,
    kTokThen = 312,
    kTokElseIf = 313,
    kTokElse = 314,
    kTokFor = 315,
    kTokTo = 316,
    kTokStep = 317,
    kTokNext = 318,
    kTokForEach = 319,
    kTokContinue = 320,
    kTokWhile = 321,
    kTokLoop = 322,
    kTokUntil = 323,
    kTokSelect = 324,
    kTokCase = 325,
    kTokIs = 326,
    kTokScan = 327,
    kTokWith = 328,
    kTokSelf = 329,
    kTokDefault = 330,
    kTokExit = 331,
    kTokStop = 332,
    kTokResize = 333,
    kTokRem = 334,
    kTokLet = 335,
    kTokSet = 336,
    kTokException = 337,
    kTokResume = 338,
    kTokRaise = 339,
    kTokTry = 340,
    kTokDeclare = 341,
    kTokLibrary = 342,
    kTokBegin = 343,
    kTokAlias = 344,
    kTokVariable = 345,
    kTokConst = 346,
    kTokByRef = 347,
    kTokInclude = 348,
    kTokAs = 349,
    kTokType = 350,
    // 351-364: type keywords, delivered as names with the code in the auxiliary word.
    kTypeWordString = 351,
    kTypeWordInteger = 352,
    kTypeWordReal = 353,
    kTypeWordDecimal = 354,  // DECIMAL and NUMBER
    kTypeWordCurrency = 355,
    kTypeWordVariant = 356,
    kTypeWordBoolean = 357,
    kTypeWordObject = 358,
    kTypeWordNamedObject = 359,
    kTypeWordDate = 360,
    kTypeWordTime = 361,
    kTypeWordDateTime = 362,
    kTypeWordInterval = 363,
    kTypeWordExpression = 364,
    kTokTrue = 365,
    kTokOn = 366,
    kTokFalse = 367,
    kTokOff = 368,
    kTokFexp = 369,
    kTokGreaterEqual = 370,  // >= and =>
    kTokLessEqual = 371,     // <= and =<
    kTokNotEqual = 372,      // <> and ><
    kTokReserved373 = 373,
    kTokPrecedence374 = 374,
    kTokUnarySign = 375,     // carries the precedence of prefix "-" and "+"
};

// The parser's only entry: the next token (the parser passes 1; with 0 line ends are dropped).
int32_t NextToken(int flag);
// One raw token into g_parseContext->token.
int32_t ScanToken();

// The sub-scanners of ScanToken (each starts after the character that opened its token).
int32_t ScanStringLiteral(wchar_t quote);
int32_t ScanBracketName();
int32_t ScanDateLiteral();
int32_t ScanName(wchar_t first);

// The keyword code of a comparison-form name, 0 when it is none.
int32_t FindKeyword(const wchar_t* normalizedName);
// The same for a name whose length in units is known, and whose NameHash too.
int32_t FindKeyword(const wchar_t* normalizedName, uint32_t length);
int32_t FindKeyword(const wchar_t* normalizedName, uint32_t length, uint32_t hash);

// A name token (268) of ASCII units whose kind word has this bit carries in its text block,
// after the text's NUL, the text's comparison form (its NUL included) and that form's
// NameHash, so that the name's lookups need not make them again.
constexpr uint32_t kTokenComparisonFormFollows = 0x80000000u;
// With the bit above: the text is written in its comparison form, which is therefore not
// repeated; the NameHash follows the text's NUL at once.
constexpr uint32_t kTokenWrittenAsComparisonForm = 0x40000000u;
inline const wchar_t* ComparisonFormAfter(uint32_t kindWord, const CountedText* text) {
    return (kindWord & kTokenWrittenAsComparisonForm) ? text->units : text->units + text->count;
}
inline uint32_t NameHashAfter(uint32_t kindWord, const CountedText* text) {
    const wchar_t* at = ComparisonFormAfter(kindWord, text) + text->count;
    return static_cast<uint32_t>(static_cast<uint16_t>(at[0])) | static_cast<uint32_t>(static_cast<uint16_t>(at[1])) << 16;
}
// The keyword table (92 entries, sorted by their UTF-16 units).
struct KeywordEntry {
    const wchar_t* keyword;
    int32_t code;
};
const KeywordEntry* KeywordTable(uint32_t* count);

// A cell reference from `position` (style 0: letter-and-number form first; 1: row/column form
// first) into `payload`: the position after it, or null when there is none.
const wchar_t* ScanCellReference(const wchar_t* position, int style, CellReferencePayload* payload);

// 1 when the text is a name: a letter, "_", "?" or a character above U+00FF, then name
// characters. IsPlainIdentifier also refuses a cell reference in the letter-and-number form.
int IsValidIdentifier(const wchar_t* text);
int IsPlainIdentifier(const wchar_t* text);
