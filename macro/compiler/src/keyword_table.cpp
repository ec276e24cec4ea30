// The keywords of the macro language, sorted by their UTF-16 units (the order KeywordTable hands
// out), and the lookup of a name among them.
#include <cwchar>

#include "compiler/scanner.h"
#include "runtime/name_hash.h"

namespace {

// Maps a word of the macro language to its numeric code, with 0 for a word that is no keyword. The
// lookups narrow step by step: the first FindKeyword measures the name, the second hashes it, and
// the third uses the hash to reach one slot, then compares units with the single candidate. The
// slot table is worked out from the keyword array at compile time and stays constant, so lookups
// share no changing state. Codes need not be unique: DECIMAL and NUMBER both give 354.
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
// Pins the table's size, so adding or removing a keyword means changing this number too. Slots
// store index + 1 in a byte, which leaves room for 255 keywords.
static_assert(kKeywordCount == 92);

}  // namespace

const KeywordEntry* KeywordTable(uint32_t* count) {
    *count = kKeywordCount;
    return kKeywords;
}

namespace {

// The length of NAMEDOBJECT and SPREADSHEET. A longer keyword needs this raised, or the length
// checks turn it away before the table is consulted.
constexpr uint32_t kLongestKeyword = 11;

constexpr uint32_t KeywordLength(const wchar_t* keyword) {
    uint32_t length = 0;
    while (keyword[length]) ++length;
    return length;
}

// A table of 1,024 slots that the name's hash (NameHash, which the scanner hands over with
// each ASCII name), times a multiplier picked here so that no two
// keywords share a slot, indexes: a name is compared with one keyword at most.
struct KeywordSlots {
    static constexpr uint32_t kShift = 22;
    uint32_t multiplier;
    uint8_t slot[1u << (32 - kShift)];  // the keyword's index + 1; 0 for none

    constexpr KeywordSlots() : multiplier(0), slot{} {
        // Both start and double-step stay odd because the step is even, so m never becomes 0 and
        // distinct hashes stay distinct until the shift.
        for (uint32_t m = 0x9E3779B1u; multiplier == 0; m += 0x6A09E66Eu) {
            for (uint8_t& s : slot) s = 0;
            bool apart = true;
            for (uint32_t i = 0; i < kKeywordCount && apart; ++i) {
                const uint32_t at = (NameHashOfUnits(kKeywords[i].keyword, KeywordLength(kKeywords[i].keyword)) * m) >> kShift;
                // A clash ends this attempt; the overwritten slot does no harm, as the next
                // multiplier starts from cleared slots.
                if (slot[at]) apart = false;
                slot[at] = static_cast<uint8_t>(i + 1);
            }
            if (apart) multiplier = m;
        }
    }
};
constexpr KeywordSlots kKeywordSlots;

}  // namespace

int32_t FindKeyword(const wchar_t* normalizedName) {
    // Counting stops at 12, so an overlong name is rejected without being read to its end.
    uint32_t length = 0;
    while (normalizedName[length] && length <= kLongestKeyword) ++length;
    return FindKeyword(normalizedName, length);
}

int32_t FindKeyword(const wchar_t* normalizedName, uint32_t length) {
    if (length < 2 || length > kLongestKeyword) return 0;
    return FindKeyword(normalizedName, length, NameHashOfUnits(normalizedName, length));
}

int32_t FindKeyword(const wchar_t* normalizedName, uint32_t length, uint32_t hash) {
    // Every keyword is 2 to 11 upper-case letters.
    if (length < 2 || length > kLongestKeyword) return 0;
    // The product wraps at 32 bits and its top 10 bits give 0 to 1023. The hash must be
    // NameHashOfUnits of these same units, or a keyword is missed.
    const uint32_t slot = kKeywordSlots.slot[(hash * kKeywordSlots.multiplier) >> KeywordSlots::kShift];
    if (!slot) return 0;
    const KeywordEntry& entry = kKeywords[slot - 1];
    for (uint32_t i = 0; i < length; ++i)
        if (normalizedName[i] != entry.keyword[i]) return 0;
    // Rejects a mere prefix: ELSE must not match ELSEIF.
    return entry.keyword[length] == 0 ? entry.code : 0;
}
