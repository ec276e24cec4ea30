// The compilation driver. The module is reset only after its text has parsed, so that a text
// with a syntax error leaves the module's code, line table and declaration block as they were;
// the declaration block is handed over only with the code.
#include "compiler/compilation_driver.h"

#include <cstring>
#include <optional>

#include "compiler/code_generation.h"
#include "compiler/declaration_block.h"
#include "compiler/line_table.h"
#include "compiler/program_actions.h"
#include "macro/execution_state.h"
#include "macro/module_compile.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/heap.h"

ExternalObjectResolver* g_externalObjectResolver = nullptr;

namespace {

int LoadModuleDeclarations(ParseContext*) { return LoadCurrentDeclarations() ? 0 : 1; }

// A procedure is not needed once its code is made. Its signature enters the declaration block
// then (when the module keeps one), and what it owns is freed, while the generation has just
// read it: a walk over the whole tree of a large module at the end, when it has long left the
// cache, would cost several times more. Its nodes go back with the rest of the tree's.
ReleasedTrees* g_releasedProcedures = nullptr;
DeclarationBlockWriter* g_declarationWriter = nullptr;
void ReleaseProcedure(ParseNode* procedure) {
    if (g_declarationWriter) g_declarationWriter->AddProcedure(procedure);
    g_releasedProcedures->Add(procedure);
}

// One compilation at a time: the parse context, the emitter and the option globals it works
// with are the engine's own. A compilation asked for while one runs (a host that compiles a
// module while it answers the running one's GETMACROCODE) is refused before it touches them.
bool g_compiling = false;
struct OneCompilation {
    OneCompilation() {
        if (g_compiling) RaiseError(kErrCannotRun);
        g_compiling = true;
    }
    ~OneCompilation() { g_compiling = false; }
    OneCompilation(const OneCompilation&) = delete;
    OneCompilation& operator=(const OneCompilation&) = delete;
};

// Everything one compilation holds, released on every way out.
struct Compilation {
    OneCompilation one;
    ModuleWork work;
    CompileState saved{};
    CodeEmitter emitter{};
    ParseContext context{};
    ParseNode* root = nullptr;
    ReleasedTrees procedures;
    ReleasedTrees* outerProcedures = g_releasedProcedures;
    std::optional<DeclarationBlockWriter> declarations;
    DeclarationBlockWriter* outerDeclarations = g_declarationWriter;
    uint8_t* declarationBlock = nullptr;
    bool emitterLive = false;

    explicit Compilation(ModuleObject* module) : work(module, ModuleWork::kBuilds) {
        SaveCompileState(&saved);
        g_execution.currentActivation = nullptr;
        g_execution.currentModule = module;
        RuntimeOptionWords options{};
        module->operations->loadOptions(module, &options);
        SetOptionWords(&options);
    }
    ~Compilation() {
        ReleaseParseContext(&context);
        g_releasedProcedures = outerProcedures;
        g_declarationWriter = outerDeclarations;
        if (root) FreeParseTree(root, true);
        procedures.GiveBack();
        g_parseContext = nullptr;
        FreeRuntimeBlock(declarationBlock);
        if (emitterLive) {
            DestroyCodeEmitter(&emitter);
            FreeEmitterOwnData(&emitter);
        }
        FreeCodeGenerationScratch();
        RestoreCompileState(&saved);
    }
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;

    // Parses the text; a recorded error becomes the pending script error and is thrown.
    void parse(ModuleObject* module, const CountedText* source, uint32_t mode) {
        InitParseContext(&context);
        context.module = module;
        g_compilerHooks.loadModuleDeclarations = LoadModuleDeclarations;
        g_loadDeclarationsByName = IncludeDeclarationsRow;
        const auto* modeValue = static_cast<const CountedText*>(module->operations->publicInterface(module)->GetContext());
        root = context.ParseSource(source ? source->units : nullptr, mode, modeValue);
        if (root && !context.errorRow) {
            // The tree owns every node now: a later failure must not free them as the parse's.
            DetachLiveNodes(&context);
            return;
        }
        if (root) {
            FreeParseTree(root, true);
            root = nullptr;
        }
        RaiseParseError();
    }

    [[noreturn]] void RaiseParseError() {
        const uint32_t row = context.errorRow ? context.errorRow : kErrInternal;
        SetErrorByIndex(row);
        ErrorRecord* pending = PendingErrorRecord();
        StoreErrorLocation(pending, context.errorLine, context.errorColumn, nullptr, nullptr, 0);
        if (context.errorText) AppendErrorMessage(pending, context.errorText->units);
        RethrowPendingError();
    }

    // Resets the module for compiling and gives the emitter its tables.
    void reset(ModuleObject* module) {
        emitter.flags = module->operations->resetForCompile(module, &emitter);
    }

