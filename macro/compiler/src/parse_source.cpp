// ParseSource: one parse of a module, a statement, an expression or declarations into a tree.
#include "classlib/exceptions.h"
#include "compiler/line_table.h"
#include "compiler/parser.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/name_hash.h"

namespace {

// The three property names of a property module (all of one length).
const StaticCountedText<12> kPropertyNames[3] = {{L"GETPROPERTY"}, {L"SETPROPERTY"}, {L"LETPROPERTY"}};

// Runtime option bits that the scanner copies into its flags word.
struct OptionToScannerBit {
    uint32_t option;
    uint32_t scanner;
};
const OptionToScannerBit kOptionBits[] = {
    {1u << 10, kScanMustDeclare},     // explicit declarations required
    {1u << 12, kScanCellReferences},  // cell references on
    {1u << 13, kScanRowColumnStyle},  // row/column reference style first
    {1u << 15, kScanNoFolding},       // constant folding off
    {1u << 8, kScanBaseOne},          // arrays start at 1
};

uint32_t ScannerFlagsFromOptions() {
    const uint32_t options = g_runtimeHooks.runtimeOptionWord ? g_runtimeHooks.runtimeOptionWord() : 0;
    uint32_t flags = 0;
    for (const OptionToScannerBit& bit : kOptionBits)
        if (options & bit.option) flags |= bit.scanner;
    return flags;
}

void EndParse(ParseContext* ctx) {
    FreeTextBlocks();
    if (g_compilerHooks.freeWithNames) g_compilerHooks.freeWithNames();
    ctx->withAliases = nullptr;
    ctx->withDepth = 0;
}

ParseNode* FailParse(ParseContext* ctx) {
    if (ctx->root) {
        OffsetToLineColumn(ctx->root->root.lineStarts, ctx->root->root.lineCount, ctx->tokenOffset, &ctx->errorLine,
                           &ctx->errorColumn);
    }
    FreeLiveNodes();  // the root among them
    ctx->root = nullptr;
    return nullptr;
}

}  // namespace

bool BeginParse(ParseContext* ctx, const wchar_t* text, uint32_t parseMode, const CountedText* value) {
    g_parseContext = ctx;
    ctx->errorRow = 0;
    ctx->tokenOffset = 0;
    ctx->errorLine = 0;
    ctx->errorColumn = 0;
    FreeCountedText(ctx->errorText);
    ctx->errorText = nullptr;
    DetachLiveNodes(ctx);
    ctx->root = nullptr;
    ctx->parseResult = -1;
    ctx->tokenTarget = nullptr;
    ctx->chunks = nullptr;
    ctx->freeBlocks = nullptr;
    ctx->usedBlocks = nullptr;
    if (!text) {
        // Nothing to parse is a failure the caller must see, not an empty success.
        ReportParseError(kErrInternal);
        return false;
    }
    if (InitTextBlocks() != 0) return false;

    ctx->modeValue = (parseMode == kModeMethod || parseMode == kModeEvent) ? value : nullptr;
    for (PropertyNameSlot& slot : ctx->propertyNames) slot = {};
    if (parseMode == kModeProperty) {
        for (int i = 0; i < 3; ++i) {
            ctx->propertyNames[i].text = kPropertyNames[i].get();
            ctx->propertyNames[i].hash = NameHash(kPropertyNames[i].get()->units);
        }
    }

    // Every switch and nesting bit starts clear; the option bits come from the engine.
    ctx->scanFlags = ScannerFlagsFromOptions();
    ctx->withDepth = 0;
    ctx->withAliases = nullptr;
    ctx->bracketCountdown = 0;
    ctx->declarationScope = 1;
    ctx->decimalRequested = 0;
    ctx->currentProcedure = nullptr;
    ctx->mainProcedure = nullptr;
    ctx->mainProcedureNode = nullptr;
    ctx->fexpSubject = nullptr;
    ctx->stateBits = 0;
    ctx->mode = parseMode;

    ctx->root = NewParseNode();
    if (!ctx->root) return false;
    ctx->root->kind = kNodeRoot;
    if (!BuildLineTable(ctx->root, text)) return false;
    SetSourceCursor(text);
    if (g_compilerHooks.loadModuleDeclarations && g_compilerHooks.loadModuleDeclarations(ctx) != 0)
        ReportParseError(kErrInternal);
    return ctx->errorRow == 0;
}

ParseNode* FinishParse(ParseContext* ctx) {
    EndParse(ctx);
    if (ctx->errorRow) return FailParse(ctx);
    ParseNode* tree = ctx->root;
    DetachLiveNodes(ctx);  // the tree owns its nodes now
    ctx->root = nullptr;
    return tree;
}

ParseNode* ParseContext::ParseSource(const wchar_t* text, uint32_t parseMode, const CountedText* value) {
    try {
        if (BeginParse(this, text, parseMode, value)) {
            parseResult = LalrParse();
            if (parseResult != 0 && errorRow == 0) ReportParseError(kErrInternal);
        }
    } catch (CTvmException*) {
        ClearPendingError();
        ReportParseError(kErrInternal);
    } catch (CException* e) {
        e->Delete();
        ReportParseError(kErrInternal);
    } catch (...) {
        ReportParseError(kErrInternal);
    }
    return FinishParse(this);
}
