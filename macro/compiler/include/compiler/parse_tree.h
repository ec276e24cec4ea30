// The state of one compilation and the parse tree it builds.
//
// A ParseContext holds everything the scanner, the parser, the grammar's actions and the
// symbol lookups share while one source text is parsed; the process-wide g_parseContext names
// the one in use. Every ParseNode made during a parse carries the context's live mark, so that
// a failed parse can free all of them at once; a successful parse hands the tree to its caller
// (DetachLiveNodes), who frees it with FreeParseTree(root, true).
//
// Compile errors are recorded, not thrown: the first catalogue row recorded wins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

struct ParseNode;
struct WithAlias;  // a registered WITH alias (symbol lookups)

// ---- Type descriptors -----------------------------------------------------------------------

// The most structure types a module holds: their 1-based indices fit typeIndex.
constexpr uint32_t kMaxStructureTypes = 0xFFFF;

// The declared type of a variable, parameter, field, constant or conversion (8 bytes).
struct TypeDescriptor {
    uint8_t valueType;  // a ValueType; 25 any, 30 the function-name type, 20 a structure type
    uint8_t flags;      // bit 0 BYREF (parameters and fields)
    union {
        uint16_t form;       // STRING: the string form
        uint16_t typeIndex;  // structure: the type definition's 1-based index
        struct {
            uint8_t precision;
            int8_t scale;
        } decimal;
    };
    uint32_t length;  // STRING and BINARY: the length (0: any)
};
static_assert(sizeof(TypeDescriptor) == 8);

constexpr uint8_t kTypeAny = 25;           // no declared type (VARIANT)
constexpr uint8_t kTypeByRef = 0x01;       // TypeDescriptor::flags

// ---- Token values -----------------------------------------------------------------------------

// Literal kinds of a TokenValue (the low byte of its first word).
enum LiteralKind : uint8_t {
    kLiteralEmpty = 0,
    kLiteralNode = 1,      // payload.node: a ParseNode (a list by its first node)
    kLiteralText = 2,      // payload.block: a text block holding a CountedText; or a cell reference
    kLiteralBuiltin = 3,   // a built-in function name
    kLiteralDate = 4,
    kLiteralTime = 5,
    kLiteralDateTime = 6,
    kLiteralInterval = 7,
    kLiteralInteger = 8,
    kLiteralDecimal = 9,   // payload.block: 22 bytes, the decimal byte form
    kLiteralReal = 10,
    kLiteralFlag = 11,     // a small flag or count in the auxiliary word
    kLiteralType = 12,     // payload.type: a type descriptor
};

struct TextBlock;

// The cell-reference payload of token 265.
struct CellReferencePayload {
    uint32_t flags;   // bit 0 row/column form, bit 1 column relative, bit 2 row relative
    int16_t column;   // letter form: 1-based; row/column form: number or signed offset
    int16_t row;
};
constexpr uint32_t kCellRowColumnForm = 0x1;
constexpr uint32_t kCellColumnRelative = 0x2;
constexpr uint32_t kCellRowRelative = 0x4;

// One token as the scanner delivers it, and the grammar's semantic value.
#pragma pack(push, 4)
struct TokenValue {
    uint32_t kindWord;  // low byte: LiteralKind; bits 8-31 belong to whoever set them
    int32_t token;      // TokenCode
    uint32_t aux;       // type keyword code, object-name origin, alias depth, action values
    uint32_t offset;    // source position of the construct's first character
    union {
        int32_t integer;
        double real;
        TextBlock* block;
        ParseNode* node;
        TypeDescriptor type;
        CellReferencePayload cell;
        DatePart date;
        TimePart time;
        DateTimePart dateTime;
        IntervalPart interval;
        uint8_t raw[8];
    } payload;

    uint8_t literalKind() const { return static_cast<uint8_t>(kindWord & 0xFF); }
    void setLiteralKind(uint8_t kind) { kindWord = (kindWord & ~0xFFu) | kind; }
};
#pragma pack(pop)
static_assert(sizeof(TokenValue) == 24);

