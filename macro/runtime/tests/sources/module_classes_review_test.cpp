// The module classes and code objects where a client's ordinary sequence of calls could reach
// freed or overwritten code: statements attached to a running macro (their procedures, names and
// variables in the running module), names set again, a recompiled module's special procedures,
// the declarations an extension module reads, bound calls replaced by the record cursor, and
// buffer-less image calls.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/exceptions.h"
#include "code_objects_support.h"
#include "../module_objects_support.h"
#include "compiler/compilation_driver.h"
#include "macro/code_objects.h"
#include "macro/execution_state.h"
#include "macro/executor.h"
#include "macro/item_cursors.h"
#include "macro/module_classes.h"
#include "macro/module_image.h"
#include "macro/symbol_tables.h"
#include "macro/variable_enumerators.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"

namespace {

// A name in the form the lookups take.
struct LookupText {
    explicit LookupText(const wchar_t* name) : normal(name), text(normal.text()) {}
    uint32_t hash() const { return normal.hash(); }
    NormalizedName normal;
    Text text;
};

// A running macro: an activation of OUTER in a compiled plain module, made current.
class AttachedStatements : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        ASSERT_TRUE(g_engineNamesBound);
        host_ = NewPlainModule(false, nullptr);
        Compile(host_, L"DECLARE VARIABLE A, B, C\nC = 7\nSUB OUTER\nEND SUB\n", 0);
        LookupText outer(L"OUTER");
        const ProcedureEntry* procedure = host()->operations->findProcedure(host(), outer.hash(), outer.text.text);
        ASSERT_NE(procedure, nullptr);
        activation_.procedure = static_cast<const ScopeHeaderRecord*>(procedure->procedure);
        activation_.module = host();
        saved_ = g_execution.currentActivation;
        g_execution.currentActivation = &activation_;
    }
    void TearDown() override {
        g_execution.currentActivation = saved_;
        host_->Release();
        ProjectTest::TearDown();
    }

    ModuleObject* host() { return host_->GetImplementation(); }
    // The running module's scope-table entry of that name, or null.
    const LabelEntry* HostEntry(const wchar_t* name) {
        LookupText key(name);
        const LabelTable* scopes = host()->operations->scopeTable(host());
        const int32_t slot = FindLabelSlot(scopes, key.hash(), key.text.text);
        for (uint32_t i = 0; slot >= 0 && i < scopes->count; ++i)
            if (scopes->entries[i].slot == static_cast<uint32_t>(slot)) return &scopes->entries[i];
        return nullptr;
    }
    bool HostFinds(const wchar_t* name) {
        const LabelEntry* entry = HostEntry(name);
        return entry && host()->operations->scopeTable(host())->slots[entry->slot];
    }

    PlainModuleInterface* host_ = nullptr;
    Activation activation_{};
    void* saved_ = nullptr;
};

// The statements' procedures join the running module only while they are attached: a new
// compilation of the attached object, or a second attach, must not leave the running module
// pointing at code that is gone or the activation's list headed by the wrong object.
TEST_F(AttachedStatements, ReplacingOrReattachingLeavesTheRunningModuleWhole) {
    struct Case {
        const char* what;
        bool recompile;  // else attach a second time
    };
    for (const Case& c : {Case{"recompiled while attached", true}, Case{"attached twice", false}}) {
        SCOPED_TRACE(c.what);
        PlainModuleInterface* snippet = NewActivationModule();
        ModuleObject* impl = snippet->GetImplementation();
        Compile(snippet, L"SUB INNER\nEND SUB\n", 0);
        impl->operations->attach(impl, nullptr);
        ASSERT_TRUE(HostFinds(L"INNER"));
        if (c.recompile) {
            Compile(snippet, L"SUB OTHER\nEND SUB\n", 0);
            EXPECT_FALSE(HostFinds(L"INNER")) << "the running module keeps no procedure of the first code";
            EXPECT_EQ(activation_.module, host()) << "the new code is not attached";
        } else {
            impl->operations->attach(impl, nullptr);
            EXPECT_TRUE(HostFinds(L"INNER"));
        }
        impl->operations->detach(impl);
        EXPECT_EQ(activation_.module, host()) << "the running module heads its list again";
        EXPECT_FALSE(HostFinds(L"INNER"));
        EXPECT_FALSE(HostFinds(L"OTHER"));
        EXPECT_EQ(snippet->Release(), 0u);
        EXPECT_EQ(activation_.module, host());
    }
}


