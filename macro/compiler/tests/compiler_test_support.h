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