// ---- Parse nodes ------------------------------------------------------------------------------

enum ParseNodeKind : uint32_t {
    kNodePlaceholder = 0,  // contents moved elsewhere (or a freed node); freed without children
    kNodeRoot = 1,
    kNodeAssignment = 3,
    kNodeCall = 4,
    kNodeStop = 5,
    kNodeExit = 6,
    kNodeContinue = 7,
    kNodeResume = 8,
    kNodeRaise = 9,
    kNodeResize = 10,
    kNodeVariableSlot = 11,
    kNodeBounds = 12,
    kNodeDo = 13,
    kNodeIf = 14,
    kNodeSelect = 15,
    kNodeCaseClause = 16,
    kNodeCaseItem = 17,
    kNodeFor = 18,
    kNodeForEach = 19,
    kNodeScan = 20,
    kNodeWith = 21,
    kNodeTry = 22,
    kNodeProcedure = 23,
    kNodeDeclaredProcedure = 24,
    kNodeExceptionCase = 25,
    kNodeDeclaration = 26,
    kNodeDimension = 27,
    kNodeTypeDefinition = 28,
    kNodeTypeField = 29,
    kNodeConstant = 30,
    kNodeInclude = 32,
    kNodeLibrary = 33,
    kNodeExpression = 34,
};
constexpr uint32_t kParseNodeKindCount = 35;

// Expression kinds of node kind 34.
enum ExpressionKind : uint32_t {
    kExprOperator = 0,
    kExprBracketItem = 1,
    kExprObjectRef = 2,
    kExprVariable = 3,
    kExprApply = 4,
    kExprProcedureRef = 5,
    kExprCallValue = 6,
    kExprObjectMember = 7,
    kExprMember = 8,
    kExprComputedMember = 9,
    kExprConversion = 10,
    kExprNamedList = 11,
    kExprPoint = 12,
    kExprListElement = 13,
    kExprConstant = 14,
    kExprCellReference = 15,
};
constexpr uint32_t kExpressionKindCount = 16;

// Flags of an expression node.
constexpr uint32_t kExprFlagConstant = 0x1;
constexpr uint32_t kExprFlagFunctionType = 0x2;
constexpr uint32_t kExprFlagConstantContents = 0x4;

// A name field: an owned CountedText and the NameHash of its comparison form.
struct NodeName {
    CountedText* text;
    uint32_t hash;
};

// The procedures that modes 5 to 7 single out (references into the procedure list), held beside
// the root: other modules have none.
struct ModeProcedures {
    ParseNode* methodProcedure;        // the METHOD or EVENT of modes 5 and 6
    ParseNode* propertyProcedures[3];  // GETPROPERTY, SETPROPERTY, LETPROPERTY (mode 7)
};

struct RootFields {
    ParseNode* globals;           // list of 26
    ParseNode* types;             // list of 28
    ParseNode* constants;         // list of 30
    ParseNode* includes;          // list of 32
    ParseNode* declaredProcedures;  // list of 24
    ParseNode* procedures;        // list of 23
    ParseNode* libraries;         // list of 33
    ParseNode* expression;        // mode 2
    uint32_t optionWord;          // which OPTION statements were given, and their values
    uint32_t* lineStarts;         // the LineTable, owned
    uint32_t lineCount;
    ModeProcedures* modeProcedures;  // owned; null until a mode 5 to 7 procedure is met
};

struct AssignmentFields {
    uint32_t mode;        // 0 plain, 1 LET, 2 SET
    ParseNode* targets;   // the first target, then the others
    ParseNode* value;
};

