// The parser of the macro language: an LALR(1) parser whose tables Bison generates from
// grammar.y, pulling tokens from NextToken and running one action per reduction.
#pragma once

#include <cstdint>

// Rows the parser itself records.
enum : uint32_t {
    kParseErrorSyntax = 122,      // no action for the look-ahead
    kParseErrorTooComplex = 123,  // the state stack would pass 500 entries
};

struct ParseContext;
struct CountedText;
struct ParseNode;

// The steps of ParseContext::ParseSource around the parser, for callers that only scan.
// BeginParse makes the context current and ready (false: an error is recorded); FinishParse
// frees the parse's leftovers and answers the root, or null with the error's line and column.
bool BeginParse(ParseContext* context, const wchar_t* text, uint32_t mode, const CountedText* modeValue);
ParseNode* FinishParse(ParseContext* context);

// Parses the text of g_parseContext: 0 accepted, 1 aborted (an error is recorded, or recovery
// failed), 2 stack overflow (row 123 recorded).
int LalrParse();

// Grammar actions and their helpers answer these; the grammar turns 1 into error recovery
// and 2 into an abort.
enum ActionResult : int {
    kActionDone = 0,
    kActionError = 1,
    kActionGiveUp = 2,
};

// Called with every token the parser pulls, before it is used, and with every reduction: the
// nonterminal's name, the number of symbols it takes from the stack, and whether the look-ahead
// token has been read and is not on the stack yet (null: none). For dumps and tests.
extern void (*g_tokenObserver)(int32_t code, const struct TokenValue& value);
extern void (*g_reductionObserver)(const char* nonterminal, int length, bool lookAheadRead);
