// The one object layout behind every module class: the shared core, the class's extra data and
// its two faces (the public interface and, for script modules, the engine-object part).
#pragma once

#include <vector>

#include "macro/code_records.h"
#include "macro/module_classes.h"
#include "runtime/engine_object.h"

enum class ModuleKind : uint8_t { Script, Library, HostBound, ObjectExtension, ValueItem, Plain, Activation };

struct ModuleInstance;

// The public interface of the family; each class answers the slots its interface has.
struct ModulePublicPart final : CodeObjectInterface {
    ModuleInstance* module;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE SetContext(void* context) override;
    void* STDMETHODCALLTYPE GetContext() override;
    void STDMETHODCALLTYPE ClearContext() override;
    IUnknown* STDMETHODCALLTYPE Compile(const CountedText* source, uint32_t mode) override;
    int STDMETHODCALLTYPE LoadImage(const ModuleImageBuffer* buffer) override;
    uint32_t STDMETHODCALLTYPE SaveImage(ModuleImageBuffer* buffer) override;
    void* STDMETHODCALLTYPE CompiledCode() override;
    ItemCursor* STDMETHODCALLTYPE CreateCursor(uint32_t kind) override;
    void STDMETHODCALLTYPE SetName(const CountedText* name, BOOL owned) override;
    const CountedText* STDMETHODCALLTYPE GetName() override;
    void* STDMETHODCALLTYPE GetOwnerProject() override;
    ModuleObject* STDMETHODCALLTYPE GetImplementation() override;
    int STDMETHODCALLTYPE Run() override;
    int STDMETHODCALLTYPE LoadCodeRecord(const ModuleImageBuffer* buffer) override;
    uint32_t STDMETHODCALLTYPE SaveCodeRecords(ModuleImageBuffer* buffer, uint32_t version, uint32_t* outVersion) override;
};

// The engine-object face of script modules: public procedures are its members, numbered by
// their slot in the module's scope table.
struct ModuleDispatch final : EngineObjectDefaults {
    ModuleInstance* module;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t role) override;
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override;
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalized, uint32_t hash) override;
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalized) override;
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t member, uint32_t flags, int* isMethod) override;
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override;
};

struct ModuleInstance : ModuleCore {
    ModuleKind kind;
    ModulePublicPart publicPart;
    ModuleDispatch dispatch;
    uint8_t* declarationBlock = nullptr;         // heap block {u32 n, n bytes}
    CountedText* libraryName = nullptr;          // LibraryModule: also its context
    EngineObjectInterface* self = nullptr;       // HostBoundModule, ObjectExtensionModule (a reference)
    ValueCell value{};                           // ValueItem
    uint32_t word = 0;                           // ValueItem, ObjectExtensionModule
    void* specialProcedures[4] = {};             // ObjectExtensionModule
    std::vector<uint32_t*> bound;                // binding words of records bound to this module
    ProcedureEntry found{};                      // what the procedure lookup answered last
    EngineObjectInterface* atObject = nullptr;   // the last "@" name's object (a reference)
    uint32_t parameterCount = 0;                 // scratch of the member signature query
    // ActivationModule: the running module it is attached to and the module list it headed.
    ModuleObject* attachedModule = nullptr;
    void* activation = nullptr;
    void* previousHead = nullptr;
    bool scopesAdded = false;
    // Every module object, so that a project that goes can be forgotten by the modules it owned.
    ModuleInstance* previousModule = nullptr;
    ModuleInstance* nextModule = nullptr;

    ModuleInstance(ModuleKind k, const ModuleOperations* ops, ReferenceList* owner, bool selfFlag);
    ~ModuleInstance();
    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

    bool isScriptModule() const {
        return kind == ModuleKind::Script || kind == ModuleKind::Library || kind == ModuleKind::HostBound;
    }
    uint32_t addRef() { return ++references; }
    uint32_t release();
};

inline ModuleInstance* Instance(ModuleObject* self) { return static_cast<ModuleInstance*>(self); }

// The core's own data: freed, and made ready for a compilation or load.
void FreeModuleCoreData(ModuleCore* core);
void InitModuleCoreData(ModuleCore* core, uint32_t keptOptions);
void PointEmitterAtCore(ModuleCore* core, CodeEmitter* emitter);
void TakeCoreCode(ModuleCore* core, void* code, int32_t chainWord);

// Bound records bind again on their next run. A call the code-record cursor has replaced since
// is a placeholder now, whose words after the header are its size and chain link: left alone.
inline void ForgetBoundList(ModuleInstance* m) {
    for (uint32_t* words : m->bound) {
        if (RecordKindOf(words[-1]) != kExCallName) continue;
        words[0] = 0;
        words[1] = 0;
    }
    m->bound.clear();
}

// The procedure in slot `member` of the scope table when it is public, else null.
const ScopeHeaderRecord* PublicProcedure(ModuleInstance* module, int32_t member);
