// The engine-wide runtime option word that the OPTION statements set and that the compiler,
// the conversions, the operators and LIKE read, with its companion word of number units.
// A module's options are loaded into these words before its code is compiled or run and
// stored back after compiling; nested work saves and restores them around itself.
#pragma once

#include <cstdint>

// Bits of the option word.
enum : uint32_t {
    kOptionCompareMask = 0x000000FF,    // string comparison mode: 3 text, 0 binary
    kOptionCompareText = 3,
    kOptionBase1 = 1u << 8,             // arrays start at 1
    kOptionBinary2 = 1u << 9,           // strings are converted when taken as bytes
    kOptionExplicit = 1u << 10,         // variables must be declared
    kOptionMatch = 1u << 11,            // constant LIKE and MATCH patterns compiled with the code
    kOptionCellReferences = 1u << 12,   // cell references are recognised
    kOptionRowColumnFirst = 1u << 13,   // the row/column reference style is tried first
    kOptionCompareForm2 = 1u << 14,     // the comparison option number 2
    kOptionNoFolding = 1u << 15,        // constant folding off
    kOptionMainTypedLocals = 1u << 24,  // the main block has typed local variables
    kOptionMainTypedStatics = 1u << 25, // the main block has typed static variables
    kOptionModuleVariables = 1u << 26,  // the module declares module variables
    kOptionLocked = 1u << 29,           // every option setter refuses
};

// Bytes of the companion word, lowest first: the number a date, time, datetime or interval
// stands for in conversions and arithmetic.
enum : uint32_t {
    kUnitDateShift = 0,
    kUnitTimeShift = 8,
    kUnitDateTimeShift = 16,
    kUnitIntervalShift = 24,
};

struct RuntimeOptionWords {
    uint32_t options;
    uint32_t units;
};

// Setters of the OPTION statements: each answers -1 and changes nothing while the options are
// locked (kOptionLocked), else 0.
int SetEngineFlag01(bool on);   // arrays start at 1
int SetEngineFlag02(bool on);   // binary option 2
int SetEngineFlag04(bool on);   // explicit declarations
int SetEngineFlag08(bool on);   // compiled patterns
int SetEngineFlag40(bool on);   // comparison option number 2
int SetCompareTextMode(bool text);
// Reference options: bit 12 from flag 1, bit 13 from flag 2, bit 15 from flag 4.
int SetCompareOptions(uint32_t flags);
// The companion bytes under the mask replaced by those of `bits` (OPTION DATE, TIME, INTERVAL).
int SetOptionUnits(uint32_t mask, uint32_t bits);

// Readers.
uint32_t GetOptionBase();     // 1 or 0
uint32_t GetCompareMode();    // bits 0-7
uint32_t GetBinaryOption();   // 1 or 0
// Both words as they are now (the companion word is the one the conversions read).
RuntimeOptionWords GetOptionWords();

// Loading and storing a module's options.
void SetOptionWords(const RuntimeOptionWords* record);
void SetOptionWord(const uint32_t* record);
// Replaces the bits under the mask; answers the old word.
uint32_t ReplaceOptionBits(uint32_t mask, uint32_t bits);

// The option words and the current record, saved around nested work.
struct OptionState {
    uint32_t options;
    uint32_t units;
    const void* currentRecord;
};
static_assert(sizeof(OptionState) == 12);
OptionState* SaveOptionState();   // a new record (the class library's memory exception on failure)
void FreeOptionState(OptionState* state);
void RestoreRuntimeOptions(const OptionState* state);