// A procedure name the running module first meets through attached statements stays in its
// name table after they are gone; the text it shows must be the running module's own.
TEST_F(AttachedStatements, ALentProcedureNameOutlivesTheStatements) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PlainModuleInterface* snippet = NewActivationModule();
        ModuleObject* impl = snippet->GetImplementation();
        Compile(snippet, L"PUBLIC SUB NewProc\nEND SUB\n", 0);
        impl->operations->attach(impl, nullptr);
        impl->operations->detach(impl);
        EXPECT_EQ(snippet->Release(), 0u);
        const LabelEntry* entry = HostEntry(L"NEWPROC");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->name->written, nullptr);
        EXPECT_EQ(std::wstring(entry->name->written->units), L"NewProc");
    }
}


// The names and cells an enumerator lists, in its order; it is deleted.
std::vector<std::pair<std::wstring, ValueCell*>> Entries(VariableEnumerator* e) {
    std::vector<std::pair<std::wstring, ValueCell*>> seen;
    const CountedText* name;
    ValueCell* cell;
    for (int more = e->First(&name, &cell); more == 0; more = e->Next(&name, &cell)) seen.emplace_back(name->units, cell);
    EXPECT_EQ(e->Count(), seen.size());
    e->Delete();
    return seen;
}

// Attached statements and expressions use the running module's variable cells (their references
// carry its numbers): the module variables they list are the running module's too.
TEST_F(AttachedStatements, AttachedObjectsListTheRunningModulesVariables) {
    ModuleObject* module = host();
    const auto expected = Entries(module->operations->newVariableEnumerator(module));
    ASSERT_EQ(expected.size(), 3u);

    struct Case {
        const char* what;
        std::function<ModuleItemInterface*()> make;
        uint32_t mode;
    };
    const Case cases[] = {
        {"statements", [] { return NewActivationModule(); }, 0},
        {"expression", [] { return CreateActivationCodeObject(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleItemInterface* snippet = c.make();
        ModuleObject* impl = snippet->GetImplementation();
        impl->operations->setActivationModule(impl, module);
        Compile(snippet, c.mode ? L"C" : L"DECLARE VARIABLE C\nC = C + 1\n", c.mode);
        impl->operations->attach(impl, &activation_);
        EXPECT_EQ(Entries(impl->operations->newVariableEnumerator(impl)), expected);
        impl->operations->detach(impl);
        EXPECT_EQ(snippet->Release(), 0u);
    }
}


using ModuleCode = ProjectTest;

// An object-extension module's special procedures are part of its code: a new compilation
// that defines none of them leaves none, instead of the first compilation's freed scopes.
TEST_F(ModuleCode, SpecialProceduresGoWithTheCodeTheyAreIn) {
    ModuleItemInterface* m = NewObjectExtensionModule(nullptr, 0, nullptr);
    ModuleObject* impl = m->GetImplementation();
    Compile(m, L"FUNCTION GetProperty\nEND FUNCTION\n", 7);
    void** special = impl->operations->specialProcedures(impl);
    ASSERT_NE(special, nullptr);
    const LabelTable* scopes = impl->operations->scopeTable(impl);
    ASSERT_EQ(scopes->count, 1u);
    EXPECT_EQ(special[0], scopes->slots[scopes->entries[0].slot]);
    Compile(m, L"FUNCTION Other\nEND FUNCTION\n", 7);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(special[i], nullptr) << i;
    EXPECT_EQ(m->Release(), 0u);
}


// Setting the name a module or code object already holds changes only who owns it: the text
// is neither freed while it is still the name nor freed twice later.
TEST_F(ModuleCode, SettingTheSameNameAgainKeepsTheText) {
    const std::function<ModuleItemInterface*()> makers[] = {
        [] { return NewScriptModule(nullptr, false, nullptr); },
        [] { return NewPlainModule(false, nullptr); },
        [] { return CreateCodeObject(false, CurrentProject()); },
    };
    for (const auto& make : makers) {
        ModuleItemInterface* m = make();
        m->SetName(CountedTextFromWide(L"Mine"), TRUE);
        m->SetName(m->GetName(), TRUE);
        EXPECT_EQ(std::wstring(m->GetName()->units), L"Mine");
        // Handed back to the caller, the text is the caller's to free.
        const CountedText* mine = m->GetName();
        m->SetName(mine, FALSE);
        EXPECT_EQ(m->GetName(), mine);
        EXPECT_EQ(m->Release(), 0u);
        FreeCountedText(const_cast<CountedText*>(mine));
    }
}

// The image of a module that declares the public constant K = "ab".
ModuleImageBuffer ImageDeclaringK() {
    ModuleItemInterface* declaring = NewScriptModule(nullptr, false, nullptr);
    ProjectTest::Compile(declaring, L"DECLARE PUBLIC CONST K AS STRING = \"ab\"\n", 0);
    ModuleImageBuffer image;
    declaring->SaveImage(&image);
    EXPECT_EQ(declaring->Release(), 0u);
    return image;
}

// A module named "Declaring" in the project, and an object-extension module over it that
// reads its declarations; the project holds its parent, whose GETMACROCODE answers them.
struct ExtensionOfDeclaring {
    explicit ExtensionOfDeclaring(ReferenceList* project)
        : name(L"Declaring"),
          extended(NewScriptModule(name.text, false, project)),
          object(ModuleDispatchPart(extended)),
          extension(NewObjectExtensionModule(object, 0, project)) {}
    ~ExtensionOfDeclaring() {
        EXPECT_EQ(extension->Release(), 0u);
        object->Release();
        EXPECT_EQ(extended->Release(), 0u);
    }
    // The row the compile of the text raised, 0 for none.
    uint32_t compile(const wchar_t* text) {
        try {
            ProjectTest::Compile(extension, text, 0);
        } catch (CTvmException* e) {
            const uint32_t row = e->m_record.innerCode;
            ClearPendingError();
            return row;
        }
        return 0;
    }
    Text name;
    ModuleItemInterface* extended;
    EngineObjectInterface* object;
    ModuleItemInterface* extension;
};

// An object-extension module compiles with the declarations of the module it extends, also
// when that module has none of its own and its project fetches them from the parent's image;
// a parent that cannot answer fails the compilation and leaves every count as it was.
TEST_F(ModuleCode, AnExtensionReadsTheDeclarationsItsProjectFetches) {
    const ModuleImageBuffer image = ImageDeclaringK();
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the parent answers" : "the parent has no such member");
        NamedFakeObject parent;
        if (answers) parent.names[L"GETMACROCODE"] = 7;
        parent.members[7] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            SetBinaryValue(result, static_cast<uint32_t>(image.size()), image.data(), 1);
        };
        ReferenceList* project = new ReferenceList(&parent);
        {
            ExtensionOfDeclaring modules(project);
            // J's value needs K as a constant: the declarations were read.
            EXPECT_EQ(modules.compile(L"DECLARE CONST J AS STRING = K & \"c\"\n") != 0, !answers);
        }
        project->Release();
    }
}

// A script module without declarations of its own saves the block its project fetches, and
// asks for it again at each save (at both of the save's passes). The parent answers the same
// large image each time (4 MB that the reader does not look at follow it): the project keeps
// no copy per answer, so a module saved over and over does not grow the process.
TEST_F(ModuleCode, SavingAgainAndAgainKeepsNoCopyPerFetch) {
    ModuleImageBuffer answer = ImageDeclaringK();
    const size_t imageBytes = answer.size();
    answer.resize(imageBytes + (size_t{4} << 20), 0x5A);
    NamedFakeObject parent;
    parent.names[L"GETMACROCODE"] = 7;
    parent.members[7] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        SetBinaryValue(result, static_cast<uint32_t>(answer.size()), answer.data(), 1);
    };
    ReferenceList* project = new ReferenceList(&parent);
    {
        Text name(L"Declaring");
        ModuleItemInterface* module = NewScriptModule(name.text, false, project);
        ModuleImageBuffer first;
        module->SaveImage(&first);
        ASSERT_TRUE(first[21] & kImageHasDeclarations) << "the fetched block is saved";
        PROCESS_MEMORY_COUNTERS before{sizeof before}, after{sizeof after};
        GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        const int fetches = parent.calls;
        for (int i = 0; i < 16; ++i) {
            ModuleImageBuffer again;
            module->SaveImage(&again);
            EXPECT_EQ(again, first);
        }
        GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
        EXPECT_EQ(parent.calls - fetches, 32);
        EXPECT_LT(after.WorkingSetSize, before.WorkingSetSize + (size_t{16} << 20));
        EXPECT_EQ(module->Release(), 0u);
    }
    project->Release();
}

