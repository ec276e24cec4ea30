// Writing a module's public declarations as a declaration block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/declaration_block.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"

namespace {

// Writes the public declarations of a parse tree as one block: a length word, a header, then
// types, constants, libraries, declared procedures, defined procedures and an end tag. A
// DeclarationBlockWriter may be fed piece by piece: its constructor writes everything up to the
// first defined procedure, AddProcedure adds later ones, and Finish closes the block and gives it
// away. Every piece passes through Append, which runs the same writing code once to measure and
// once to store, and Put copies bytes only where the stream gives room. Field order and widths
// must match the reader's record by record.
void Put(ValueStream* s, const void* bytes, uint32_t n) {
    if (uint8_t* at = StreamReserve(s, n)) std::memcpy(at, bytes, n);
}
void PutU8(ValueStream* s, uint8_t v) { Put(s, &v, 1); }
void PutU16(ValueStream* s, uint16_t v) { Put(s, &v, 2); }
void PutU32(ValueStream* s, uint32_t v) { Put(s, &v, 4); }

// The length word covers the count word and the units, terminator included, which a CountedText
// holds as one run and which so go out in one copy: AB has count 3 and length 10. A null text is
// written as the empty one.
void WriteDeclText(ValueStream* s, const CountedText* text) {
    const CountedText* t = text ? text : EmptyCountedText();
    PutU32(s, 2 * t->count + 4);
    Put(s, t, 2 * t->count + 4);
}

// Must list the codes that the reader's descriptor accepts without parameters; a code known to one
// side alone gets the block refused or read out of step.
bool HasNoParameters(uint8_t type) {
    return (type >= 1 && type <= 8) || (type >= 10 && type <= 13) || type == 16 || type == 17 || type == 21 ||
           type == 25 || type == 30;
}

// The module's structure types by index - 1, so that each descriptor naming one does not search
// the list.
using TypesByIndex = std::vector<const ParseNode*>;
TypesByIndex IndexTypes(const ParseNode* root) {
    TypesByIndex types;
    for (const ParseNode* t = root->root.types; t; t = t->next) {
        const uint32_t index = t->typeDefinition.index;
        if (index == 0) continue;
        // Gaps stay null: indexes 1 and 4 give four slots, two of them empty. Index 0 was passed
        // over because index - 1 would wrap.
        if (index > types.size()) types.resize(index, nullptr);
        // The first in the list is the one a search finds.
        if (!types[index - 1]) types[index - 1] = t;
    }
    return types;
}
const ParseNode* TypeOfIndex(const TypesByIndex& types, uint32_t index) {
    return index >= 1 && index <= types.size() ? types[index - 1] : nullptr;
}

// The descriptors of a block: the type word, then by type its parameters. Answers whether the
// type is one that is written (its value follows a constant).
bool WriteDeclTypeDescriptor(ValueStream* s, const TypeDescriptor* type, const TypesByIndex& types);

// The count goes ahead of the entries, so the list is walked twice. The 0 that ends an entry is a
// spare word which the reader discards.
void WriteDimensions(ValueStream* s, const ParseNode* dimensions) {
    uint32_t d = 0;
    for (const ParseNode* n = dimensions; n; n = n->next) ++d;
    PutU32(s, d);
    for (const ParseNode* n = dimensions; n; n = n->next) {
        PutU16(s, kDeclDimension);
        PutU32(s, static_cast<uint32_t>(n->dimension.lower));
        PutU32(s, static_cast<uint32_t>(n->dimension.upper));
        PutU32(s, 0);
    }
}

void WriteType(ValueStream* s, const ParseNode* t, const TypesByIndex& types) {
    PutU16(s, kDeclType);
    PutU16(s, 0);
    PutU32(s, t->typeDefinition.name.hash);
    WriteDeclText(s, t->typeDefinition.name.text);
    // The type's index is not written, as the reader numbers types anew in its own tree.
    PutU32(s, 0);
    PutU32(s, t->typeDefinition.layoutWord);
    uint32_t f = 0;
    for (const ParseNode* n = t->typeDefinition.fields; n; n = n->next) ++f;
    PutU32(s, f);
    for (const ParseNode* n = t->typeDefinition.fields; n; n = n->next) {
        PutU16(s, kDeclField);
        PutU32(s, n->typeField.name.hash);
        WriteDeclText(s, n->typeField.name.text);
        WriteDeclTypeDescriptor(s, &n->typeField.type, types);
        PutU16(s, 0);
        WriteDimensions(s, n->typeField.dimensions);
    }
}

void WriteConstant(ValueStream* s, const ParseNode* c, const TypesByIndex& types) {
    PutU16(s, kDeclConstant);
    PutU32(s, c->constant.name.hash);
    WriteDeclText(s, c->constant.name.text);
    if (!WriteDeclTypeDescriptor(s, &c->constant.type, types)) return;
    ValueCell nil{};
    nil.tag = kTagNil;
    const ParseNode* value = c->constant.value;
    // Only a constant expression node has a cell to write; a missing value or another kind of
    // expression goes out as nil, so that the reader still finds a value record after the
    // descriptor.
    const bool literal = value && value->kind == kNodeExpression && value->expr.exprKind == kExprConstant;
    WriteDataHeader(s);
    WriteValueRecord(s, literal ? &value->expr.constant.value : &nil);
}

void WriteDeclaration(ValueStream* s, const ParseNode* d, const TypesByIndex& types) {
    PutU16(s, kDeclParameter);
    PutU16(s, static_cast<uint16_t>(d->declaration.role));
    // Role 8 is written without a name, and the reader leaves the name out on the same test.
    if (d->declaration.role != 8) {
        PutU32(s, d->declaration.name.hash);
        WriteDeclText(s, d->declaration.name.text);
    }
    WriteDeclTypeDescriptor(s, &d->declaration.type, types);
    PutU32(s, 0);
    PutU8(s, (d->declaration.flags & kDeclarationPlainName) ? 1 : 0);
    PutU8(s, (d->declaration.flags & kDeclarationArray) ? 1 : 0);
}

void WriteProcedure(ValueStream* s, const ParseNode* p, const TypesByIndex& types) {
    const ProcedureFields& f = p->procedure;
    PutU16(s, kDeclProcedure);
    PutU16(s, static_cast<uint16_t>(f.procedureKind));
    PutU32(s, f.name.hash);
    WriteDeclText(s, f.name.text);
    PutU32(s, f.parameterCount);
    PutU32(s, static_cast<uint32_t>(f.argumentCount));
    PutU8(s, (f.flags & kProcedureVarArgs) ? 1 : 0);
    PutU8(s, 0);
    PutU8(s, f.result ? 1 : 0);
    uint32_t count = 0;
    for (const ParseNode* n = f.parameters; n; n = n->next) ++count;
    PutU32(s, count);
    // The library field is read for a declared procedure alone. A defined one gets 0, after which
    // the alias byte is left out too.
    const uint32_t library = p->kind == kNodeDeclaredProcedure && f.library ? f.library->library.index : 0;
    PutU32(s, library);
    if (library) {
        PutU8(s, f.alias ? 1 : 0);
        if (f.alias) WriteDeclText(s, f.alias);
    }
    if (f.result) WriteDeclaration(s, f.result, types);
    for (const ParseNode* n = f.parameters; n; n = n->next) WriteDeclaration(s, n, types);
}

bool SameName(const NodeName& a, const NodeName& b) {
    if (!a.text || !b.text) return false;
    NormalizedName na(a.text->units, a.text->count);
    NormalizedName nb(b.text->units, b.text->count);
    return na.length() == nb.length() && std::memcmp(na.text(), nb.text(), 2 * na.length()) == 0;
}

// A name's key for DeclaredNames: equal exactly when SameName finds the names the same.
std::wstring NameKey(const NodeName& name) {
    // The name's text must not be null; both callers test it first.
    NormalizedName normal(name.text->units, name.text->count);
    return std::wstring(normal.text(), normal.length());
}

}  // namespace