    void handOverLineTable(ModuleObject* module) {
        ModuleLineTable* holder = module->operations->lineTable(module);
        if (!holder) return;
        FreeRuntimeBlock(holder->offsets);
        holder->count = GetLineCount(root);
        holder->offsets = TakeLineTable(root);
    }
};

}  // namespace

void SaveCompileState(CompileState* saved) {
    saved->options = GetOptionWords();
    saved->currentRecord = g_execution.currentRecord;
    saved->currentActivation = g_execution.currentActivation;
    saved->currentModule = g_execution.currentModule;
}

void RestoreCompileState(const CompileState* saved) {
    SetOptionWords(&saved->options);
    g_execution.currentRecord = saved->currentRecord;
    g_execution.currentActivation = saved->currentActivation;
    g_execution.currentModule = nullptr;
}

void ReleaseParseTree(ParseNode** holder) {
    if (!*holder) return;
    FreeParseTree(*holder, true);
    *holder = nullptr;
}

void InitParseContext(ParseContext* context) {
    *context = ParseContext{};
    g_parseContext = context;
}

void ReleaseParseContext(ParseContext* context) {
    g_parseContext = context;
    const bool failed = context->errorRow != 0;
    FreeTextBlocks();
    FreeCountedText(context->errorText);
    context->errorText = nullptr;
    context->root = nullptr;
    if (failed) FreeLiveNodes();
    DetachLiveNodes(context);
}

IUnknown* CompileModule(ModuleObject* module, const CountedText* source, uint32_t mode) {
    Compilation c(module);
    InitCodeEmitter(&c.emitter);
    c.emitterLive = true;
    uint32_t parseMode = mode & kCompileModeMask;
    if (parseMode == kCompileExternalExpression) {
        c.emitter.resolver = g_externalObjectResolver;
        parseMode = kModeExpression;
    }
    c.parse(module, source, parseMode);
    c.reset(module);
    // The module holds what the generation makes as it goes (names, variables, the procedures
    // made so far). A failure on the way, while generating or while the module takes the code,
    // leaves it reset: it would otherwise answer calls of the procedures made before the error,
    // whose module variables were never made.
    uint8_t** blockHolder = nullptr;
    void* code = nullptr;
    try {
        c.handOverLineTable(module);
        blockHolder = module->operations->declarationBlockHolder(module, 1);
        // A module's procedures enter its declaration block as their code is made; a bare
        // expression's tree has none that are generated.
        if (blockHolder && c.root->root.expression) c.declarationBlock = SaveDeclarationBlock(c.root);
        if (blockHolder && !c.declarationBlock) c.declarations.emplace(c.root);

        void** entries = module->operations->specialProcedures(module);
        g_releasedProcedures = &c.procedures;
        g_declarationWriter = c.declarations ? &*c.declarations : nullptr;
        code = GenerateModuleCode(&c.emitter, c.root, entries, ReleaseProcedure, c.context.procedureCount);
        g_declarationWriter = nullptr;
        if (c.declarations) c.declarationBlock = c.declarations->Finish();
        TrimArena(&c.emitter);
        TrimCodeBuffer(&c.emitter);
        FreeCodeGenerationScratch();

        const uint16_t mainFlags = c.emitter.procedureFlags;
        if (mainFlags & 0xB4) {
            if (mainFlags & kProcLocalTyped) ReplaceOptionBits(kOptionMainTypedLocals, kOptionMainTypedLocals);
            if (mainFlags & 0x40) ReplaceOptionBits(kOptionMainTypedStatics, kOptionMainTypedStatics);
        }
        // The last record's position (often none, kept as the largest) must not place what the
        // module does with the code: its variables take their initial values there, and a declared
        // array too large to make is an error of the module, not of a statement.
        g_currentSourcePosition = -1;
        const RuntimeOptionWords options = GetOptionWords();
        module->operations->options(module, &options);
        module->operations->takeCode(module, code, c.emitter.chainWord);
    } catch (...) {
        c.reset(module);
        throw;
    }
    if (blockHolder) {
        FreeRuntimeBlock(*blockHolder);
        *blockHolder = c.declarationBlock;
        c.declarationBlock = nullptr;
    }

    if (!(mode & kCompileResultMask)) return nullptr;
    // The grammar keeps no list of the root's names, so the object has no buffer.
    return NewNameListObject();
}

ParseNode* ParseModuleTree(ModuleObject* module, const ParseRequest* request) {
    Compilation c(module);
    c.parse(module, request->source, request->mode & kCompileModeMask);
    InitCodeEmitter(&c.emitter);
    c.emitterLive = true;
    c.reset(module);
    c.handOverLineTable(module);
    if (request->result) *request->result = GetOptionWords();
    ParseNode* tree = c.root;
    c.root = nullptr;
    return tree;
}
