// The compile-and-run entries.
#include "macro/run_entries.h"

#include "codepage/cp932.h"
#include "handles/owners.h"
#include "macro/code_objects.h"
#include "macro/executor.h"
#include "macro/module_classes.h"
#include "macro/reference_list.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/fault.h"

namespace {

// Hardware faults become script errors while an entry works; a stack shortage raised on the way
// arms the guard page again before the error goes on.
template <typename Body>
int Entry(Body body) {
    // Declared outside the try, so it is still in force while the handler below runs and ends only
    // when the entry is left.
    EngineFaultScope faults;
    try {
        return body();
    } catch (CTvmException* e) {
        // Other script errors pass through untouched. The bare throw sends on the same exception
        // object, so it must not be deleted here.
        if (e->m_record.innerCode == kErrStackShortage) RearmStackGuard();
        throw;
    }
}

// Mode is 0 for module text and 2 from the two Evaluate entries. The reference that comes back is
// not needed and is released at once; null is accepted.
void Compile(ModuleItemInterface* object, const CountedText* source, uint32_t mode) {
    if (IUnknown* names = object->Compile(source, mode)) names->Release();
}

// The run under the engine's option words as they stand; they come back afterwards.
template <typename Object>
int RunKeepingOptions(Object* object) {
    // The destructor does the restoring, so the words come back when Run throws as well as when it
    // returns. The entries call this after Compile, so the state kept is the one compiling left
    // behind.
    struct Saved {
        OptionState* state = SaveOptionState();
        ~Saved() {
            // Restoring reads the saved block, so it has to come before the free.
            RestoreRuntimeOptions(state);
            FreeOptionState(state);
        }
    } saved;
    return object->Run();
}

// Text run from a macro whose SELF stands at level 2 runs at that level too.
bool NestedCreationFlag() {
    Activation* running = CurrentActivation();
    // Level 2 gives true; level 1, or no running macro at all, gives false.
    return running && ModuleSelfLevel(running->module) > 1;
}

// Raises instead of returning null, so callers may read running->module without a check.
Activation* RequireRunningMacro() {
    Activation* running = CurrentActivation();
    if (!running) RaiseError(kRowNoRunningMacro);
    return running;
}

// A null name leaves the module unnamed. The name is set only once the text has compiled.
int RunPlainModule(const CountedText* source, const CountedText* name, void* context) {
    ComPtr<PlainModuleInterface> module(NewPlainModule(NestedCreationFlag(), CurrentProject()));
    module->SetContext(context);
    Compile(module.get(), source, 0);
    if (name) module->SetName(name, FALSE);
    return RunKeepingOptions(module.get());
}

// Detaches on every way out once attached.
struct Attached {
    ModuleObject* object;
    // If attach throws, the destructor does not run and nothing is detached. Copying is barred
    // because each copy would detach again.
    Attached(ModuleObject* o, Activation* running) : object(o) { o->operations->attach(o, running); }
    ~Attached() { object->operations->detach(object); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
};

}  // namespace

int RunModuleText(const CountedText* source, void* context) {
    return Entry([&] { return RunPlainModule(source, source, context); });
}

int RunModuleTextNoName(const wchar_t* text, void* context) {
    return Entry([&] {
        // The entry's own copy of the text, freed on every way out.
        ScopedCountedText source(CountedTextFromWide(text));
        return RunPlainModule(source.text, nullptr, context);
    });
}

int RunModuleTextNarrow(const char* text, void* context) {
    return Entry([&] {
        // The converted wide string dies at the end of this statement; compiling and naming use
        // the counted text.
        ScopedCountedText source(CountedTextFromWide(WideFromCp932Lossy(text).c_str()));
        return RunPlainModule(source.text, source.text, context);
    });
}

int EvaluateText(const wchar_t* text, void* context) {
    return Entry([&] {
        ComPtr<CodeObjectInterface> code(CreateCodeObject(NestedCreationFlag(), CurrentProject()));
        code->SetContext(context);
        ScopedCountedText source(CountedTextFromWide(text));
        Compile(code.get(), source.text, 2);
        return RunKeepingOptions(code.get());
    });
}

int EvaluateInActivation(const wchar_t* text, void* context) {
    return Entry([&] {
        Activation* running = RequireRunningMacro();
        ComPtr<CodeObjectInterface> code(CreateActivationCodeObject());
        ModuleObject* impl = code->GetImplementation();
        code->SetContext(context);
        // The running macro's module is set before compiling, while attaching waits until the text
        // has compiled, so a compile error leaves nothing to detach.
        impl->operations->setActivationModule(impl, static_cast<ModuleObject*>(running->module));
        ScopedCountedText source(CountedTextFromWide(text));
        Compile(code.get(), source.text, 2);
        // Declared after the code object, so it detaches before that reference is released.
        Attached attached(impl, running);
        return RunKeepingOptions(code.get());
    });
}

// The source stays the caller's: it is compiled and also names the module, and is not freed here.
int ExecuteInActivation(const CountedText* source) {
    return Entry([&] {
        Activation* running = RequireRunningMacro();
        ComPtr<PlainModuleInterface> module(NewActivationModule());
        ModuleObject* impl = module->GetImplementation();
        impl->operations->setActivationModule(impl, static_cast<ModuleObject*>(running->module));
        Compile(module.get(), source, 0);
        module->SetName(source, FALSE);
        Attached attached(impl, running);
        return RunKeepingOptions(module.get());
    });
}
