// Code objects and their scopes: one compiled expression (or statement list) that runs in a
// scope, and the scope that holds its variables and options.
//
//   CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
//   code->Compile(source, 2);        // one expression
//   ...
//   code->Release();
//
// A CodeScope keeps the names, the variable table, the variable cells and the arena they live
// in, so that several code objects can share one scope (SharedScopeCodeObject) and see each
// other's variables; a code object keeps only its code. An ActivationCodeObject compiles an
// expression against the running macro: attached to the running activation, its references to
// procedure variables are bound to that procedure's locals, statics and parameters, and its
// references to module variables to the running module's.
#pragma once

#include <cstdint>

#include "macro/code_emitter.h"
#include "macro/module_core.h"
#include "macro/symbol_tables.h"

class ReferenceList;
class CodeScope;
struct Activation;

// A scope's operations: slots 0-15 are those of the module operations, then three of its own.
struct CodeScopeOperations : ModuleCommonOperations {
    ReferenceList* (*ownerProject)(ModuleObject* self);                                 // 16
    // Points the emitter at the scope's names, arena and variable table.
    void (*pointEmitter)(ModuleObject* self, CodeEmitter* emitter);                     // 17
    // Grows the cells to the number of variables (new cells nil).
    void (*growCells)(ModuleObject* self);                                              // 18
};

// The option word of a new scope: the creation flag (bit 30) with these bits.
constexpr uint32_t kCodeScopeOptions = 0x20000300;
constexpr uint32_t kCreationFlag = 1u << 30;
constexpr uint32_t kOwnedNameFlag = 1u << 28;
// The option bytes of classes without options of their own: 0x0C, 0x04, 0x0C, 0x04.
constexpr uint32_t kDefaultOptionBytes = 0x040C040C;

// Emitter flags a code object's reset answers.
constexpr uint32_t kCodeObjectEmitterFlags = 4;        // kEmitNoLocals
constexpr uint32_t kActivationCodeEmitterFlags = 3;    // kEmitTypedSlots | kEmitTypedModule

// What the scope's operations are called on (its ModuleObject view).
struct CodeScopeObject {
    const CodeScopeOperations* operations;
};

class CodeScope final : public CodeScopeInterface, public CodeScopeObject {
public:
    // A scope inside another object counts its references there (`outer`).
    CodeScope(bool flag, ReferenceList* owner, IUnknown* outer);
    ~CodeScope();
    CodeScope(const CodeScope&) = delete;
    CodeScope& operator=(const CodeScope&) = delete;

    ModuleObject* asModule() { return reinterpret_cast<ModuleObject*>(static_cast<CodeScopeObject*>(this)); }
    static CodeScope* FromModule(ModuleObject* self) {
        return static_cast<CodeScope*>(reinterpret_cast<CodeScopeObject*>(self));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    uint32_t STDMETHODCALLTYPE GetOptionWord() override;
    void STDMETHODCALLTYPE SetOptionWord(uint32_t word) override;
    ModuleObject* STDMETHODCALLTYPE GetImplementation() override;

    uint32_t optionWord;
    ReferenceList* owner;
    NameTable names{};
    ArenaBlock* arena = nullptr;
    VariableTable variables{};
    ValueCell* cells = nullptr;
    uint32_t cellCount = 0;

private:
    IUnknown* outer_;
    uint32_t references_ = 1;
};

// The code-object family: CodeObject, SharedScopeCodeObject and ActivationCodeObject share this
// core (module operations first, so that the object is its own implementation).
class CodeObjectCore : public CodeObjectInterface, public ModuleObject {
public:
    virtual ~CodeObjectCore();
    CodeObjectCore(const CodeObjectCore&) = delete;
    CodeObjectCore& operator=(const CodeObjectCore&) = delete;

    static CodeObjectCore* FromModule(ModuleObject* self) { return static_cast<CodeObjectCore*>(self); }
    CodeScope* scope() const { return scope_; }

