// Reading a declaration block back into the parse tree of the running parse.
#include <cstring>
#include <vector>

#include <windows.h>

#include "compiler/declaration_block.h"
#include "compiler/symbol_lookups.h"
#include "macro/module_core.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"

// Rebuilds parse tree nodes from the tagged records of a declaration block and links them under
// the root of the running parse. The entry points find a block, through the module or the project
// hook, and hand its bytes as a read stream to LoadDeclarations, where a Reader takes record after
// record until the end tag. A record reader that meets trouble throws Refused, which becomes a
// parse error and the answer 0. Order in the block matters: a structure type must be known before
// a descriptor names it, and a library before a procedure refers to its number.
const uint8_t* (*g_declarationsOfProject)(const CountedText* projectName, uint32_t* held) = nullptr;

namespace {

constexpr uint32_t kRowBadFormat = 18;
constexpr uint32_t kRowBadVersion = 19;
constexpr uint32_t kRowNoProject = 34;
constexpr uint32_t kRowDuplicateConstant = 36;
constexpr uint32_t kRowDuplicateType = 38;
constexpr uint32_t kRowDuplicateProcedure = 42;
constexpr uint32_t kRowUndefinedType = 118;

// A record reader's refusal: the row becomes the parse error.
struct Refused {
    uint32_t row;
};

// A library of the block and the number the block gave it.
struct LibraryNumber {
    ParseNode* library;
    uint32_t number;
};

struct Reader {
    ValueStream* s;
    ParseNode* root;
    // Numbers here are the block's own and may differ from library.index in the tree, so procedure
    // records are resolved through this table and not by index.
    std::vector<LibraryNumber> libraries;

    uint8_t u8() { return *StreamRead(s, 1); }
    uint16_t u16() {
        uint16_t v;
        std::memcpy(&v, StreamRead(s, 2), 2);
        return v;
    }
    uint32_t u32() {
        uint32_t v;
        std::memcpy(&v, StreamRead(s, 4), 4);
        return v;
    }

    // A text: checked against its own count and the bytes left before anything is allocated.
    CountedText* text() {
        const uint32_t length = u32();
        // The smallest text is 6 bytes: a count of 1 and the terminator alone. Passing this test
        // also means that the count can be peeked at without moving the position.
        if (length < 6 || length > s->limit - s->position) throw Refused{kRowBadFormat};
        uint32_t count;
        std::memcpy(&count, s->base + s->position, 4);
        // The sum is made in 64 bits: a count of 0x80000001 would wrap to 6 in 32 bits and match a
        // length of 6. For a sound text, AB has count 3 and length 10.
        if (count == 0 || length != 2 * uint64_t{count} + 4) throw Refused{kRowBadFormat};
        const uint8_t* bytes = StreamRead(s, length);
        CountedText* t = TryAllocCountedText(count);
        if (!t) throw Refused{kErrOutOfMemory};
        std::memcpy(t, bytes, length);
        // The last unit is forced to NUL whatever the block held, because later steps such as
        // wcscmp read up to it.
        t->units[count - 1] = 0;
        return t;
    }
    NodeName name() {
        const uint32_t hash = u32();
        return NodeName{text(), hash};
    }

    ParseNode* node(uint32_t kind) {
        ParseNode* n = NewParseNode();
        if (!n) throw Refused{kErrOutOfMemory};
        n->kind = kind;
        return n;
    }

    // The low byte of the word is the type code and bit 8 the one flag kept: 0x0103 gives code 3
    // with flag 1. What follows depends on the code, so reader and writer must agree on its
    // parameters, or the rest of the block is read out of step.
    void descriptor(TypeDescriptor* type) {
        const uint16_t word = u16();
        *type = TypeDescriptor{};
        type->valueType = static_cast<uint8_t>(word & 0xFF);
        type->flags = static_cast<uint8_t>((word >> 8) & 1);
        const uint8_t code = type->valueType;
        switch (code) {
        case kTypeDecimal:
            type->decimal.precision = u8();
            type->decimal.scale = static_cast<int8_t>(u8());
            return;
        case kTypeString:
        case kTypeBinary:
            type->length = u32();
            type->form = u16();
            return;
        case kTypeStructure: {
            // A structure is stored by name because type indexes hold only within one tree. Its
            // definition must already be linked, from the module or from an earlier record.
            CountedText* typeName = text();
            const ParseNode* found = findType(typeName);
            if (!found) {
                ParseContext* context = ReportParseError(kRowUndefinedType);
                // The context takes over the name only if this report is the one that stands and
                // has no text yet; otherwise the name is freed here.
                if (context && !context->errorText && context->errorRow == kRowUndefinedType) context->errorText = typeName;
                else FreeCountedText(typeName);
                throw Refused{kRowUndefinedType};
            }
            FreeCountedText(typeName);
            type->typeIndex = static_cast<uint16_t>(found->typeDefinition.index);
            return;
        }
        default:
            // These codes carry no parameters. The list must match HasNoParameters in the writer.
            if ((code >= 1 && code <= 8) || (code >= 10 && code <= 13) || code == 16 || code == 17 || code == 21 ||
                code == 25 || code == 30)
                return;
            throw Refused{kRowBadFormat};
        }
    }

