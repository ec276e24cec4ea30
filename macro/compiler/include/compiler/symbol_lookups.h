// What a name means while a source text is parsed: variables of the current procedure and of
// the module, constants (the module's own and those imported from referenced type libraries),
// procedures, libraries, structure types, the current procedure's own name and the aliases of
// enclosing WITH blocks. Lookups search the lists of the current parse's tree (newest first)
// and never fail: they answer the declaration or null.
//
// Names are compared in their comparison form: first by NameHash, then by text. Beside the
// module's lists and the current procedure's locals a hash index answers what a walk of the
// list would answer (names are unique within a list; the newest entry wins).
#pragma once

#include <cstdint>
#include <optional>

#include "compiler/parse_tree.h"
#include "runtime/name_hash.h"

// Role flags of FindVariable (the declaration roles).
enum : uint32_t {
    kRoleLocal = 1,
    kRoleGlobal = 2,
    kRoleParameter = 4,
    kRoleResult = 8,
};

// A name in its comparison form with its hash, made once for several lookups.
class NameKey {
public:
    explicit NameKey(const wchar_t* name) : made_(std::in_place, name) { TakeMade(); }
    // A counted text is measured by its count.
    explicit NameKey(const CountedText* name) : made_(std::in_place, name->units, name->count) { TakeMade(); }
    // A comparison form of `length` units (NUL-terminated) and its hash made before; the form
    // must outlive the key.
    NameKey(const wchar_t* form, uint32_t length, uint32_t formHash) : hash(formHash), text_(form), length_(length) {}

    const wchar_t* text() const { return text_; }
    uint32_t length() const { return length_; }  // units without the NUL

    uint32_t hash = 0;

private:
    void TakeMade() {
        text_ = made_->text();
        length_ = made_->length();
        hash = made_->hash();
    }

    std::optional<NormalizedName> made_;
    const wchar_t* text_ = nullptr;
    uint32_t length_ = 0;
};

ParseNode* FindVariable(const wchar_t* name, uint32_t flags);
ParseNode* FindVariable(const NameKey& name, uint32_t flags);
// A variable's declaration found, and whether it is known to be plain: declared by its plain
// name with no type (DECLARE VARIABLE X, most module variables), so that its type is
// kPlainDeclarationType and its flags are kDeclarationPlainName alone. In a long list the
// declaration is mostly out of the caches, and its index can tell this without reading it;
// false tells nothing (read the declaration).
struct FoundVariable {
    ParseNode* declaration;
    bool plain;
};
inline constexpr TypeDescriptor kPlainDeclarationType = {kTypeAny, 0, {0}, 0};
FoundVariable FindVariableOf(const NameKey& name, uint32_t flags);
// A declaration (kind 26) taking over the name; role 1 goes on the current procedure's locals,
// role 2 on the module's globals, other roles nowhere. Null (the name freed) when no node can
// be had.
ParseNode* DeclareVariable(CountedText* name, uint32_t role, uint32_t scope, const TypeDescriptor* type,
                           ParseNode* dimensions);
// The same with the name's hash (the NameHash of its comparison form) made before.
ParseNode* DeclareVariable(CountedText* name, uint32_t hash, uint32_t role, uint32_t scope, const TypeDescriptor* type,
                           ParseNode* dimensions);
ParseNode* FindConstant(const wchar_t* name, bool alsoImported);
ParseNode* FindConstant(const NameKey& name, bool alsoImported);
ParseNode* FindProcedure(const wchar_t* name, ParseNode* container);
ParseNode* FindProcedure(const NameKey& name, ParseNode* container);
ParseNode* FindDeclaredProcedure(const wchar_t* name, ParseNode* container);
int IsOwnProcedureName(const wchar_t* name);
// The same for a name in its comparison form, with its NameHash.
int IsOwnProcedureNameOf(const wchar_t* normalizedName, uint32_t hash);
ParseNode* FindLibrary(const wchar_t* name);
ParseNode* FindType(const wchar_t* name);
ParseNode* FindTypeByIndex(uint32_t index);

// WITH aliases.
struct WithAlias {
    WithAlias* next;
    uint32_t depth;
    CountedText* name;  // comparison form, owned
};
uint32_t WithAliasLevel(const wchar_t* name);
uint32_t PushWithName(CountedText* name);  // takes the name over; 0 after recording 37 or 61
void PopWithName();
void FreeWithNames();  // also forgets the hash index of the parse that ends

// Imported constants: the constant declaration of an imported constant of that comparison-form
// name, searched in the engine object's table, then the root object table's; null when none.
ParseNode* LookupImportedConstant(const wchar_t* normalizedName, uint32_t hash);
struct ImportedConstant;
ParseNode* ImportedConstantAsDeclaration(const ImportedConstant* entry);

// Grammar values.
ParseNode* JoinNodeLists(TokenValue* first, const TokenValue* second);
CountedText* TakeTextBlock(TokenValue* value);

// The comparison form of a node's name field, for the kinds that carry one.
const NodeName* NodeNameOf(const ParseNode* node);
// The list walk that the index stands in for (kept for its differential test).
ParseNode* WalkListForName(ParseNode* list, const wchar_t* normalizedName, uint32_t hash);
// Forgets every index (a new parse, or a tree changed behind the lookups' back).
void ResetSymbolIndex();