    // The public interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE SetContext(void* value) override;
    void* STDMETHODCALLTYPE GetContext() override;
    void STDMETHODCALLTYPE ClearContext() override;
    IUnknown* STDMETHODCALLTYPE Compile(const CountedText* source, uint32_t mode) override;
    int STDMETHODCALLTYPE LoadImage(const ModuleImageBuffer* buffer) override;
    uint32_t STDMETHODCALLTYPE SaveImage(ModuleImageBuffer* buffer) override;
    void* STDMETHODCALLTYPE CompiledCode() override;
    ItemCursor* STDMETHODCALLTYPE CreateCursor(uint32_t kind) override;
    void STDMETHODCALLTYPE SetName(const CountedText* text, BOOL owned) override;
    const CountedText* STDMETHODCALLTYPE GetName() override;
    void* STDMETHODCALLTYPE GetOwnerProject() override;
    ModuleObject* STDMETHODCALLTYPE GetImplementation() override;
    int STDMETHODCALLTYPE Run() override;
    int STDMETHODCALLTYPE LoadCodeRecord(const ModuleImageBuffer* buffer) override;
    uint32_t STDMETHODCALLTYPE SaveCodeRecords(ModuleImageBuffer* buffer, uint32_t version,
                                               uint32_t* outVersion) override;

    void* context = nullptr;
    uint32_t state = 0;             // bit 0: compiled or loaded once
    const CountedText* name = nullptr;
    bool nameOwned = false;

    // What a compilation or a load hands over.
    LabelTable blocks{};            // the block list (procedures and main block of a text)
    CodeBlock* code = nullptr;
    void* compiledCode = nullptr;
    const void* codeEnd = nullptr;
    int32_t chainWord = -1;
    StructureTypeTable* structureTypes = nullptr;
    ConstantTable* constants = nullptr;
    ProcedureEntry foundProcedure{};  // what the procedure lookup answered last

    // Releases the compiled code and what it holds (constants, structure types, chains).
    void releaseCode();

protected:
    CodeObjectCore(const ModuleOperations* ops, CodeScope* scope);
    // The project public slot 13 answers: the scope's owner.
    virtual void* owningProject();
    CodeScope* scope_;

private:
    uint32_t references_ = 1;       // 32 bits: a count of 65,536 must not wrap to a free
};

class CodeObject final : public CodeObjectCore {
public:
    CodeObject(bool flag, ReferenceList* owner);
    ~CodeObject() override;

private:
    CodeScope ownScope_;
};

class SharedScopeCodeObject final : public CodeObjectCore {
public:
    explicit SharedScopeCodeObject(CodeScope* scope);  // holds a reference to the scope
    ~SharedScopeCodeObject() override;
};

class ActivationCodeObject final : public CodeObjectCore {
public:
    ActivationCodeObject();
    ~ActivationCodeObject() override;

    // The attachment: the snippet's references to procedure variables (the lists its
    // compilation filled), the activation and the module-list head it replaced.
    struct Attachment {
        DeclaredLists lists;
        Activation* activation;
        void* previousHead;
        uint32_t attached;
    };
    static_assert(sizeof(Attachment) == 24);

    ModuleObject* runningModule = nullptr;  // the attached activation's module
    Attachment attachment{};

private:
    void* owningProject() override;  // attached: the running module's
    CodeScope ownScope_;
};

// Creation. Each answers the public interface with one reference; the owner is the project
// that the object belongs to (the current project for the activation class).
CodeScopeInterface* CreateCodeScope(bool flag, ReferenceList* owner);
CodeObjectInterface* CreateCodeObject(bool flag, ReferenceList* owner);
// A code object that runs in the scope of an existing scope object.
CodeObjectInterface* CreateSharedScopeCodeObject(CodeScopeInterface* scope);
CodeObjectInterface* CreateActivationCodeObject();

// The SELF level of a module: 2 when its SELF is the second static placeholder object (a module
// made with the creation flag), else 1.
uint32_t ModuleSelfLevel(void* module);