    static bool sameName(const CountedText* a, const CountedText* b) {
        NormalizedName na(a->units, a->count);
        NormalizedName nb(b->units, b->count);
        return na.length() == nb.length() && std::memcmp(na.text(), nb.text(), 2 * na.length()) == 0;
    }
    const ParseNode* findType(const CountedText* name) const {
        for (const ParseNode* t = root->root.types; t; t = t->next)
            if (sameName(t->typeDefinition.name.text, name)) return t;
        return nullptr;
    }
    static bool inList(const ParseNode* list, const CountedText* name) {
        for (; list; list = list->next)
            if (list->procedure.name.text && sameName(list->procedure.name.text, name)) return true;
        return false;
    }

    // The head node's tail points at the last node of the list, so a new head takes that pointer
    // over and the old head gives it up.
    static void prepend(ParseNode** list, ParseNode* n) {
        n->next = *list;
        n->tail = *list ? (*list)->tail : n;
        if (*list) (*list)->tail = nullptr;
        *list = n;
    }
    static void append(ParseNode** list, ParseNode* n) {
        if (!*list) {
            *list = n;
            n->tail = n;
            return;
        }
        // The tail may be missing or lie short of the end, so it is just a starting point from
        // which the loop walks on.
        ParseNode* last = (*list)->tail ? (*list)->tail : *list;
        while (last->next) last = last->next;
        last->next = n;
        (*list)->tail = n;
    }

    // The writer emits types, constants and procedures of scope 2, so a loaded one is passed on in
    // this module's own block only when the context says 2.
    uint32_t scope() const { return g_parseContext ? g_parseContext->declarationScope : 1; }

    void dimensions(ParseNode** list) {
        const uint32_t d = u32();
        for (uint32_t i = 0; i < d; ++i) {
            if (u16() != kDeclDimension) throw Refused{kRowBadFormat};
            ParseNode* n = node(kNodeDimension);
            n->dimension.lower = static_cast<int32_t>(u32());
            n->dimension.upper = static_cast<int32_t>(u32());
            u32();
            append(list, n);
        }
    }

    void typeRecord() {
        u16();
        NodeName name = this->name();
        if (findType(name.text)) {
            FreeCountedText(name.text);
            throw Refused{kRowDuplicateType};
        }
        ParseNode* t = node(kNodeTypeDefinition);
        t->typeDefinition.name = name;
        t->typeDefinition.scope = scope();
        // The record carries no type index, so the type is numbered after the highest one in the
        // tree: with types 1 and 4 present it becomes 5.
        uint32_t highest = 0;
        for (const ParseNode* o = root->root.types; o; o = o->next)
            if (o->typeDefinition.index > highest) highest = o->typeDefinition.index;
        t->typeDefinition.index = highest + 1;
        if (t->typeDefinition.index > kMaxStructureTypes) throw Refused{kRowBadFormat};  // as a compile refuses
        u32();
        t->typeDefinition.layoutWord = u32();
        // Linked before its fields are read, so that the tree already holds the type if a later
        // read throws.
        prepend(&root->root.types, t);
        const uint32_t fields = u32();
        for (uint32_t i = 0; i < fields; ++i) {
            if (u16() != kDeclField) throw Refused{kRowBadFormat};
            ParseNode* f = node(kNodeTypeField);
            append(&t->typeDefinition.fields, f);
            f->typeField.name = this->name();
            descriptor(&f->typeField.type);
            u16();
            dimensions(&f->typeField.dimensions);
        }
    }