struct ProcedureFields {  // kinds 23 and 24
    uint8_t scope;           // 0 none, 1 private, 2 public
    uint8_t procedureKind;   // 0 FUNCTION, 1 SUB, 2 METHOD, 3 EVENT, 4 TEXT
    uint16_t flags;          // bit 0 variable arguments, bit 1 defined in this module
    NodeName name;
    uint32_t parameterCount;
    int32_t argumentCount;   // -1 with variable arguments
    ParseNode* parameters;   // list of 26
    ParseNode* locals;       // list of 26
    ParseNode* result;       // 26
    ParseNode* body;
    uint32_t endOffset;
    // Kind 24 only.
    ParseNode* library;      // 33
    CountedText* alias;
};
constexpr uint32_t kProcedureVarArgs = 0x1;
constexpr uint32_t kProcedureDefinedHere = 0x2;

struct DeclarationFields {  // kind 26
    NodeName name;
    uint32_t role;        // 1 local, 2 global, 4 parameter, 8 result
    TypeDescriptor type;
    uint32_t scope;       // 1 private, 2 public, 3 static
    ParseNode* dimensions;  // list of 27
    uint32_t flags;       // bit 0 written without "%" or "$", bit 1 array
    // Left to the code generation: the symbol-table entry the declaration was given, while the
    // block or module that declared it is generated (zero until then).
    struct {
        void* entry;
        uint32_t index;  // which generation's (see DeclarationIndex)
        uint32_t hash;   // of the entry's name
        uint8_t list;
    } generated;
};
constexpr uint32_t kDeclarationPlainName = 0x1;
constexpr uint32_t kDeclarationArray = 0x2;

struct TypeDefinitionFields {  // kind 28
    NodeName name;
    uint32_t index;        // 1-based in declaration order
    uint32_t scope;
    uint32_t layoutWord;   // 4
    ParseNode* fields;     // list of 29
};

struct TypeFieldFields {  // kind 29
    NodeName name;
    TypeDescriptor type;
    ParseNode* dimensions;
};

struct ConstantFields {  // kind 30
    NodeName name;
    uint32_t scope;
    TypeDescriptor type;
    ParseNode* value;  // expression node
};

// Expression fields (node kind 34), after the common expression words.
struct OperatorFields { uint32_t op; ParseNode* left; ParseNode* right; };
struct BracketItemFields { ParseNode* operand; CountedText* itemName; uint32_t depth; };
struct ObjectRefFields { NodeName name; uint32_t withLevel; uint32_t flags; };
struct VariableFields { NodeName name; uint32_t flags; ParseNode* index; ParseNode* entry; };
struct ApplyFields { ParseNode* operand; ParseNode* arguments; };
struct ProcedureRefFields { uint32_t flags; ParseNode* arguments; NodeName name; uint32_t nameFlags; };
struct CallValueFields { uint32_t flags; ParseNode* arguments; ParseNode* operand; };
struct ObjectMemberFields {
    uint32_t flags;
    ParseNode* arguments;
    NodeName member;
    NodeName object;
    uint32_t withLevel;
    uint32_t objectFlags;  // bit 0 SELF, bit 1 WITH object, bit 2 "@", bit 3 host object
};
struct MemberFields { uint32_t flags; ParseNode* arguments; NodeName member; ParseNode* object; };
struct ComputedMemberFields { uint32_t flags; ParseNode* arguments; ParseNode* nameExpression; ParseNode* object; };
struct ConversionFields { ParseNode* operand; };
struct NamedListFields { NodeName name; };
struct PointFields { uint32_t flags; ParseNode* parts[3]; };
struct ListElementFields { uint32_t keyForm; int32_t index; NodeName key; ParseNode* value; };
struct ConstantValueFields { ValueCell value; };  // owned
struct CellReferenceFields {
    uint32_t flags;  // bit 0 row/column form, bit 1 column relative, bit 2 row relative
    int16_t column;
    int16_t row;
    CountedText* definedName;
    CountedText* book;
    CountedText* sheet;
    CountedText* lastSheet;
};

// Flag words shared by the call-like expression kinds.
constexpr uint32_t kArgumentsGiven = 0x1;    // kinds 5 to 9: arguments were written
constexpr uint32_t kVariableIndexed = 0x1;   // kind 3
constexpr uint32_t kProcedureNameless = 0x1; // kind 5 nameFlags: DEFAULT

