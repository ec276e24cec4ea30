// The declaration block: a module's public declarations (structure types, constants,
// libraries, declared procedures and the signatures of its public procedures) as bytes that
// the module keeps and images carry, read back into the parse tree before the module or an
// INCLUDE of it is compiled.
//
// A stored block is {u32 size, then `size` bytes}: a header (u16 version 1, u32 0), tagged
// records, the end tag 0xFF00. All numbers little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/parse_tree.h"
#include "runtime/value_stream.h"

enum DeclarationTag : uint16_t {
    kDeclType = 0x0100,
    kDeclField = 0x0200,
    kDeclDimension = 0x0300,
    kDeclConstant = 0x0400,
    kDeclLibrary = 0x0500,
    kDeclProcedure = 0x0600,
    kDeclParameter = 0x0700,
    kDeclSkipped = 0xF000,
    kDeclEnd = 0xFF00,
};
constexpr uint16_t kDeclarationBlockVersion = 1;

// A new heap block {u32 size, the declarations} (free with FreeRuntimeBlock).
uint8_t* SaveDeclarationBlock(const ParseNode* root);

// The same block written in steps, so that a compilation can write it while the module's code
// is made: the declarations before the defined procedures at once, then each defined
// procedure as the generation hands it over, in the order of the root's list after its first
// (the writer takes the first itself), while its nodes are still in the cache.
class DeclarationBlockWriter {
public:
    explicit DeclarationBlockWriter(const ParseNode* root);
    ~DeclarationBlockWriter();
    DeclarationBlockWriter(const DeclarationBlockWriter&) = delete;
    DeclarationBlockWriter& operator=(const DeclarationBlockWriter&) = delete;
    void AddProcedure(const ParseNode* procedure);
    uint8_t* Finish();  // a new heap block, as SaveDeclarationBlock's

private:
    template <typename Write>
    void Append(Write write);
    bool IsDeclared(const ParseNode* procedure);
    const ParseNode* root_;
    std::vector<const ParseNode*> types_;  // the module's structure types by index - 1
    uint8_t* block_ = nullptr;  // the size word's room, then the declarations
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    // The names of a long list of DECLAREd procedures (the list from declaredHead_).
    std::unique_ptr<std::unordered_set<std::wstring>> declaredNames_;
    const ParseNode* declaredHead_ = nullptr;
};

// Reading into the current parse context's root: 1, or 0 with the row recorded as the parse
// error. A block that ends early raises the value stream's format error.
int LoadDeclarations(ValueStream* stream);
// A stored block of `held` bytes: a size word above held - 4 is row 18; an object among its
// constants is the value stream's format error.
int ReadDeclarationBlock(const uint8_t* block, uint32_t held);
// The block of the module being compiled (context->module), when it gives one; 1 when none.
int LoadCurrentDeclarations();
// INCLUDE: the block of another project's module. Without a project lookup (the module
// objects give one) every name is row 34.
int LoadDeclarationsByName(const CountedText* projectName);
extern const uint8_t* (*g_declarationsOfProject)(const CountedText* projectName, uint32_t* held);
// The INCLUDE action's form: the row to report (0 when read), leaving the error's position to
// the action.
uint32_t IncludeDeclarationsRow(const CountedText* projectName);

