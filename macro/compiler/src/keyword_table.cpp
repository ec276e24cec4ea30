// The keywords of the macro language, sorted by their UTF-16 units (the order KeywordTable hands
// out), and the lookup of a name among them.
#include <cwchar>

#include "compiler/scanner.h"

namespace {

constexpr KeywordEntry kKeywords[] = {
    {L"ALIAS", 344},     {L"AND", 283},        {L"ANDB", 286},       {L"AS", 349},
    {L"BASE", 306},      {L"BEGIN", 343},      {L"BINARY", 309},     {L"BOOLEAN", 357},
    {L"BYREF", 347},     {L"CALL", 304},       {L"CASE", 325},       {L"COMPARE", 308},
    {L"CONST", 346},     {L"CONTINUE", 320},   {L"CURRENCY", 355},   {L"DATE", 360},
    {L"DATETIME", 362},  {L"DECIMAL", 354},    {L"DECLARE", 341},    {L"DEFAULT", 330},
    {L"DIV", 295},       {L"DO", 290},         {L"ELSE", 314},       {L"ELSEIF", 313},
    {L"END", 291},       {L"EVENT", 300},      {L"EXCEPTION", 337},  {L"EXIT", 331},
    {L"EXPLICIT", 307},  {L"EXPRESSION", 364}, {L"FALSE", 367},      {L"FEXP", 369},
    {L"FOR", 315},       {L"FOREACH", 319},    {L"FUNCTION", 297},   {L"IF", 311},
    {L"IN", 292},        {L"INCLUDE", 348},    {L"INTEGER", 352},    {L"INTERVAL", 363},
    {L"IS", 326},        {L"LET", 335},        {L"LIBRARY", 342},    {L"LIKE", 293},
    {L"LOOP", 322},      {L"MATCH", 296},      {L"METHOD", 299},     {L"MOD", 294},
    {L"NAMEDOBJECT", 359}, {L"NEXT", 318},     {L"NIL", 279},        {L"NOT", 284},
    {L"NOTB", 287},      {L"NOTHING", 281},    {L"NUMBER", 354},     {L"OBJECT", 358},
    {L"OFF", 368},       {L"ON", 366},         {L"OPTION", 305},     {L"OR", 282},
    {L"ORB", 285},       {L"POLAR", 277},      {L"PRIVATE", 302},    {L"PUBLIC", 301},
    {L"RAISE", 339},     {L"REAL", 353},       {L"REM", 334},        {L"RESIZE", 333},
    {L"RESUME", 338},    {L"SCAN", 327},       {L"SELECT", 324},     {L"SELF", 329},
    {L"SET", 336},       {L"SPREADSHEET", 310}, {L"STATIC", 303},    {L"STEP", 317},
    {L"STOP", 332},      {L"STRING", 351},     {L"SUB", 298},        {L"TEXT", 280},
    {L"THEN", 312},      {L"TIME", 361},       {L"TO", 316},         {L"TRUE", 365},
    {L"TRY", 340},       {L"TYPE", 350},       {L"UNTIL", 323},      {L"VARIABLE", 345},
    {L"VARIANT", 356},   {L"WHILE", 321},      {L"WITH", 328},       {L"XORB", 288},
};
constexpr uint32_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount == 92);

}  // namespace

const KeywordEntry* KeywordTable(uint32_t* count) {
    *count = kKeywordCount;
    return kKeywords;
}

namespace {

constexpr uint32_t kLongestKeyword = 11;

constexpr uint32_t KeywordLength(const wchar_t* keyword) {
    uint32_t length = 0;
    while (keyword[length]) ++length;
    return length;
}

// The keywords grouped by first letter and length: a name is compared only with the few
// keywords of its own letter and length, and only from its second unit on.
struct LetterLengthTable {
    struct Group {
        uint8_t first;
        uint8_t count;
    };
    Group groups[26][kLongestKeyword + 1];
    uint8_t order[kKeywordCount];
    constexpr LetterLengthTable() : groups{}, order{} {
        uint32_t placed = 0;
        for (int letter = 0; letter < 26; ++letter) {
            for (uint32_t length = 0; length <= kLongestKeyword; ++length) {
                groups[letter][length] = {static_cast<uint8_t>(placed), 0};
                for (uint32_t i = 0; i < kKeywordCount; ++i) {
                    if (kKeywords[i].keyword[0] - L'A' != letter || KeywordLength(kKeywords[i].keyword) != length)
                        continue;
                    order[placed++] = static_cast<uint8_t>(i);
                    ++groups[letter][length].count;
                }
            }
        }
    }
};
constexpr LetterLengthTable kByLetterAndLength;

}  // namespace

int32_t FindKeyword(const wchar_t* normalizedName) {
    // Every keyword is 2 to 11 upper-case letters: most names are told apart before the search.
    uint32_t length = 0;
    for (const wchar_t* p = normalizedName; *p; ++p, ++length)
        if (*p < L'A' || *p > L'Z' || length == kLongestKeyword) return 0;
    if (length < 2) return 0;
    const LetterLengthTable::Group group = kByLetterAndLength.groups[normalizedName[0] - L'A'][length];
    for (uint32_t k = 0; k < group.count; ++k) {
        const KeywordEntry& entry = kKeywords[kByLetterAndLength.order[group.first + k]];
        uint32_t i = 1;
        while (i < length && normalizedName[i] == entry.keyword[i]) ++i;
        if (i == length) return entry.code;
    }
    return 0;
}
