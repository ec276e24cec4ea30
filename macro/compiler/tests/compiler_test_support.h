// A parse context of its own for a test, made current for the test's life.
#pragma once

#include <cstring>

#include "compiler/parse_tree.h"

class ScopedParseContext {
public:
    ScopedParseContext() : saved_(g_parseContext) {
        std::memset(static_cast<void*>(&ctx_), 0, sizeof ctx_);
        g_parseContext = &ctx_;
    }
    ~ScopedParseContext() { g_parseContext = saved_; }
    ScopedParseContext(const ScopedParseContext&) = delete;
    ScopedParseContext& operator=(const ScopedParseContext&) = delete;

    ParseContext* operator->() { return &ctx_; }
    ParseContext* get() { return &ctx_; }

private:
    ParseContext ctx_;
    ParseContext* saved_;
};

#include <cwchar>
#include <string>
#include <vector>

#include "compiler/front_end_dump.h"

// What the front end made of one text: each token's dump line without its offset, the
// offsets apart, and the result.
struct FrontEndRun {
    std::vector<std::wstring> tokens;
    std::vector<uint32_t> offsets;
    int32_t result = -1;
    uint32_t row = 0, line = 0, column = 0;
};

inline FrontEndRun RunFrontEnd(const std::wstring& text, uint32_t mode = 0, uint32_t options = 0,
                               bool scanOnly = false, const CountedText* modeValue = nullptr) {
    DumpRequest request;
    request.modeValue = modeValue;
    request.text = text.c_str();
    request.mode = mode;
    request.options = options;
    request.scanOnly = scanOnly;
    ParseContext context{};
    ParseContext* const saved = g_parseContext;
    const std::wstring dump = DumpFrontEnd(request, &context);
    g_parseContext = saved;
    FrontEndRun run;
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find(L'\n', start);
        const std::wstring line = dump.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 7, L"result ") == 0) {
            swscanf(line.c_str(), L"result %d row %u line %u column %u", &run.result, &run.row, &run.line, &run.column);
            continue;
        }
        const size_t space = line.find(L' ');
        run.offsets.push_back(static_cast<uint32_t>(std::wcstoul(line.c_str(), nullptr, 10)));
        run.tokens.push_back(line.substr(space + 1));
    }
    return run;
}

// What "mcdump tree" prints for a text: the result line and the tree, without the tokens. The
// context is left as the dump left it.
inline std::wstring DumpTreeOf(const std::wstring& text, ParseContext* context) {
    DumpRequest request;
    request.text = text.c_str();
    request.tokens = false;
    request.tree = true;
    ParseContext* const saved = g_parseContext;
    const std::wstring dump = DumpFrontEnd(request, context);
    g_parseContext = saved;
    return dump;
}

inline FrontEndRun ScanOnly(const std::wstring& text, uint32_t mode = 0, uint32_t options = 0) {
    return RunFrontEnd(text, mode, options, true);
}