// Whether a procedure of the name is DECLAREd: a short list of DECLAREd procedures is walked;
// a long one is asked through a set of its names, made once, which a module with thousands of
// both would otherwise walk for each public procedure.
bool DeclarationBlockWriter::IsDeclared(const ParseNode* procedure) {
    constexpr int kWalkedLength = 16;
    const ParseNode* const declared = root_->root.declaredProcedures;
    // The set is tied to the list head it was made from, and another head leads to a new walk. Up
    // to 16 entries are settled by walking alone; with 17 or more, d is not null after the loop
    // and the set is built.
    if (!declaredNames_ || declaredHead_ != declared) {
        int length = 0;
        const ParseNode* d = declared;
        for (; d && length < kWalkedLength; d = d->next, ++length)
            if (SameName(d->procedure.name, procedure->procedure.name)) return true;
        if (!d) return false;
        if (!declaredNames_) declaredNames_ = std::make_unique<std::unordered_set<std::wstring>>();
        declaredNames_->clear();
        for (d = declared; d; d = d->next)
            if (d->procedure.name.text) declaredNames_->insert(NameKey(d->procedure.name));
        declaredHead_ = declared;
    }
    return procedure->procedure.name.text && declaredNames_->count(NameKey(procedure->procedure.name)) != 0;
}