    void constantRecord() {
        NodeName name = this->name();
        for (const ParseNode* c = root->root.constants; c; c = c->next) {
            if (sameName(c->constant.name.text, name.text)) {
                FreeCountedText(name.text);
                throw Refused{kRowDuplicateConstant};
            }
        }
        ParseNode* c = node(kNodeConstant);
        c->constant.name = name;
        c->constant.scope = scope();
        prepend(&root->root.constants, c);
        descriptor(&c->constant.type);
        ParseNode* value = node(kNodeExpression);
        value->expr.exprKind = kExprConstant;
        value->expr.type = c->constant.type;
        value->expr.flags = kExprFlagConstant;
        // The value starts as nil and is already attached, so the constant is a whole node even if
        // the read below fails.
        value->expr.constant.value.tag = kTagNil;
        c->constant.value = value;
        try {
            ReadDataHeaderAndValue(s, &value->expr.constant.value, DefaultReaderAllocator());
        } catch (CTvmException* e) {
            const uint32_t row = e->m_record.innerCode;
            ClearPendingError();
            ParseContext* context = ReportParseError(row);
            if (context && !context->errorText && context->errorRow == row)
                context->errorText = DuplicateCountedText(name.text);
            throw Refused{row};
        }
        // The writer writes no array or associative array: a public list constant is refused
        // when it is compiled. Such a value would become a literal of the code whose payload
        // the parse tree owns, which goes when the parse is over.
        const uint32_t type = value->expr.constant.value.type();
        if (type == kTypeArray || type == kTypeAssocArray) throw Refused{kRowBadFormat};
    }

    void libraryRecord() {
        // The name is read before the words that follow it; until a node holds it, a block cut
        // short there must not take it along.
        ScopedCountedText name(text());
        const uint32_t number = u32();
        u32();
        // A library already in the tree is reused and just its number in this block is noted: if
        // the tree has it at index 1 and the block calls it 3, procedures asking for 3 get that
        // node. Names are compared exactly here, not in normalized form.
        for (ParseNode* l = root->root.libraries; l; l = l->next) {
            if (std::wcscmp(l->library.name->units, name.text->units) == 0) {
                remember(l, number);
                return;
            }
        }
        ParseNode* l = node(kNodeLibrary);
        l->library.name = name.release();
        uint32_t highest = 0;
        for (const ParseNode* o = root->root.libraries; o; o = o->next)
            if (o->library.index > highest) highest = o->library.index;
        l->library.index = highest + 1;
        prepend(&root->root.libraries, l);
        remember(l, number);
    }
    void remember(ParseNode* library, uint32_t number) {
        for (LibraryNumber& n : libraries) {
            if (n.library == library) {
                n.number = number;
                return;
            }
        }
        libraries.push_back({library, number});
    }

    ParseNode* declarationRecord() {
        if (u16() != kDeclParameter) throw Refused{kRowBadFormat};
        ParseNode* d = node(kNodeDeclaration);
        d->declaration.role = u16();
        d->declaration.scope = 1;
        if (d->declaration.role != 8) d->declaration.name = name();
        descriptor(&d->declaration.type);
        u32();
        if (u8()) d->declaration.flags |= kDeclarationPlainName;
        if (u8()) d->declaration.flags |= kDeclarationArray;
        return d;
    }

    // Procedures arrive as declared ones, even those that the writing module defined itself.
    void procedureRecord() {
        const uint16_t kind = u16();
        NodeName name = this->name();
        if (inList(root->root.procedures, name.text) || inList(root->root.declaredProcedures, name.text)) {
            FreeCountedText(name.text);
            throw Refused{kRowDuplicateProcedure};
        }
        ParseNode* p = node(kNodeDeclaredProcedure);
        p->procedure.name = name;
        p->procedure.procedureKind = kind;
        p->procedure.scope = scope();
        append(&root->root.declaredProcedures, p);
        p->procedure.parameterCount = u32();
        p->procedure.argumentCount = static_cast<int32_t>(u32());
        if (u8()) p->procedure.flags |= kProcedureVarArgs | 0x4;
        u8();
        // Whether there is a result is known here, but its record comes after the library words
        // and ahead of the parameters.
        const bool result = u8() != 0;
        const uint32_t count = u32();
        const uint32_t library = u32();
        // Number 0 means no library, and then there is no alias byte either.
        if (library) {
            ParseNode* found = nullptr;
            for (const LibraryNumber& n : libraries)
                if (n.number == library) found = n.library;
            if (!found) throw Refused{kRowBadFormat};
            p->procedure.library = found;
            if (u8()) p->procedure.alias = text();
        }
        if (result) p->procedure.result = declarationRecord();
        for (uint32_t i = 0; i < count; ++i) append(&p->procedure.parameters, declarationRecord());
    }