// A host may compile or load while it answers GETMACROCODE for a compilation that runs. One
// compilation runs at a time (the parse context and the emitter are the engine's own), and the
// module being compiled is half built: a second compilation is row 15, whichever module it is
// for, and so is a load into the module being compiled; the first goes on to its end.
TEST_F(ModuleCode, ACompileOrLoadAskedForWhileACompilationRunsIsRefused) {
    const ModuleImageBuffer image = ImageDeclaringK();
    enum Inner { kCompileAnother, kCompileSame, kLoadSame };
    for (const Inner what : {kCompileAnother, kCompileSame, kLoadSame}) {
        SCOPED_TRACE(what == kCompileAnother ? "another module compiled"
                     : what == kCompileSame  ? "the module being compiled compiled"
                                             : "an image loaded into the module being compiled");
        NamedFakeObject parent;
        parent.names[L"GETMACROCODE"] = 7;
        ReferenceList* project = new ReferenceList(&parent);
        {
            ExtensionOfDeclaring modules(project);
            uint32_t inner = 0;
            parent.members[7] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
                const bool another = what == kCompileAnother;
                ModuleItemInterface* other = another ? NewScriptModule(nullptr, false, project) : modules.extension;
                try {
                    if (what == kLoadSame)
                        other->LoadImage(&image);
                    else
                        Compile(other, L"DECLARE VARIABLE Q\nQ = 1 + 2\n", 0);
                } catch (CTvmException* e) {
                    inner = e->m_record.innerCode;
                    ClearPendingError();
                }
                if (another) other->Release();
                SetBinaryValue(result, static_cast<uint32_t>(image.size()), image.data(), 1);
            };
            EXPECT_EQ(modules.compile(L"DECLARE CONST J AS STRING = K & \"c\"\nDECLARE VARIABLE R\nR = J\n"), 0u);
            EXPECT_EQ(inner, static_cast<uint32_t>(kErrCannotRun));
            EXPECT_NE(modules.extension->CompiledCode(), nullptr);
        }
        project->Release();
    }
}

