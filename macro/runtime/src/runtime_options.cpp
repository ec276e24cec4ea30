// The runtime option word and its companion word. The value runtime below the engine reads the
// option word through its hook slot, which this file fills when it is part of the program.
#include "macro/runtime_options.h"

#include "macro/execution_state.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"

namespace {

// The option word; its companion is the value runtime's unit word, which the conversions and
// the calendar read directly.
struct {
    uint32_t options;
} g_options = {0};

uint32_t CurrentOptionWord() { return g_options.options; }

// The slot is constant-initialised, so this runs after it has its stand-in.
const bool g_optionHookInstalled = [] {
    g_runtimeHooks.runtimeOptionWord = CurrentOptionWord;
    return true;
}();

bool Locked() { return (g_options.options & kOptionLocked) != 0; }

int SetBit(uint32_t bit, bool on) {
    if (Locked()) return -1;
    if (on) g_options.options |= bit;
    else g_options.options &= ~bit;
    return 0;
}

}  // namespace

int SetEngineFlag01(bool on) { return SetBit(kOptionBase1, on); }
int SetEngineFlag02(bool on) { return SetBit(kOptionBinary2, on); }
int SetEngineFlag04(bool on) { return SetBit(kOptionExplicit, on); }
int SetEngineFlag08(bool on) { return SetBit(kOptionMatch, on); }
int SetEngineFlag40(bool on) { return SetBit(kOptionCompareForm2, on); }

int SetCompareTextMode(bool text) {
    if (Locked()) return -1;
    g_options.options = (g_options.options & ~kOptionCompareMask) | (text ? kOptionCompareText : 0);
    return 0;
}

int SetCompareOptions(uint32_t flags) {
    if (Locked()) return -1;
    uint32_t word = g_options.options & ~(kOptionCellReferences | kOptionRowColumnFirst | kOptionNoFolding);
    if (flags & 1) word |= kOptionCellReferences;
    if (flags & 2) word |= kOptionRowColumnFirst;
    if (flags & 4) word |= kOptionNoFolding;
    g_options.options = word;
    return 0;
}

int SetOptionUnits(uint32_t mask, uint32_t bits) {
    if (Locked()) return -1;
    SetRuntimeCompanionWord((RuntimeCompanionWord() & ~mask) | (bits & mask));
    return 0;
}

uint32_t GetOptionBase() { return (g_options.options & kOptionBase1) ? 1 : 0; }
uint32_t GetCompareMode() { return g_options.options & kOptionCompareMask; }
uint32_t GetBinaryOption() { return (g_options.options & kOptionBinary2) ? 1 : 0; }
RuntimeOptionWords GetOptionWords() { return {g_options.options, RuntimeCompanionWord()}; }

void SetOptionWords(const RuntimeOptionWords* record) {
    g_options.options = record->options;
    SetRuntimeCompanionWord(record->units);
}
void SetOptionWord(const uint32_t* record) { g_options.options = record[0]; }

uint32_t ReplaceOptionBits(uint32_t mask, uint32_t bits) {
    const uint32_t old = g_options.options;
    g_options.options = (old & ~mask) | (bits & mask);
    return old;
}

OptionState* SaveOptionState() {
    auto* state = static_cast<OptionState*>(AllocRuntimeBlock(sizeof(OptionState)));
    state->options = g_options.options;
    state->units = RuntimeCompanionWord();
    state->currentRecord = g_execution.currentRecord;
    return state;
}

void FreeOptionState(OptionState* state) {
    if (state) FreeRuntimeBlock(state);
}

void RestoreRuntimeOptions(const OptionState* state) {
    g_options.options = state->options;
    SetRuntimeCompanionWord(state->units);
    g_execution.currentRecord = state->currentRecord;
}