struct ExpressionFields {
    uint32_t exprKind;
    TypeDescriptor type;
    uint32_t flags;
    union {
        OperatorFields op;
        BracketItemFields bracket;
        ObjectRefFields objectRef;
        VariableFields variable;
        ApplyFields apply;
        ProcedureRefFields procedureRef;
        CallValueFields callValue;
        ObjectMemberFields objectMember;
        MemberFields member;
        ComputedMemberFields computed;
        ConversionFields conversion;
        NamedListFields namedList;
        PointFields point;
        ListElementFields element;
        ConstantValueFields constant;
        CellReferenceFields cell;
    };
};

// A node is one cache line: a module's tree has tens of thousands of them, and the parse, the
// generator and the free each walk every one.
struct ParseNode {
    uint16_t kind;        // ParseNodeKind
    uint16_t liveMark;    // the live mark of the parse that made it (0: none); see NewParseNode
    uint32_t offset;      // source position of the construct's first token
    ParseNode* next;      // the following node of the list it belongs to
    ParseNode* tail;      // on the first node of a list: its last node
    union {
        RootFields root;
        AssignmentFields assign;                              // 3
        struct { ParseNode* call; } callStatement;            // 4
        struct { uint32_t target; } exit;                     // 6 and 7
        struct { ParseNode* error; } raise;                   // 9
        struct { ParseNode* items; } resize;                  // 10
        struct { ParseNode* entry; ParseNode* bounds; } slot;  // 11
        struct { ParseNode* lower; uint32_t defaultLower; ParseNode* upper; } bounds;  // 12
        struct { uint32_t sense; ParseNode* before; ParseNode* body; ParseNode* after; } doLoop;  // 13
        struct { ParseNode* condition; ParseNode* thenBody; ParseNode* elsePart; } ifBlock;  // 14
        struct { ParseNode* selector; ParseNode* clauses; } select;  // 15
        struct { ParseNode* items; ParseNode* body; } caseClause;    // 16
        struct { uint32_t form; uint32_t op; ParseNode* low; ParseNode* high; } caseItem;  // 17
        struct { ParseNode* variable; ParseNode* start; ParseNode* end; ParseNode* step; ParseNode* body; } forLoop;  // 18
        struct { ParseNode* variable; ParseNode* collection; ParseNode* body; } forEach;  // 19
        struct { ParseNode* expression; ParseNode* body; } scan;  // 20
        struct { ParseNode* object; ParseNode* body; uint32_t endOffset; } with;  // 21
        struct { ParseNode* body; ParseNode* cases; uint32_t exceptionOffset; uint32_t endOffset; } tryBlock;  // 22
        ProcedureFields procedure;                           // 23 and 24
        struct { ParseNode* values; ParseNode* body; } exceptionCase;  // 25
        DeclarationFields declaration;                       // 26
        struct { int32_t lower; int32_t upper; } dimension;  // 27
        TypeDefinitionFields typeDefinition;                 // 28
        TypeFieldFields typeField;                           // 29
        ConstantFields constant;                             // 30
        struct { CountedText* project; } include;            // 32
        struct { CountedText* name; uint32_t index; } library;  // 33
        ExpressionFields expr;                               // 34
    };
};
static_assert(sizeof(ParseNode) == 64);

// Whether an IF's else part is one ELSEIF arm (an IF of its own, alone), taken as part of the IF.
inline bool IsElseIfArm(const ParseNode* elsePart) {
    return elsePart && elsePart->kind == kNodeIf && !elsePart->next;
}

// ---- Text blocks --------------------------------------------------------------------------------

// A carrier of one heap datum (a CountedText, a 22-byte decimal, or nothing) from the scanner
// to the grammar's actions. Blocks live only during a parse. An action that keeps the data
// takes it with ReleaseTextBlock; whatever is still in a block when the parse ends is freed.
struct TextBlock {
    TextBlock* next;
    TextBlock* previous;
    void* data;
};
static_assert(sizeof(TextBlock) == 12);

// ---- The parse context --------------------------------------------------------------------------

