// Binds the front end to the engine around it: names of system objects and of the module's
// host object, the identifier test of "MacroEngine" and its method-check switch, and the
// external-object resolver of compile mode 8.
#include <cstring>

#include "compiler/code_generation.h"
#include "compiler/compilation_driver.h"
#include "compiler/declaration_block.h"
#include "compiler/parse_tree.h"
#include "compiler/scanner.h"
#include "macro/macro_engine.h"
#include "macro/module_classes.h"
#include "macro/module_core.h"
#include "macro/module_image.h"
#include "macro/reference_list.h"
#include "runtime/com_values.h"

namespace {

// The names that an object designator finds when the code runs: the objects loaded into the
// root object table (modules among them), then the system objects.
int SystemObjectKnows(const wchar_t* normalized, uint32_t hash) {
    ReferenceList* const root = RootObjectTable();
    uint32_t slot = 0;
    if (root->HasItemNames() && root->FindItemSlot(hash, normalized, &slot)) return 1;
    ReferenceList* project = CurrentProject();
    if (project && project != root && project->systemObjects()->Contains(hash, normalized)) return 1;
    return root->systemObjects()->Contains(hash, normalized) ? 1 : 0;
}

// The SELF object of the module being compiled, when it has members of its own.
int SelfObjectKnows(const wchar_t* normalized, uint32_t hash) {
    ModuleObject* module = g_parseContext ? static_cast<ModuleObject*>(g_parseContext->module) : nullptr;
    if (!module || !module->operations || !module->operations->selfObject) return 0;
    void* answer = module->operations->selfObject(module);
    // The placeholder objects that stand for a plain module's SELF have no members.
    if (IsStaticStubObject(answer)) return 0;
    auto* self = static_cast<EngineObjectInterface*>(answer);
    return self && self->FindMemberHashed(normalized, hash) != -1 ? 1 : 0;
}

// INCLUDE of another macro's declarations: the block that the current project fetches.
const uint8_t* ProjectDeclarations(const CountedText* projectName, uint32_t* held) {
    const uint8_t* block = CurrentProject()->FetchMacroCode(projectName);
    if (block) {
        uint32_t size;
        std::memcpy(&size, block, 4);
        *held = size + 4;
    }
    return block;
}

// Compile mode 8 asks the resolver that the engine's embedder registered for images, so that a
// compiled external call and the image that keeps it agree on what its handle words mean.
// Without a registered resolver every name is an ordinary call.
HRESULT ResolveWithImageResolver(ExternalObjectResolver*, const CountedText* name, uint32_t handle[2]) {
    ImageObjectResolver* resolver = GetExternalObjectResolver();
    if (!resolver) return S_FALSE;
    const HRESULT hr = resolver->ResolveMemberName(name, handle);
    resolver->Release();
    return hr;
}
ExternalObjectResolver g_imageResolverForCompiler{ResolveWithImageResolver};

}  // namespace

// Referenced by the scanner's name tests, so that every program with a scanner is bound.
extern const bool g_engineNamesBound = [] {
    g_compilerHooks.isEngineObjectName = SystemObjectKnows;
    g_compilerHooks.isHostObjectName = SelfObjectKnows;
    g_isValidIdentifier = IsValidIdentifier;
    g_moduleCompiler = CompileModule;
    g_declarationsOfProject = ProjectDeclarations;
    g_methodCheckSwitchChanged = [](bool on) { g_methodCheckSwitch = on; };
    g_externalObjectResolver = &g_imageResolverForCompiler;
    return true;
}();