    // The end tag is the one way to a normal return; trouble in a record leaves by a throw. A
    // skipped record gives its own length, so its bytes can be passed over unread.
    int run() {
        const uint16_t version = u16();
        if (version >= 100) throw Refused{kRowBadVersion};
        u32();
        for (;;) {
            const uint16_t tag = u16();
            switch (tag) {
            case kDeclType: typeRecord(); break;
            case kDeclConstant: constantRecord(); break;
            case kDeclLibrary: libraryRecord(); break;
            case kDeclProcedure: procedureRecord(); break;
            case kDeclSkipped: StreamRead(s, u32()); break;
            case kDeclEnd: return 1;
            default: break;  // a tag without a reader stands alone
            }
        }
    }
};

}  // namespace

int LoadDeclarations(ValueStream* stream) {
    ParseContext* context = g_parseContext;
    if (!context || !context->root) return 0;
    // The reader links declared procedures at the tail of their list, where the lookups' index,
    // which catches up from a list's head, would not see them: the index is built again.
    struct IndexReset {
        ~IndexReset() { ResetSymbolIndex(); }
    } reset;
    Reader reader{stream, context->root, {}};
    // What was linked before a refusal stays in the tree; the answer 0 tells the caller that the
    // load failed.
    try {
        return reader.run();
    } catch (const Refused& refused) {
        ReportParseError(refused.row);
        return 0;
    }
}

int ReadDeclarationBlock(const uint8_t* block, uint32_t held) {
    uint32_t size = 0;
    if (held < 4) {
        ReportParseError(18);
        return 0;
    }
    std::memcpy(&size, block, 4);
    // The length word does not count itself: with 20 bytes held, the records may fill at most 16.
    // The test against 4 above keeps this subtraction from wrapping.
    if (size > held - 4) {
        ReportParseError(18);
        return 0;
    }
    ValueStream stream;
    InitReadStream(&stream, block + 4, size);
    // The writer writes compiled constants, never an object: an object record (a damaged or
    // foreign image's block) would create whatever class it names, and load it, as the parse
    // reads the block.
    stream.refusesObjects = true;
    return LoadDeclarations(&stream);
}

// Having no context, no module or no block to read counts as success.
int LoadCurrentDeclarations() {
    ParseContext* context = g_parseContext;
    auto* module = context ? static_cast<ModuleObject*>(context->module) : nullptr;
    if (!module) return 1;
    const uint8_t* block = module->operations->declarationsToRead(module);
    if (!block) return 1;
    // A block leads with its length wherever it lies: in a heap block of its own, or inside
    // the image that a project fetched (whose record lengths were checked then).
    uint32_t size;
    std::memcpy(&size, block, 4);
    // No held count is known here, so it is derived from the length. A length such as 0xFFFFFFFD
    // would wrap to 1 when 4 is added, so 0 is passed instead and the block is refused.
    return ReadDeclarationBlock(block, size <= UINT32_MAX - 4 ? size + 4 : 0);
}

int LoadDeclarationsByName(const CountedText* projectName) {
    uint32_t held = 0;
    const uint8_t* block = g_declarationsOfProject ? g_declarationsOfProject(projectName, &held) : nullptr;
    if (!block) {
        ReportParseError(kRowNoProject);
        return 0;
    }
    return ReadDeclarationBlock(block, held);
}

// Unlike LoadDeclarationsByName, the row of a project that is not found is answered and not
// reported.
uint32_t IncludeDeclarationsRow(const CountedText* projectName) {
    uint32_t held = 0;
    const uint8_t* block = g_declarationsOfProject ? g_declarationsOfProject(projectName, &held) : nullptr;
    if (!block) return kRowNoProject;
    if (ReadDeclarationBlock(block, held)) return 0;
    // A failure must not answer 0, which means success, so a missing row becomes the bad-format
    // one.
    return g_parseContext && g_parseContext->errorRow ? g_parseContext->errorRow : kRowBadFormat;
}