enum ParseMode : uint32_t {
    kModeModule = 0,
    kModePublicModule = 1,
    kModeExpression = 2,
    kModeStatement = 3,
    kModeDeclarations = 4,
    kModeMethod = 5,
    kModeEvent = 6,
    kModeProperty = 7,
};

// Scanner flags word (ParseContext::scanFlags).
enum : uint32_t {
    kScanPrefixedNumbers = 1u << 0,
    kScanRawLines = 1u << 1,
    kScanMemberName = 1u << 2,
    kScanMustDeclare = 1u << 3,
    kScanCellReferences = 1u << 4,
    kScanRowColumnStyle = 1u << 5,
    kScanNoFolding = 1u << 6,
    kScanBaseOne = 1u << 7,
    kScanInDo = 1u << 8,
    kScanInFor = 1u << 9,
    kScanInForEach = 1u << 10,
    kScanInScan = 1u << 11,
    kScanInException = 1u << 12,
    kScanWithAliases = 1u << 13,
    kScanInTry = 1u << 14,
};

// ParseContext::stateBits.
enum : uint32_t {
    kStateAfterLineEnd = 1u << 0,    // the last token was a line end
    kStateStartPending = 1u << 1,    // the mode's start token comes first
};

struct PropertyNameSlot {
    const CountedText* text;
    uint32_t hash;
};

struct ParseContext {
    uint32_t mode;                    // ParseMode
    const CountedText* modeValue;     // modes 5 and 6: the METHOD or EVENT name the macro must have
    PropertyNameSlot propertyNames[3];  // mode 7

    // The first error.
    uint32_t errorRow;                // catalogue row; 0 none
    uint32_t tokenOffset;             // source position of the token being scanned (the error offset)
    uint32_t errorLine;               // 1-based, filled when the parse fails
    uint32_t errorColumn;
    CountedText* errorText;           // freed at the start of a parse

    uint32_t bracketCountdown;
    uint32_t scanFlags;

    uint32_t withDepth;
    WithAlias* withAliases;

    // Text-block pool.
    TextBlock* freeBlocks;
    TextBlock* usedBlocks;
    void* chunks;

    ParseNode* root;
    uint32_t liveMark;                // the mark of the nodes a failed parse frees (0: none)

    ParseNode* currentProcedure;
    ParseNode* mainProcedure;
    ParseNode* mainProcedureNode;

    ParseNode* fexpSubject;

    // Source cursor.
    const wchar_t* sourceStart;
    const wchar_t* sourceCurrent;
    const wchar_t* sourceEnd;         // null until the end of the text has been found

    uint32_t stateBits;
    uint32_t declarationScope;        // 0 none written, 1 PRIVATE, 2 PUBLIC, 3 STATIC
    uint32_t procedureCount;          // the module's procedures met so far (not its main block)

    // Beyond the record: the scanner's current token, the number scanner's decimal request,
    // the module object being compiled (for its declaration block and host object names) and
    // what the parser answered last (LalrParse's result; -1 when it did not run).
    TokenValue token;
    TokenValue* tokenTarget;          // where the scanner writes the token; null: `token`
    uint32_t decimalRequested;
    void* module;
    int32_t parseResult;

    // Parses the text in the mode; answers the root node, or null with the error recorded.
    ParseNode* ParseSource(const wchar_t* text, uint32_t mode, const CountedText* modeValue);
};

// The context of the parse that runs (null outside one).
extern ParseContext* g_parseContext;

// The token the scanner writes: the context's own, or the parser's look-ahead while the parser
// pulls tokens (so that no copy of it is made).
inline TokenValue* ScannerToken(ParseContext* ctx) { return ctx->tokenTarget ? ctx->tokenTarget : &ctx->token; }

// ---- Hook slots -----------------------------------------------------------------------------------

