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

ParseNode* ParseContext::ParseSource(const wchar_t* text, uint32_t parseMode, const CountedText* value) {
    g_parseContext = this;
    errorRow = 0;
    tokenOffset = 0;
    errorLine = 0;
    errorColumn = 0;
    FreeCountedText(errorText);
    errorText = nullptr;
    liveNodes = nullptr;
    root = nullptr;
    parseResult = -1;
    if (!text) {
        // Nothing to parse is a failure the caller must see, not an empty success.
        ReportParseError(kErrInternal);
        return nullptr;
    }
    if (InitTextBlocks() != 0) return nullptr;

    modeValue = (parseMode == kModeMethod || parseMode == kModeEvent) ? value : nullptr;
    for (PropertyNameSlot& slot : propertyNames) slot = {};
    if (parseMode == kModeProperty) {
        for (int i = 0; i < 3; ++i) {
            propertyNames[i].text = kPropertyNames[i].get();
            propertyNames[i].hash = NameHash(kPropertyNames[i].get()->units);
        }
    }

    // Every switch and nesting bit starts clear; the option bits come from the engine.
    scanFlags = ScannerFlagsFromOptions();
    withDepth = 0;
    withAliases = nullptr;
    bracketCountdown = 0;
    declarationScope = 1;
    decimalRequested = 0;
    currentProcedure = nullptr;
    mainProcedure = nullptr;
    mainProcedureNode = nullptr;
    fexpSubject = nullptr;
    stateBits = 0;
    mode = parseMode;

    try {
        root = NewParseNode();
        if (!root) {
            EndParse(this);
            return FailParse(this);
        }
        root->kind = kNodeRoot;
        if (BuildLineTable(root, text)) {
            SetSourceCursor(text);
            if (g_compilerHooks.loadModuleDeclarations && g_compilerHooks.loadModuleDeclarations(this) != 0)
                ReportParseError(kErrInternal);
            parseResult = LalrParse();
            if (parseResult != 0 && errorRow == 0) ReportParseError(kErrInternal);
        }
        EndParse(this);
    } catch (CTvmException*) {
        ClearPendingError();
        ReportParseError(kErrInternal);
        EndParse(this);
    } catch (CException* e) {
        e->Delete();
        ReportParseError(kErrInternal);
        EndParse(this);
    } catch (...) {
        ReportParseError(kErrInternal);
        EndParse(this);
    }
    if (errorRow) return FailParse(this);
    ParseNode* tree = root;
    liveNodes = nullptr;  // the tree owns its nodes now
    root = nullptr;
    return tree;
}
