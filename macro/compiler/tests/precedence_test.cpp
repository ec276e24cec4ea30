// Operator precedence and associativity: the order in which the parser reduces an expression,
// followed through the reduction observer and written with parentheses around every operator.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compiler/parser.h"
#include "compiler/parse_tree.h"
#include "compiler/scanner.h"

namespace {

// Turns one scanned token into the text the tracer stacks. The start token gives an empty string,
// so it takes a stack slot like any other symbol but leaves nothing in the result.
std::wstring TokenText(int32_t code, const TokenValue& value) {
    switch (code) {
    case kTokStartExpression: return L"";
    case kTokGreaterEqual: return L">=";
    case kTokLessEqual: return L"<=";
    case kTokNotEqual: return L"<>";
    case kTokDoubleColon: return L"::";
    // Only the integer payload is read, so the cases keep to whole numbers that the scanner
    // delivers as integers.
    case kTokNumber: return std::to_wstring(value.payload.integer);
    case kTokName: return static_cast<const CountedText*>(TextBlockData(value.payload.block))->units;
    default: break;
    }
    if (code > 0 && code < 256) return std::wstring(1, static_cast<wchar_t>(code));
    // Several keywords can share a code; the first table entry with it supplies the spelling.
    uint32_t count = 0;
    const KeywordEntry* table = KeywordTable(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].keyword;
    return L"?";
}

// Rebuilds the parse as text from the shifts and reductions.
struct Tracer {
    std::vector<std::wstring> stack;
    std::optional<std::wstring> pending;  // read, not yet shifted

    // Does nothing when no token is pending, so the first token read and repeated calls need no
    // special handling.
    void Shift() {
        if (pending) stack.push_back(*pending);
        pending.reset();
    }
    // Replaces the top `length` entries with one joined text, as the parser does with its own
    // stack. In `1 + 2 * 3` the entries 2, *, 3 become `(2 * 3)` first, and the next reduction
    // wraps that as `(1 + (2 * 3))`. `length` must not exceed the stack size, or the unsigned
    // subtraction wraps.
    void Reduce(const char* nonterminal, int length, bool lookAheadRead) {
        // Without a look-ahead, the pending token is the last symbol of this rule and must be
        // stacked first. With one, it belongs to a later rule and stays pending.
        if (!lookAheadRead) Shift();
        std::wstring joined;
        for (size_t i = stack.size() - length; i < stack.size(); ++i) {
            if (stack[i].empty()) continue;
            if (!joined.empty()) joined += L' ';
            joined += stack[i];
        }
        stack.resize(stack.size() - length);
        const std::string name = nonterminal;
        // One-symbol reductions only pass their text up, so parentheses mark operators alone.
        if ((name == "Expression" || name == "PartialComparison") && length >= 2) joined = L"(" + joined + L")";
        stack.push_back(joined);
    }
};
// The observer lambdas capture nothing and reach the current tracer through this pointer.
Tracer* g_tracer = nullptr;

std::wstring Structure(const wchar_t* text) {
    Tracer tracer;
    g_tracer = &tracer;
    g_tokenObserver = [](int32_t code, const TokenValue& value) {
        // Reading another token means the previous one was shifted, so it is stacked before
        // `pending` is overwritten. The end token, code 0, is never stored.
        g_tracer->Shift();
        if (code > 0) g_tracer->pending = TokenText(code, value);
    };
    g_reductionObserver = [](const char* nonterminal, int length, bool lookAheadRead) {
        g_tracer->Reduce(nonterminal, length, lookAheadRead);
    };
    ParseContext context{};
    // Put back after the parse, so the global does not keep pointing at the local context.
    ParseContext* const saved = g_parseContext;
    ParseNode* tree = context.ParseSource(text, kModeExpression, nullptr);
    g_tokenObserver = nullptr;
    g_reductionObserver = nullptr;
    g_parseContext = saved;
    g_tracer = nullptr;
    EXPECT_NE(tree, nullptr) << testing::PrintToString(std::wstring(text)) << " row " << context.errorRow;
    FreeParseTree(tree, true);
    return tracer.stack.empty() ? L"" : tracer.stack.back();
}

// Neighbouring cases pin a level from both sides: `-A ^ 2` and `-A * B` place unary minus between
// `^` and `*`.
TEST(Precedence, LevelsAndAssociativity) {
    struct {
        const wchar_t* text;
        const wchar_t* structure;
    } cases[] = {
        {L"1 + 2 * 3", L"(1 + (2 * 3))"},
        {L"A - B - C", L"((A - B) - C)"},
        {L"2 ^ 3 ^ 2", L"((2 ^ 3) ^ 2)"},
        {L"-A ^ 2", L"(- (A ^ 2))"},
        {L"-A * B", L"((- A) * B)"},
        {L"NOT A = B", L"(NOT (A = B))"},
        {L"A AND NOT B OR C", L"((A AND (NOT B)) OR C)"},
        {L"A OR B AND C", L"(A OR (B AND C))"},
        {L"A XORB B ORB C ANDB NOTB D", L"(A XORB (B ORB (C ANDB (NOTB D))))"},
        {L"NOTB A ANDB B", L"((NOTB A) ANDB B)"},
        {L"NOT A XORB B", L"(NOT (A XORB B))"},
        {L"A ANDB B = C", L"(A ANDB (B = C))"},
        {L"A IN B = C", L"(A IN (B = C))"},
        {L"A LIKE B AND C MATCH D", L"((A LIKE B) AND (C MATCH D))"},
        {L"A = B & C + D", L"(A = (B & (C + D)))"},
        {L"A & B < C IS D", L"(((A & B) < C) IS D)"},
        {L"A >= B <> C", L"((A >= B) <> C)"},
        {L"A MOD B + C DIV D / E", L"((A MOD B) + ((C DIV D) / E))"},
        {L"A * B AS INTEGER", L"(A * (B AS INTEGER))"},
        {L"-A AS REAL", L"((- A) AS REAL)"},
        {L"50% * 2", L"((50 %) * 2)"},
        {L"-A%", L"(- (A %))"},
        {L"A ^ B%", L"(A ^ (B %))"},
        {L"1 :: 2 : 3", L"(1 :: (2 : 3))"},
        {L"1 : 2 : 3", L"((1 : 2) : 3)"},
        {L"1 :: 2 :: 3", L"((1 :: 2) :: 3)"},
        {L"A ^ 1 :: 2", L"(A ^ (1 :: 2))"},
        {L"FEXP(X, > 1 AND < 10)", L"FEXP ( X , ((> 1) AND (< 10)) )"},
        {L"FEXP(X, IN Y OR LIKE Z & W)", L"FEXP ( X , ((IN Y) OR (LIKE (Z & W))) )"},
        {L"FEXP(X, = 1 + 2)", L"FEXP ( X , (= (1 + 2)) )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Structure(c.text), c.structure) << testing::PrintToString(std::wstring(c.text));
}

}  // namespace
