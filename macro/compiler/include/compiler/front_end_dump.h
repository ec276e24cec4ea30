// Text dumps of the compiler front end: every token as the parser pulls it, and the result of
// the parse with the error row, line and column. Used by the mcdump tool and by tests.
#pragma once

#include <cstdint>
#include <string>

struct ParseContext;
struct TokenValue;
struct CountedText;

struct DumpRequest {
    const wchar_t* text = nullptr;
    uint32_t mode = 0;       // ParseMode
    const CountedText* modeValue = nullptr;  // modes 5 and 6: the METHOD or EVENT name
    uint32_t options = 0;    // the runtime option word the parse sees
    bool tokens = true;      // list the tokens
    bool scanOnly = false;   // pull tokens until the end without running the parser
    bool tree = false;       // the parse tree after the result line (DumpParseTree)
};

// One line per token ("offset code kind aux value"), then
// "result R row N line L column C". The context is left as the parse left it, except that a
// tree too deep to picture records row 123 where DumpParseTree reports it.
std::wstring DumpFrontEnd(const DumpRequest& request, ParseContext* context);

// One token's line (without the line feed).
std::wstring DescribeToken(int32_t code, const TokenValue& value);