namespace {


bool WriteDeclTypeDescriptor(ValueStream* s, const TypeDescriptor* type, const TypesByIndex& types) {
    const uint8_t code = type->valueType;
    const bool parameters = code == kTypeDecimal || code == kTypeString || code == kTypeBinary || code == kTypeStructure;
    // A word of 0 and the answer false mark a type that is not written, and WriteConstant then
    // leaves out the value.
    if (!parameters && !HasNoParameters(code)) {
        PutU16(s, 0);
        return false;
    }
    // The code fills the low byte and the flag bit 8: code 3 with the flag gives 0x0103.
    PutU16(s, static_cast<uint16_t>(code | ((type->flags & 1u) << 8)));
    switch (code) {
    case kTypeDecimal:
        PutU8(s, type->decimal.precision);
        PutU8(s, static_cast<uint8_t>(type->decimal.scale));
        break;
    case kTypeString:
    case kTypeBinary:
        PutU32(s, type->length);
        PutU16(s, type->form);
        break;
    case kTypeStructure: {
        const ParseNode* definition = TypeOfIndex(types, type->typeIndex);
        WriteDeclText(s, definition ? definition->typeDefinition.name.text : nullptr);
        break;
    }
    default:
        break;
    }
    return true;
}


// The header and every declaration before the defined procedures.
void SaveDeclarationsBeforeProcedures(const ParseNode* root, const TypesByIndex& byIndex, ValueStream* s) {
    PutU16(s, kDeclarationBlockVersion);
    PutU32(s, 0);
    const RootFields& r = root->root;
    std::vector<const ParseNode*> types;
    for (const ParseNode* t = r.types; t; t = t->next) types.push_back(t);
    // Lower indexes go first whatever the list order, because the reader looks a structure's name
    // up as soon as a field names it. Equal indexes keep their list order.
    std::stable_sort(types.begin(), types.end(), [](const ParseNode* a, const ParseNode* b) {
        return a->typeDefinition.index < b->typeDefinition.index;
    });
    for (const ParseNode* t : types)
        if (t->typeDefinition.scope == 2) WriteType(s, t, byIndex);
    for (const ParseNode* c = r.constants; c; c = c->next)
        if (c->constant.scope == 2) WriteConstant(s, c, byIndex);
    // Libraries are written without a scope test, and before the procedures, whose records refer
    // to them by this index.
    for (const ParseNode* l = r.libraries; l; l = l->next) {
        PutU16(s, kDeclLibrary);
        WriteDeclText(s, l->library.name);
        PutU32(s, l->library.index);
        PutU32(s, 0);
    }
    for (const ParseNode* d = r.declaredProcedures; d; d = d->next)
        if (d->procedure.scope == 2) WriteProcedure(s, d, byIndex);
}


void PutEnd(ValueStream* s) { PutU16(s, kDeclEnd); }

}  // namespace

uint8_t* SaveDeclarationBlock(const ParseNode* root) {
    DeclarationBlockWriter writer(root);
    // The constructor has already added the first procedure, so the loop starts at the second.
    if (root->root.procedures)
        for (const ParseNode* p = root->root.procedures->next; p; p = p->next) writer.AddProcedure(p);
    return writer.Finish();
}

// The tree must outlive the writer, which keeps pointers to its root and to its type nodes.
DeclarationBlockWriter::DeclarationBlockWriter(const ParseNode* root) : root_(root), types_(IndexTypes(root)) {
    Append([this](ValueStream* s) { SaveDeclarationsBeforeProcedures(root_, types_, s); });
    if (root->root.procedures) AddProcedure(root->root.procedures);
}

DeclarationBlockWriter::~DeclarationBlockWriter() { FreeRuntimeBlock(block_); }

void DeclarationBlockWriter::AddProcedure(const ParseNode* procedure) {
    // A defined procedure's signature is written when it is public and not also declared.
    if (procedure->procedure.scope != 2 || !procedure->procedure.name.text || IsDeclared(procedure)) return;
    Append([this, procedure](ValueStream* s) { WriteProcedure(s, procedure, types_); });
}

// The caller owns the block from here on, and the writer is left empty. The leading word does not
// count itself, so 100 bytes of records make a block of 104.
uint8_t* DeclarationBlockWriter::Finish() {
    Append(PutEnd);
    // Exactly the size it holds.
    block_ = static_cast<uint8_t*>(ReallocRuntimeBlock(block_, 4 + size_));
    std::memcpy(block_, &size_, 4);
    uint8_t* block = block_;
    block_ = nullptr;
    size_ = capacity_ = 0;
    return block;
}

// The callback runs twice, first against no buffer to learn its size and then into the reserved
// room, so it must produce the same bytes both times and change nothing else.
template <typename Write>
void DeclarationBlockWriter::Append(Write write) {
    ValueStream sizing;
    InitWriteStream(&sizing, nullptr, 0);
    write(&sizing);
    const uint32_t n = sizing.position;
    if (4 + size_ + n > capacity_) {
        // Capacity doubles from 256 and includes the length word: with 200 bytes held and 100 to
        // add, 304 are needed and 512 are allocated.
        uint32_t capacity = capacity_ ? capacity_ : 256;
        while (capacity < 4 + size_ + n) capacity *= 2;
        block_ = static_cast<uint8_t*>(ReallocRuntimeBlock(block_, capacity));
        capacity_ = capacity;
    }
    ValueStream writing;
    InitWriteStream(&writing, block_ + 4 + size_, n);
    write(&writing);
    size_ += n;
}