// Points where the front end asks pieces built around it. A null slot answers "no" / "none".
struct CompilerHooks {
    // The WITH depth at which an alias of this comparison-form name was registered, 0 when the
    // name is no alias (asked while scanner bit 13 is set).
    uint32_t (*withAliasLevel)(const wchar_t* normalizedName);
    // 1 when the name (comparison form and its NameHash) is the own name of the function-like
    // procedure being compiled.
    int (*isOwnProcedureName)(const wchar_t* normalizedName, uint32_t hash);
    // Whether the engine's system-object table / the current module's host object knows the
    // name (comparison form and its NameHash).
    int (*isEngineObjectName)(const wchar_t* normalizedName, uint32_t hash);
    int (*isHostObjectName)(const wchar_t* normalizedName, uint32_t hash);
    // Loads the declaration block of the module being compiled (context->module) before the
    // parse; answers 0 on success. Null: there is none to load.
    int (*loadModuleDeclarations)(ParseContext* context);
    // Frees the context's WITH aliases (called when a parse ends).
    void (*freeWithNames)();
    // Told the comparison form of each ASCII name token as it is scanned, while set: the
    // lookups set it while the module's variables are too many for the caches, to start
    // reading where the name is declared before the grammar asks for it.
    void (*nameScanned)(const wchar_t* normalizedName);
};
extern CompilerHooks g_compilerHooks;

// ---- Nodes ----------------------------------------------------------------------------------------

// A zero-filled node bearing the current context's live mark; null after recording row 61.
ParseNode* NewParseNode();
// Frees what the node owns by kind; with children, also its child nodes and the rest of its
// list.
void FreeParseTree(ParseNode* node, bool withChildren);
// Trees given up one by one and freed together: Add frees what each node owns (texts, constant
// values) while the tree is still in the cache, and leaves its nodes, which no one may read
// again; GiveBack gives all the nodes back to the pool, dropping its slabs whole when no other
// node lives there. A compilation frees each procedure this way once its code is made.
class ReleasedTrees {
public:
    ReleasedTrees() = default;
    ~ReleasedTrees() { GiveBack(); }
    ReleasedTrees(const ReleasedTrees&) = delete;
    ReleasedTrees& operator=(const ReleasedTrees&) = delete;
    void Add(ParseNode* tree);  // a tree off every list (its own list may be longer)
    void GiveBack();

private:
    ParseNode* first_ = nullptr;  // chained through the trees' tail fields
    uint64_t nodes_ = 0;
};
// Frees every node bearing the current context's live mark (without children), then detaches.
void FreeLiveNodes();
// The nodes made so far belong to a tree now: a failed parse (FreeLiveNodes) no longer frees
// them, and the context's next node takes a fresh live mark. Every parse starts this way.
void DetachLiveNodes(ParseContext* context);
// The number of nodes bearing the current context's live mark.
uint32_t LiveNodeCount();
// The root's METHOD, EVENT and property procedures, made empty on first use; null when no
// block can be had (nothing is recorded).
ModeProcedures* RootModeProcedures(ParseNode* root);
// Deep copies of expressions; null / 0 after recording the row of a failing value copy.
ParseNode* CopyParseNode(const ParseNode* node);
int CopyNodeList(const ParseNode* list, ParseNode** out);

// Allocation and free counts of parse nodes (process-wide).
struct ParseNodeCounters {
    uint64_t allocated;
    uint64_t freed;
};
ParseNodeCounters GetParseNodeCounters();

// Records the catalogue row on the current context unless one is recorded; answers the context.
ParseContext* ReportParseError(uint32_t row);
// The same with an explicit error offset (the start of the construct whose action reported it).
ParseContext* ReportParseErrorAt(uint32_t row, uint32_t offset);

// ---- Text blocks ----------------------------------------------------------------------------------

uint32_t InitTextBlocks();                 // 0 or 61
TextBlock* AllocTextBlock(uint32_t size);  // null after recording row 61; size 0: no data
void FreeTextBlock(TextBlock* block);      // frees the data and returns the descriptor
void ReleaseTextBlock(TextBlock* block);   // returns the descriptor; the data has a new owner
inline void* TextBlockData(TextBlock* block) { return block ? block->data : nullptr; }
void FreeTextBlocks();
