// A plain module of the module family for compiling without the full module classes (tools
// and tests): it holds what a compilation hands it (code, line table, declaration block,
// options, structure types, constants) and frees all of it on its reset and destruction.
#pragma once

#include <cstdint>

#include "macro/code_emitter.h"
#include "macro/module_core.h"

class TestModule : public ModuleObject {
public:
    TestModule();
    ~TestModule();
    TestModule(const TestModule&) = delete;
    TestModule& operator=(const TestModule&) = delete;

    ModuleItemInterface* publicInterface();

    // What the module holds.
    void* context = nullptr;
    const CountedText* name = nullptr;             // borrowed: the caller keeps it
    RuntimeOptionWords optionWords{0, 0x040C040C};  // option bytes 0x0C, 0x04, 0x0C, 0x04
    NameTable names{};
    ArenaBlock* arena = nullptr;
    LabelTable scopes{};
    VariableTable variables{};
    CodeBlock* code = nullptr;
    ModuleLineTable lineTable{};
    uint8_t* declarationBlock = nullptr;      // heap block, first u32 its size
    void* compiledCode = nullptr;
    int32_t chainWord = -1;
    StructureTypeTable* structureTypes = nullptr;  // in the arena
    ConstantTable* constants = nullptr;            // in the arena; its values are owned
    ValueCell* variableCells = nullptr;
    uint32_t variableCellCount = 0;
    ProcedureEntry foundProcedure{};  // what the procedure lookup answered last

    // What a test sets.
    uint32_t emitterFlags = 0;                 // the answer to a reset
    const uint8_t* declarationsToRead = nullptr;
    bool hasSpecialProcedures = false;
    void* specialProcedures[4] = {};
    bool hasLineTable = true;                  // false: the module gives no line-table holder
    bool hasDeclarationHolder = true;

    uint32_t resetCount = 0;
    bool compiledOnce = false;

    // Frees everything the module holds (its reset's first step).
    void freeAll();

private:
    struct PublicPart;
    PublicPart* public_;
};