// An expression that stands for itself once the code-record cursor replaced a call with it.
struct Standing : CodeExtension {
    int released = 0;
    void STDMETHODCALLTYPE Release() override { ++released; }
    void STDMETHODCALLTYPE Evaluate(ValueCell* result) override {
        result->tag = kTagInt32;
        result->v.i32 = 5;
    }
};

HRESULT Call(IDispatch* d, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = -1;
    if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return DISP_E_UNKNOWNNAME;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

// A library module forgets the calls its code bound at each call into it. A bound call that
// the cursor has replaced since is a placeholder now: forgetting must leave its words alone.
TEST_F(ModuleCode, AReplacedBoundCallKeepsItsPlaceholder) {
    Text name(L"Lib");
    ModuleItemInterface* m = NewLibraryModule(name.text, false);
    Compile(m, L"DECLARE VARIABLE R\nPUBLIC SUB A\nR = TWICE(1)\nEND SUB\nPUBLIC SUB C\nEND SUB\n"
               L"FUNCTION TWICE(X)\nTWICE = X + X\nEND FUNCTION\n", 0);
    IDispatch* d = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    ASSERT_EQ(Call(d, L"A"), S_OK);  // binds the call of TWICE
    ModuleObject* impl = m->GetImplementation();
    ASSERT_EQ(impl->operations->variableCell(impl, 0)->v.i32, 2);

    ItemCursor* cursor = m->CreateCursor(0);
    uint8_t* call = nullptr;
    for (void* r = cursor->NextItem(); r && !call; r = cursor->NextItem())
        if (RecordKind(static_cast<uint8_t*>(r)) == kExCallName) call = static_cast<uint8_t*>(r);
    ASSERT_NE(call, nullptr);
    Standing standing;
    cursor->ReplaceItem(call, &standing);
    cursor->Delete();
    const ExtensionRecord placed = *reinterpret_cast<const ExtensionRecord*>(call);

    ASSERT_EQ(Call(d, L"C"), S_OK);  // forgets what the code bound
    const auto* now = reinterpret_cast<const ExtensionRecord*>(call);
    EXPECT_EQ(now->end, placed.end);
    EXPECT_EQ(now->extensionKind, placed.extensionKind);
    ASSERT_EQ(Call(d, L"A"), S_OK);
    EXPECT_EQ(impl->operations->variableCell(impl, 0)->v.i32, 5);
    d->Release();
    EXPECT_EQ(m->Release(), 0u);
    EXPECT_EQ(standing.released, 1);
}

using CodeObjectImages = ProjectTest;

// Code objects answer a buffer-less save with the image's length, as the module classes do, and
// refuse a buffer-less load as they refuse an empty image.
TEST_F(CodeObjectImages, BufferlessImageCallsAnswerTheLengthOrTheFormatError) {
    // The SCODE of the class library's OLE exception raised, S_OK for none.
    auto scode = [](const std::function<void()>& body) -> HRESULT {
        try {
            body();
        } catch (COleException* e) {
            const HRESULT sc = e->m_sc;
            e->Delete();
            return sc;
        }
        return S_OK;
    };
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    Compile(code, L"1 + 2", 2);
    ModuleImageBuffer image, records;
    const uint32_t imageSize = code->SaveImage(&image);
    const uint32_t recordSize = code->SaveCodeRecords(&records, 0, nullptr);
    ASSERT_GT(imageSize, 0u);
    ASSERT_GT(recordSize, 0u);
    EXPECT_EQ(code->SaveImage(nullptr), imageSize);
    EXPECT_EQ(code->SaveCodeRecords(nullptr, 0, nullptr), recordSize);

    const HRESULT kFormatError = static_cast<HRESULT>(0x800A0141);  // "ファイルのフォーマットが違います。"
    const ModuleImageBuffer empty;
    EXPECT_EQ(scode([&] { code->LoadImage(&empty); }), kFormatError);
    EXPECT_EQ(scode([&] { code->LoadCodeRecord(&empty); }), kFormatError);
    EXPECT_EQ(scode([&] { code->LoadImage(nullptr); }), kFormatError);
    EXPECT_EQ(scode([&] { code->LoadCodeRecord(nullptr); }), kFormatError);
    EXPECT_EQ(code->Release(), 0u);
}

}  // namespace
