// The source cursor through which the scanner reads the text of the current parse, and the
// object-name tests the scanner asks.
#include "compiler/line_table.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"

void SetSourceCursor(const wchar_t* text) {
    ParseContext* ctx = g_parseContext;
    ctx->sourceStart = text;
    ctx->sourceCurrent = text;
    ctx->sourceEnd = nullptr;
    // The text starts at the beginning of a line: blank and comment lines before the first
    // statement, or an empty text, must not produce a line end of their own.
    ctx->stateBits |= kStateStartPending | kStateAfterLineEnd;
}

int IsEngineObjectName(const wchar_t* name) {
    if (!g_engineNamesBound || !g_compilerHooks.isEngineObjectName) return 0;
    NormalizedName normalized(name);
    return g_compilerHooks.isEngineObjectName(normalized.text(), normalized.hash());
}

int IsHostObjectName(const wchar_t* name) {
    if (!g_compilerHooks.isHostObjectName) return 0;
    NormalizedName normalized(name);
    return g_compilerHooks.isHostObjectName(normalized.text(), normalized.hash());
}
