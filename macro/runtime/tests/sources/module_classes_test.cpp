// The module classes as their clients see them: source texts compiled through the public
// interface, images loaded and saved through it, public procedures reached through IDispatch,
// and the reference counts and interfaces every class answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/execution_state.h"
#include "macro/item_cursors.h"
#include "macro/module_classes.h"
#include "macro/module_image.h"
#include "macro/reference_list.h"
#include "macro/runtime_options.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/name_hash.h"
#include "runtime_test_support.h"
#include "../module_objects_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns hexadecimal text into bytes, two digits each. Characters other than 0-9 and A-F are
// skipped, so blanks may stand anywhere, but lowercase letters are dropped as well. An odd digit
// at the end yields no byte.
Bytes Hex(const char* text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 when none is waiting. For "2C" it becomes 2, then C
    // completes the byte as 2 << 4 | 12 = 44, and it returns to -1.
    int high = -1;
    for (const char* p = text; *p; ++p) {
        int v = -1;
        if (*p >= '0' && *p <= '9') v = *p - '0';
        else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
        if (v < 0) continue;
        if (high < 0) high = v;
        else out.push_back(uint8_t(high << 4 | v)), high = -1;
    }
    return out;
}

// A main block holding STOP, with a one-line table and options (38-byte header).
const char* const kStopImage =
    "0000 54657373 6176656C 6D6F7261 6E00 03000000 26 01 2C000000 01000000 0C040C04 00030000"
    " 01700000 08000000 01000000 00000000"
    " 1C000000 00000000 01000000 05000000 1C000000 01000000 00000000";

// The same main block with no line table: a 30-byte header and one record.
const char* const kStopImageWithoutLines =
    "0000 54657373 6176656C 6D6F7261 6E00 03000000 1E 00 1C000000 01000000"
    " 1C000000 00000000 01000000 05000000 1C000000 01000000 00000000";

// Reads four bytes in the machine's order. They are copied because the offset need not be a
// multiple of four: the header has words at 22 and 26. The caller sees to it that at + 4 does not
// pass the end.
uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Whether the header announces a declaration block (0x7000, right after the line table).
bool HasDeclarationRecord(const Bytes& image) {
    return (image[21] & kImageHasDeclarations) != 0;
}

// The count of a text includes its terminating null, hence the minus one. A null pointer gives a
// visible "<null>", so a failed comparison prints something instead of crashing.
std::wstring Text(const CountedText* text) { return text ? std::wstring(text->units, text->count - 1) : L"<null>"; }

class ModuleClasses : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(g_engineNamesBound) << "the compiler binds the compile slot";
        // The option words belong to the process and not to a module, so they are kept here and
        // put back in TearDown; otherwise one test's settings would reach the next.
        options_ = GetOptionWords();
    }
    void TearDown() override {
        SetOptionWords(&options_);
        RuntimeTest::TearDown();
    }

    // Compiles through the public interface; answers the row raised (0 for none).
    uint32_t Compile(ModuleItemInterface* module, const wchar_t* text) {
        // The source stays the caller's whether the compilation succeeds or raises, so it is freed
        // after the try block, on both paths.
        CountedText* source = CountedTextFromWide(text);
        uint32_t row = 0;
        try {
            // A successful compilation may answer an object for the names, which comes with a
            // reference that has to be given back.
            if (IUnknown* names = module->Compile(source, 0)) names->Release();
        } catch (CTvmException* e) {
            row = e->m_record.innerCode;
            ClearPendingError();
        }
        FreeCountedText(source);
        return row;
    }
    Bytes Save(ModuleItemInterface* module) {
        ModuleImageBuffer buffer(3, 0xEE);  // a save resizes whatever the caller gives
        // The answered size must agree with the buffer's new length, which shows that the three
        // bytes put in before are neither kept nor added to.
        const uint32_t size = module->SaveImage(&buffer);
        EXPECT_EQ(size, buffer.size());
        return buffer;
    }
    // Loads; answers the row or SCODE of the error raised (0 for none).
    uint32_t Load(ModuleItemInterface* module, const Bytes& image) {
        // Two kinds of exception can arrive here, and each is disposed of in its own way: an
        // engine error through ClearPendingError, a class library OLE exception through its
        // Delete. Both end up in one number, so callers compare with a row or an SCODE as the case
        // needs.
        uint32_t code = 0;
        try {
            EXPECT_EQ(module->LoadImage(&image), 1);
        } catch (CTvmException* e) {
            code = e->m_record.innerCode;
            ClearPendingError();
        } catch (COleException* e) {
            code = static_cast<uint32_t>(e->m_sc);
            e->Delete();
        }
        return code;
    }

    RuntimeOptionWords options_{};
};

// Holds one item of each sort that the tests tell apart: a module variable with a text to free, a
// public constant for the declaration block, a public function that clients can reach, and a
// private one that they cannot. ADD2 has two parameters, so their numbers 0 and 1 can be checked.
const wchar_t kModuleText[] =
    L"DECLARE VARIABLE G\n"
    L"DECLARE PUBLIC CONST K AS STRING = \"ab\"\n"
    L"G = \"text held by the module\"\n"
    L"PUBLIC FUNCTION ADD2(FIRST, SECOND)\n"
    L"ADD2 = FIRST + SECOND\n"
    L"END FUNCTION\n"
    L"FUNCTION HIDDEN(A)\n"
    L"HIDDEN = A\n"
    L"END FUNCTION\n";

// ---- interfaces and reference counts ---------------------------------------------------------

struct ClassCase {
    const char* name;
    std::function<ModuleItemInterface*()> make;
    // The one interface among the five compared in the first test that this class must answer; it
    // has to refuse the other four.
    const IID* own;
    // Whether the class has a dispatch part, and so answers IDispatch and the engine's object
    // interface.
    bool dispatch;
};

// Holds functions that make modules, and not modules, so nothing is created until a test calls
// make, and that test then owns the reference it gets.
std::vector<ClassCase> Classes() {
    return {
        {"ScriptModule", [] { return NewScriptModule(nullptr, false, nullptr); }, &IID_ScriptModuleInterface, true},
        {"LibraryModule", [] {
             // The name is freed as soon as the module exists, so the module has to work from a
             // text of its own.
             CountedText* name = CountedTextFromWide(L"lib");
             ModuleItemInterface* m = NewLibraryModule(name, false);
             FreeCountedText(name);
             return m;
         }, &IID_ScriptModuleInterface, true},
        {"HostBoundModule", [] { return NewHostBoundModule(nullptr, nullptr, nullptr); }, &IID_ScriptModuleInterface, true},
        {"ObjectExtensionModule", [] { return NewObjectExtensionModule(nullptr, 0, nullptr); },
         &IID_ExtensionModuleInterface, false},
        {"ValueItem", [] { return NewValueItem(); }, &IID_ExtensionModuleInterface, false},
        {"PlainModule", [] { return NewPlainModule(false, nullptr); }, &IID_PlainModuleInterface, false},
        {"ActivationModule", [] { return NewActivationModule(); }, &IID_PlainModuleInterface, false},
    };
}

TEST_F(ModuleClasses, EachClassAnswersItsOwnInterfacesOnly) {
    const IID* all[] = {&IID_ScriptModuleInterface, &IID_PlainModuleInterface, &IID_ExtensionModuleInterface,
                        &IID_CodeObjectInterface, &IID_CodeScopeInterface};
    for (const ClassCase& c : Classes()) {
        ModuleItemInterface* m = c.make();
        for (const IID* iid : all) {
            // Starts as a pointer that is not null, so that the check for null after a refusal
            // proves that QueryInterface wrote it.
            void* out = reinterpret_cast<void*>(1);
            const HRESULT hr = m->QueryInterface(*iid, &out);
            if (iid == c.own) {
                EXPECT_EQ(hr, S_OK) << c.name;
                EXPECT_EQ(out, m) << c.name;
                static_cast<IUnknown*>(out)->Release();
            } else {
                EXPECT_EQ(hr, E_NOINTERFACE) << c.name;
                EXPECT_EQ(out, nullptr) << c.name;
            }
        }
        for (const IID* iid : {&IID_IUnknown, &IID_ModuleItemInterface}) {
            IUnknown* out = nullptr;
            ASSERT_EQ(m->QueryInterface(*iid, reinterpret_cast<void**>(&out)), S_OK) << c.name;
            // Asking for IUnknown or the common item interface has to lead to the very pointer the
            // maker gave, with no second identity for the same module.
            EXPECT_EQ(out, m) << c.name;
            out->Release();
        }
        for (const IID* iid : {&IID_IDispatch, &IID_EngineObjectInterface}) {
            // Starts as null, so that for the classes without a dispatch part the block below is
            // skipped and nothing is released.
            IUnknown* out = nullptr;
            EXPECT_EQ(m->QueryInterface(*iid, reinterpret_cast<void**>(&out)), c.dispatch ? S_OK : E_NOINTERFACE) << c.name;
            if (out) {
                // The dispatch part shares the module's count.
                EXPECT_EQ(out->Release(), 1u) << c.name;
            }
        }
        // The way from the public interface to the implementation and back has to end at the same
        // pointer.
        EXPECT_EQ(m->GetImplementation()->operations->publicInterface(m->GetImplementation()), m) << c.name;
        EXPECT_EQ(m->Release(), 0u) << c.name;
    }
}

// Checks both ends of the module's life: many references must neither delete it early nor keep it
// alive, and SELF must be held exactly as long as the module exists.
TEST_F(ModuleClasses, TheLastReleaseDeletesAndCountsDoNotWrap) {
    FakeEngineObject self;
    // The fake starts with the test's own reference, so 2 means that the module added one.
    ModuleItemInterface* m = NewHostBoundModule(nullptr, &self, nullptr);
    EXPECT_EQ(self.refs, 2u) << "the module keeps its SELF";
    // 65,536 references, as a script array of one module holds them: the count must not wrap.
    for (uint32_t i = 0; i < 65536; ++i) m->AddRef();
    // With the maker's reference the count stands at 65,537. The first Release answers 65,536 and
    // the last of the loop 1; a count of 16 bits would have reached zero on the way and deleted
    // the module.
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(m->Release(), 65536u - i) << i;
    EXPECT_EQ(self.refs, 2u) << "the module is still alive";
    EXPECT_EQ(m->GetImplementation()->operations->selfObject(m->GetImplementation()), &self);
    EXPECT_EQ(m->Release(), 0u);
    EXPECT_EQ(self.refs, 1u) << "the module is gone and released its SELF";
}

// ---- compiling -------------------------------------------------------------------------------

TEST_F(ModuleClasses, CompilingTwiceKeepsAnOwnedNameAndFreesTheFirstCompilation) {
    ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
    CountedText* name = CountedTextFromWide(L"Sample");
    m->SetName(name, TRUE);
    // Taken after the name is set, so the name's block is part of the base line and the later
    // differences come from compilations alone.
    const int32_t empty = RuntimeLiveBlockCount();
    ASSERT_EQ(Compile(m, kModuleText), 0u);
    const int32_t once = RuntimeLiveBlockCount();
    EXPECT_GT(once, empty);
    ASSERT_EQ(Compile(m, kModuleText), 0u);
    // An equal count after compiling the same text again means that as much was freed as was
    // allocated. Without the release of the first code, the count would rise with each
    // compilation.
    EXPECT_EQ(RuntimeLiveBlockCount(), once) << "the first code, variables and constants are freed";
    // The pointer is compared as well as the text: compiling must leave the owned name alone, and
    // not replace it with a copy.
    EXPECT_EQ(m->GetName(), name);
    EXPECT_EQ(Text(m->GetName()), L"Sample");
    ModuleObject* impl = m->GetImplementation();
    EXPECT_EQ(impl->operations->optionWord(impl) & kModuleOwnsName, 0u) << "option word answers the low 28 bits";
    EXPECT_NE(m->CompiledCode(), nullptr);
    // A text that does not compile leaves the module as it was.
    EXPECT_NE(Compile(m, L"PUBLIC FUNCTION (\n"), 0u);
    EXPECT_EQ(RuntimeLiveBlockCount(), once);
    EXPECT_EQ(Text(m->GetName()), L"Sample");
    EXPECT_EQ(m->Release(), 0u);  // frees the owned name with the rest (the fixture counts it)
}

TEST_F(ModuleClasses, ANameNotOwnedStaysTheCallers) {
    CountedText* name = CountedTextFromWide(L"Mine");
    ModuleItemInterface* m = NewPlainModule(false, nullptr);
    // FALSE leaves the text with the caller, so the module stores the pointer but does not free
    // it. The name must still be readable after the module's last Release, and the test frees it
    // itself.
    m->SetName(name, FALSE);
    EXPECT_EQ(m->GetName(), name);
    EXPECT_EQ(m->Release(), 0u);
    EXPECT_EQ(Text(name), L"Mine");
    FreeCountedText(name);
}

TEST_F(ModuleClasses, StructureTypesAndConstantsGoWithTheModule) {
    const wchar_t* text =
        L"DECLARE TYPE POINT\nX AS REAL\nY AS REAL\nEND TYPE\n"
        L"DECLARE VARIABLE P AS POINT\nDECLARE CONST L = {1, \"two\"}\nP.X = 3\n";
    // The first pass compiles and releases only; the second also takes the module through an
    // image. A block left behind by either way shows in the fixture's count of live blocks.
    for (int pass = 0; pass < 2; ++pass) {
        ModuleItemInterface* m = NewHostBoundModule(nullptr, nullptr, nullptr);
        ASSERT_EQ(Compile(m, text), 0u);
        ModuleObject* impl = m->GetImplementation();
        ASSERT_NE(impl->operations->structureTypes(impl), nullptr);
        EXPECT_EQ(impl->operations->structureTypes(impl)->count, 1u);
        ASSERT_NE(impl->operations->constants(impl), nullptr);
        EXPECT_EQ(impl->operations->constants(impl)->count, 1u);
        if (pass == 1) {
            // Through an image: the reader's structure types and constants are freed as well.
            const Bytes image = Save(m);
            // The loaded module has to build structure types of its own from the image. It is
            // released before the module it came from, and both must let go of their own tables.
            ModuleItemInterface* loaded = NewHostBoundModule(nullptr, nullptr, nullptr);
            EXPECT_EQ(Load(loaded, image), 0u);
            ModuleObject* li = loaded->GetImplementation();
            ASSERT_NE(li->operations->structureTypes(li), nullptr);
            EXPECT_EQ(li->operations->structureTypes(li)->count, 1u);
            EXPECT_EQ(loaded->Release(), 0u);
        }
        EXPECT_EQ(m->Release(), 0u);
    }
}

// A value item takes part in the common interface but has no code: a text that could not be
// compiled raises nothing, three bytes that are no image load with the usual answer 1, and a save
// reports a length of 0.
TEST_F(ModuleClasses, ValueItemCompilesLoadsAndSavesNothing) {
    ModuleItemInterface* item = NewValueItem();
    CountedText* source = CountedTextFromWide(L"this is not a macro (");
    EXPECT_EQ(item->Compile(source, 0), nullptr);
    FreeCountedText(source);
    const Bytes junk = {1, 2, 3};
    EXPECT_EQ(item->LoadImage(&junk), 1);
    ModuleImageBuffer buffer;
    EXPECT_EQ(item->SaveImage(&buffer), 0u);
    EXPECT_EQ(item->GetOwnerProject(), RootObjectTable());
    EXPECT_EQ(item->CompiledCode(), nullptr);
    EXPECT_EQ(item->Release(), 0u);
}

TEST_F(ModuleClasses, ALibraryModuleKeepsItsNameAsContext) {
    CountedText* name = CountedTextFromWide(L"MyLibrary");
    // The name is given as the context, and the second argument marks a system library, which is
    // what selects the placeholder SELF checked below.
    ModuleItemInterface* m = NewLibraryModule(name, true);
    FreeCountedText(name);
    EXPECT_EQ(Text(static_cast<const CountedText*>(m->GetContext())), L"MyLibrary");
    uint32_t row = 0;
    try {
        // The context of a library is its name and cannot be exchanged: setting it raises an
        // error, while clearing it is accepted and changes nothing.
        m->SetContext(nullptr);
    } catch (CTvmException* e) {
        row = e->m_record.innerCode;
        ClearPendingError();
    }
    EXPECT_EQ(row, kRowNotSupported);
    m->ClearContext();
    EXPECT_EQ(Text(static_cast<const CountedText*>(m->GetContext())), L"MyLibrary");
    ModuleObject* impl = m->GetImplementation();
    EXPECT_EQ(impl->operations->selfObject(impl), StaticStubObject(2)) << "a system library's SELF";
    // No project was given, so the current one is answered.
    EXPECT_EQ(m->GetOwnerProject(), CurrentProject());
    EXPECT_EQ(m->Release(), 0u);
}

// ---- images ----------------------------------------------------------------------------------

TEST_F(ModuleClasses, TheStopImageLoadsIntoAPlainModuleAndSavesWithSizeHints) {
    const Bytes image = Hex(kStopImage);
    // 38 bytes of header and 44 bytes of body make 82.
    ASSERT_EQ(image.size(), 82u);
    ModuleItemInterface* m = NewPlainModule(false, nullptr);
    ASSERT_EQ(Load(m, image), 0u);
    EXPECT_NE(m->CompiledCode(), nullptr);
    const Bytes saved = Save(m);
    // The save adds two words of size hints to the header, which grows from 38 to 46 bytes, and
    // the whole from 82 to 90.
    ASSERT_EQ(saved.size(), 90u);
    EXPECT_EQ(saved[20], 46) << "a header with size hints";
    EXPECT_EQ(saved[21], kImageHasOptions | kImageHasSizeHints);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 20, saved.begin()));
    EXPECT_TRUE(std::equal(image.begin() + 30, image.begin() + 38, saved.begin() + 30)) << "option bytes and word";
    // The hints stand at 38 and 42. Their values are not laid down here, only that they are not
    // both zero.
    EXPECT_NE(Get32(saved, 38) | Get32(saved, 42), 0u);
    // Behind the longer header the body must be the same, byte for byte: what started at 38 now
    // starts at 46.
    EXPECT_TRUE(std::equal(image.begin() + 38, image.end(), saved.begin() + 46));
    // The length word counts the body alone, so it stays 44 although the header has grown.
    EXPECT_EQ(Get32(saved, 22), 44u);
    EXPECT_EQ(Get32(saved, 26), 1u);
    EXPECT_EQ(m->Release(), 0u);
}

TEST_F(ModuleClasses, AClassWithALineTableRefusesAnImageWithoutOne) {
    const Bytes image = Hex(kStopImageWithoutLines);
    // A braced list needs elements of one type, hence the cast of the plain module's own interface
    // to the common one.
    for (ModuleItemInterface* m : {static_cast<ModuleItemInterface*>(NewPlainModule(false, nullptr)),
                                   NewScriptModule(nullptr, false, nullptr)}) {
        EXPECT_EQ(Load(m, image), static_cast<uint32_t>(kImageFormatError));
        EXPECT_EQ(m->CompiledCode(), nullptr) << "the failed load leaves the module empty";
        EXPECT_EQ(m->Release(), 0u);
    }
}

// Follows one compilation through repeated saves. The first image and the one saved after loading
// it may differ in the size hints only; from then on saving and loading must give identical bytes.
// A script module loaded from the same image then shows which part it leaves out.
TEST_F(ModuleClasses, ImagesSavedAgainAreStableAndOnlyHostBoundModulesKeepDeclarations) {
    ModuleItemInterface* source = NewHostBoundModule(nullptr, nullptr, nullptr);
    ASSERT_EQ(Compile(source, kModuleText), 0u);
    const Bytes s1 = Save(source);
    ASSERT_TRUE(HasDeclarationRecord(s1)) << "a compiled module holds its declaration block";
    ASSERT_EQ(s1[20], 46);

    ModuleItemInterface* bound = NewHostBoundModule(nullptr, nullptr, nullptr);
    ASSERT_EQ(Load(bound, s1), 0u);
    const Bytes s2 = Save(bound);
    ASSERT_EQ(s2.size(), s1.size());
    // Bytes 38 to 45 are the two size hints, which may differ between a compiled module and a
    // loaded one. The rest has to match.
    for (size_t i = 0; i < s1.size(); ++i)
        if (i < 38 || i >= 46) ASSERT_EQ(s2[i], s1[i]) << "byte " << i;
    ModuleItemInterface* again = NewHostBoundModule(nullptr, nullptr, nullptr);
    ASSERT_EQ(Load(again, s2), 0u);
    // This module and the one before it were both loaded from an image, so the hints have to agree
    // too and the whole image is compared.
    EXPECT_EQ(Save(again), s2);

    // A script module drops the block it loads; in the root table (no parent) it saves none.
    ModuleItemInterface* script = NewScriptModule(nullptr, false, RootObjectTable());
    ASSERT_EQ(Load(script, s1), 0u);
    const Bytes s4 = Save(script);
    EXPECT_FALSE(HasDeclarationRecord(s4));
    // The body starts at 46 with the line table: three words, the last of them the number of
    // entries, then the entries. The declaration block follows with two words, the second its
    // length. For one entry that length stands at 46 + 12 + 4 + 4 = 66, and the 8 adds the block's
    // own two words.
    const uint32_t blockBytes = 8 + Get32(s1, 46 + 12 + 4 * Get32(s1, 46 + 8) + 4);
    // The images differ by exactly the block, so the script module has lost nothing else.
    EXPECT_EQ(s4.size() + blockBytes, s1.size());

    for (ModuleItemInterface* m : {source, bound, again, script}) EXPECT_EQ(m->Release(), 0u);
}

// ---- the dispatch part -----------------------------------------------------------------------

TEST_F(ModuleClasses, NamesMapToPublicProceduresAndTheirParameters) {
    ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(m, kModuleText), 0u);
    IDispatch* d = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);

    struct NamesCase {
        std::vector<const wchar_t*> names;
        HRESULT hr;
        bool procedure;                 // the first id is a procedure's number
        std::vector<DISPID> parameters; // the later ids
    };
    // A name is matched without regard to case or to full-width letters. The first name has to be
    // a public procedure; the later ones are its parameters, numbered from 0, so "second", "First"
    // gives 1, 0. An unknown parameter fails the call but leaves the procedure's number in place,
    // while a private procedure or a variable gives -1 for each name asked.
    const NamesCase cases[] = {
        {{L"add2"}, S_OK, true, {}},
        {{L"ＡＤＤ２", L"second", L"First"}, S_OK, true, {1, 0}},
        {{L"ADD2", L"THIRD"}, DISP_E_UNKNOWNNAME, true, {-1}},
        {{L"HIDDEN", L"A"}, DISP_E_UNKNOWNNAME, false, {-1}},
        {{L"NOSUCH"}, DISP_E_UNKNOWNNAME, false, {}},
        {{L"G"}, DISP_E_UNKNOWNNAME, false, {}},
    };
    for (const NamesCase& c : cases) {
        // Filled with a number that is no expected answer, so an id that GetIDsOfNames did not
        // write is noticed.
        std::vector<DISPID> ids(c.names.size(), 1234);
        const HRESULT hr = d->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(c.names.data()),
                                            static_cast<UINT>(c.names.size()), 0, ids.data());
        const std::string where = testing::PrintToString(std::wstring(c.names[0]));
        EXPECT_EQ(hr, c.hr) << where;
        if (c.procedure) EXPECT_GE(ids[0], 0) << where;
        else for (DISPID id : ids) EXPECT_EQ(id, -1) << where;
        if (c.procedure)
            for (size_t i = 0; i < c.parameters.size(); ++i) EXPECT_EQ(ids[i + 1], c.parameters[i]) << where;
    }

    // The same pointer under its wider interface: no reference is added, and the one Release of d
    // below covers both.
    auto* engine = static_cast<EngineObjectInterface*>(d);
    const int32_t add2 = engine->FindMember(L"Add2");
    EXPECT_GE(add2, 0);
    EXPECT_EQ(engine->FindMember(L"hidden"), -1);
    // Asks whether a member number goes with a name, 0 for yes and -1 for no. HIDDEN exists in the
    // module, but add2 is not its number.
    EXPECT_EQ(engine->CheckMemberName(add2, L"ADD2"), 0);
    EXPECT_EQ(engine->CheckMemberName(add2, L"HIDDEN"), -1);
    int isMethod = 0;
    EXPECT_NE(engine->GetMemberSignature(add2, kCallMethod, &isMethod), nullptr);
    EXPECT_EQ(isMethod, 1);
    uint32_t row = 0;
    try {
        // A procedure can be called but not assigned to, so asking for its signature as the target
        // of a put raises an error instead of answering null.
        engine->GetMemberSignature(add2, kCallPut, &isMethod);
    } catch (CTvmException* e) {
        row = e->m_record.innerCode;
        ClearPendingError();
    }
    EXPECT_EQ(row, kRowNoSuchMethod);
    d->Release();
    EXPECT_EQ(m->Release(), 0u);
}

// ---- module operations ------------------------------------------------------------------------

// A name as compiled code refers to it: interned, normalised, hashed.
struct Name {
    // The record ends in its characters, so one block has to hold both: the record's size, two
    // bytes for each unit and two for the terminating null. For "count" the length is 5, the
    // stored count 6, and 12 bytes are copied.
    explicit Name(const wchar_t* text) {
        NormalizedName normal(text);
        bytes.resize(sizeof(NameRecord) + 2 * normal.length() + 2);
        record()->hash = normal.hash();
        record()->written = nullptr;
        record()->normalised.count = normal.length() + 1;
        std::memcpy(record()->normalised.units, normal.text(), 2 * (normal.length() + 1));
    }
    // Leads into the byte vector, so the record is good only while this Name lives. Entries and
    // lookups built on it must not outlast it.
    NameRecord* record() { return reinterpret_cast<NameRecord*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// Runs the body and answers the row of the engine error it raised, 0 when there was none. Row and
// message are read before ClearPendingError, and the message is copied, with an empty text for a
// null one. Other kinds of exception pass through.
uint32_t RowOf(const std::function<void()>& body, std::wstring* message = nullptr) {
    try {
        body();
    } catch (CTvmException* e) {
        const uint32_t row = e->m_record.innerCode;
        if (message) *message = e->m_record.message ? e->m_record.message : L"";
        ClearPendingError();
        return row;
    }
    return 0;
}

TEST_F(ModuleClasses, ExternalReferencesBindToModuleVariables) {
    ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(m, L"DECLARE VARIABLE FIRST, COUNT AS INTEGER\nCOUNT = 1\n"), 0u);
    ModuleObject* impl = m->GetImplementation();
    const VariableTable* variables = impl->operations->variableTable(impl);
    const VariableEntry* count = nullptr;
    // The table is searched by normalised name, so the test does not depend on the numbers the
    // compiler gave the two variables.
    for (uint32_t i = 0; i < variables->count; ++i)
        if (std::wstring(variables->entries[i]->name->normalised.units) == L"COUNT") count = variables->entries[i];
    ASSERT_NE(count, nullptr);
    ASSERT_NE(count->spec, nullptr);

    Name countName(L"count"), missing(L"NOSUCH");
    // A declared type that differs from INTEGER, for the refusal further down.
    TypeSpec text{};
    text.code = kTypeString;
    // An entry without type takes the variable's number and type, keeping its own top bit.
    DeclaredEntry untyped{countName.record(), 0x80000000u | 77, nullptr, nullptr};
    EXPECT_EQ(RowOf([&] { impl->operations->bindExternalReferences(impl, &untyped); }), 0u);
    // The 77 is only a number to be replaced. The low part becomes the variable's number, and the
    // top bit set in the entry survives.
    EXPECT_EQ(untyped.number, 0x80000000u | (count->number & kNumberMask));
    EXPECT_EQ(untyped.spec, count->spec);
    // A declared type must be the variable's.
    DeclaredEntry same{countName.record(), 0, count->spec, nullptr};
    EXPECT_EQ(RowOf([&] { impl->operations->bindExternalReferences(impl, &same); }), 0u);
    DeclaredEntry differs{countName.record(), 0, &text, nullptr};
    EXPECT_EQ(RowOf([&] { impl->operations->bindExternalReferences(impl, &differs); }), kRowDeclaredTypeDiffers);
    // A missing name names itself in the message; the list is walked to its end.
    DeclaredEntry absent{missing.record(), 0, nullptr, nullptr};
    // The first entry can be bound and the second cannot, so the error shows that the walk did not
    // stop at the first success.
    DeclaredEntry list{countName.record(), 0, nullptr, &absent};
    std::wstring message;
    EXPECT_EQ(RowOf([&] { impl->operations->bindExternalReferences(impl, &list); }, &message), kRowExternalNotFound);
    EXPECT_NE(message.find(L"NOSUCH"), std::wstring::npos) << testing::PrintToString(message);
    EXPECT_EQ(m->Release(), 0u);
}

// A module made without a project belongs to the current one and passes the check; a module of any
// other project raises the error. The second project is released last, after the module that
// belongs to it.
TEST_F(ModuleClasses, CodeOfAnotherProjectMayNotRunTheModule) {
    ReferenceList* other = new ReferenceList(nullptr);
    ModuleItemInterface* mine = NewPlainModule(false, nullptr);
    ModuleItemInterface* theirs = NewPlainModule(false, other);
    EXPECT_EQ(mine->GetOwnerProject(), CurrentProject());
    EXPECT_EQ(theirs->GetOwnerProject(), other);
    ModuleObject* a = mine->GetImplementation();
    ModuleObject* b = theirs->GetImplementation();
    EXPECT_EQ(RowOf([&] { a->operations->checkProject(a); }), 0u);
    EXPECT_EQ(RowOf([&] { b->operations->checkProject(b); }), kRowOtherProject);
    EXPECT_EQ(theirs->Release(), 0u);
    EXPECT_EQ(mine->Release(), 0u);
    other->Release();
}

TEST_F(ModuleClasses, OptionsKeepTheirTopBitsAndTheCreationDefaults) {
    ModuleItemInterface* m = NewPlainModule(true, nullptr);
    ModuleObject* impl = m->GetImplementation();
    const ModuleOperations* ops = impl->operations;
    EXPECT_EQ(ops->optionWord(impl) & 0x300u, 0x300u) << "bits 8 and 9 are set on creation";
    EXPECT_EQ(ops->selfObject(impl), StaticStubObject(2)) << "the creation flag selects the second placeholder";
    const uint8_t* bytes = ops->options(impl, nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x0C, 0x04, 0x0C, 0x04}));
    // Every option bit is set on purpose, so that each bit the module does not accept from outside
    // shows as missing in what is read back.
    const RuntimeOptionWords store{0xFFFFFFFFu, 0x01020304u};
    ops->options(impl, &store);
    EXPECT_EQ(ops->optionWord(impl), 0x0FFFFFFFu);
    RuntimeOptionWords loaded{};
    ops->loadOptions(impl, &loaded);
    // All four top bits were handed in, yet only the flag set at creation comes back: storing
    // options takes the low 28 bits and leaves the rest of the word alone.
    EXPECT_EQ(loaded.options & 0xF0000000u, kModuleSelfFlag) << "the top bits stay the module's, bit 28 is not loaded";
    EXPECT_EQ(loaded.units, 0x01020304u);
    // A compilation resets the options to the creation state, keeping bit 30.
    ASSERT_EQ(Compile(m, L"STOP\n"), 0u);
    ASSERT_EQ(Compile(m, L"STOP\n"), 0u);
    ops->loadOptions(impl, &loaded);
    // The flag has to survive compilation because the choice of the placeholder SELF hangs on it,
    // as the next line checks.
    EXPECT_EQ(loaded.options & kModuleSelfFlag, kModuleSelfFlag);
    EXPECT_EQ(ops->selfObject(impl), StaticStubObject(2));
    EXPECT_EQ(m->Release(), 0u);
}

// Attaching works in both directions: the running module finds the snippet's procedures, and the
// snippet finds the running module's procedures and uses its variable table. Detaching has to undo
// all of it, which is why each lookup is made before, during and after.
TEST_F(ModuleClasses, AnActivationModuleRunsInsideTheRunningMacro) {
    ModuleItemInterface* running = NewPlainModule(false, nullptr);
    ASSERT_EQ(Compile(running, L"DECLARE VARIABLE R\nSUB OUTER\nEND SUB\nR = 1\n"), 0u);
    ModuleObject* host = running->GetImplementation();
    ModuleItemInterface* snippet = NewActivationModule();
    ModuleObject* impl = snippet->GetImplementation();
    const ModuleOperations* ops = impl->operations;
    ASSERT_EQ(Compile(snippet, L"SUB INNER\nEND SUB\n"), 0u);

    // The current activation is global state. It is kept here and put back at the end, since the
    // one made below is a local of this test.
    void* const saved = g_execution.currentActivation;
    g_execution.currentActivation = nullptr;
    EXPECT_EQ(RowOf([&] { ops->attach(impl, nullptr); }), kRowNoRunningMacro);

    Activation activation{};
    // Only the module is filled in. Attaching then puts the snippet in this field, and detaching
    // has to bring the host back.
    activation.module = host;
    g_execution.currentActivation = &activation;
    Name outer(L"OUTER"), inner(L"INNER");
    auto finds = [](ModuleObject* module, Name& name) {
        return module->operations->findProcedure(module, name.record()->hash, &name.record()->normalised) != nullptr;
    };
    EXPECT_FALSE(finds(host, inner));
    ASSERT_EQ(RowOf([&] { ops->attach(impl, nullptr); }), 0u);
    EXPECT_EQ(activation.module, impl) << "the attached module heads the activation's module list";
    EXPECT_TRUE(finds(host, inner)) << "its procedures join the running module's";
    EXPECT_TRUE(finds(impl, outer)) << "lookups it cannot answer go to the running module";
    EXPECT_EQ(ops->variableTable(impl), host->operations->variableTable(host));
    // The snippet was made without a project and answers the running module's while it is
    // attached.
    EXPECT_EQ(snippet->GetOwnerProject(), running->GetOwnerProject());
    ops->detach(impl);
    EXPECT_EQ(activation.module, host);
    EXPECT_FALSE(finds(host, inner));
    EXPECT_FALSE(finds(impl, outer));
    g_execution.currentActivation = saved;

    EXPECT_EQ(snippet->Release(), 0u);
    EXPECT_EQ(running->Release(), 0u);
}

// ---- running procedures ----------------------------------------------------------------------

HRESULT InvokeByName(IDispatch* d, const wchar_t* name, VARIANT* result = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = -1;
    // Initialised before the lookup, so the caller may clear the result even when the name is not
    // found and nothing is invoked.
    if (result) VariantInit(result);
    const HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXCEPINFO info{};
    const HRESULT answer = d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, result, &info, nullptr);
    // Whoever passes the exception record frees its texts. After a call that succeeded they are
    // null, which SysFreeString accepts.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return answer;
}

// A SELF object whose PROBE member notes the project current while it runs.
class Probe : public NamedFakeObject {
public:
    Probe() {
        names[L"PROBE"] = 1;
        // The current project is noted at the moment of the call, because it is switched back
        // before the test can look.
        members[1] = [this](ArgumentFrame*, ValueCell*, uint32_t, void*) { seen = CurrentProject(); };
    }
    ReferenceList* seen = nullptr;
};

TEST_F(ModuleClasses, AModuleOfAnotherProjectRunsInItsOwnProject) {
    Probe self;
    ReferenceList* other = new ReferenceList(nullptr);
    ReferenceList* const caller = CurrentProject();
    // The project current here is not the one given, so the call has to switch to the module's own
    // and back again.
    ModuleItemInterface* m = NewHostBoundModule(nullptr, &self, other);
    ASSERT_EQ(Compile(m, L"PUBLIC SUB RUNIT\nSELF.PROBE\nEND SUB\n"), 0u);
    IDispatch* d = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    EXPECT_EQ(InvokeByName(d, L"RUNIT"), S_OK);
    EXPECT_EQ(self.seen, other) << "the module's owner is current while it runs";
    EXPECT_EQ(CurrentProject(), caller) << "and the caller's again afterwards";
    d->Release();
    EXPECT_EQ(m->Release(), 0u);
    other->Release();
}

// A SELF object whose M member runs the test's code while the procedure that called it runs,
// then answers "m".
class CallingBack : public NamedFakeObject {
public:
    // during has to be set before M is called, since calling an empty std::function throws.
    CallingBack() {
        names[L"M"] = 1;
        members[1] = [this](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            during();
            SetOwnedString(result, L"m");
        };
    }
    std::function<void()> during;
};

// Runs the module's RUNIT; the answer is its text, or the HRESULT's digits when it failed.
std::wstring RunIt(ModuleItemInterface* m) {
    // The answers cannot be confused: the function's text, the decimal digits of the HRESULT taken
    // as unsigned, or a fixed phrase for a result that is no string. Callers compare a failure
    // with std::to_wstring of the same unsigned value.
    IDispatch* d = nullptr;
    if (m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)) != S_OK) return L"no dispatch";
    VARIANT result;
    // InvokeByName initialises the result first, so it is valid for VariantClear below on each
    // path.
    const HRESULT hr = InvokeByName(d, L"RUNIT", &result);
    d->Release();
    std::wstring answer = FAILED(hr) ? std::to_wstring(static_cast<uint32_t>(hr))
                          : result.vt == VT_BSTR ? std::wstring(result.bstrVal) : L"not a text";
    VariantClear(&result);
    return answer;
}

// A member that a running procedure calls cannot compile or load that procedure's module again:
// the procedure still runs the code that the module would free. Row 15, and the procedure goes
// on in its own code; once it has returned, the module compiles and loads again.
TEST_F(ModuleClasses, AModuleIsNotCompiledOrLoadedAgainWhileItsProcedureRuns) {
    const wchar_t* text =
        L"PUBLIC FUNCTION RUNIT\n"
        L"DECLARE VARIABLE X\n"
        L"X = \"before\" & SELF.M() & \"after\"\n"
        L"RUNIT = X\n"
        L"END FUNCTION\n";
    // Its procedure has another name and other variables than the text that is running, so a
    // replacement that slipped through would change what the rest of the procedure runs on.
    const wchar_t* other = L"PUBLIC FUNCTION OTHER(A)\nDECLARE VARIABLE B, C\nOTHER = A & \"other\"\nEND FUNCTION\n";
    // The image is made beforehand by a separate module, so that inside the member only the load
    // itself can fail.
    ModuleItemInterface* source = NewHostBoundModule(nullptr, nullptr, nullptr);
    ASSERT_EQ(Compile(source, other), 0u);
    const Bytes image = Save(source);
    EXPECT_EQ(source->Release(), 0u);

    for (const bool load : {false, true}) {
        CallingBack self;
        ModuleItemInterface* m = NewHostBoundModule(nullptr, &self, nullptr);
        ASSERT_EQ(Compile(m, text), 0u);
        uint32_t during = 0;
        // The same closure is used twice: from the member while RUNIT runs, where it is refused,
        // and directly after the run, where it has to succeed. Only the running procedure differs
        // between the two.
        self.during = [&] { during = load ? Load(m, image) : Compile(m, other); };
        // The text is put together around the call, so "after" can be joined only if the
        // procedure's code and its constants are still there when M returns.
        EXPECT_EQ(RunIt(m), L"beforemafter") << load;
        EXPECT_EQ(during, kRowNotSupported) << load;
        // The module kept its procedure; after the run the same compile or load goes through.
        ModuleObject* impl = m->GetImplementation();
        const auto has = [impl](const wchar_t* name) {
            const OwnedText text(name);
            return impl->operations->findProcedure(impl, NameHash(name), text) != nullptr;
        };
        EXPECT_TRUE(has(L"RUNIT")) << load;
        // Called directly, with no procedure of the module running any more.
        self.during();
        EXPECT_EQ(during, 0u) << load;
        EXPECT_TRUE(has(L"OTHER")) << load;
        EXPECT_EQ(m->Release(), 0u);
    }
}

// The host lets go of the last reference to a project while a procedure runs for it (a member
// that the procedure calls closes the document). The project lives on until the call is over,
// and the current project is then a live one: the caller's, or the root table when that went.
TEST_F(ModuleClasses, AProjectLetGoWhileItsProcedureRunsLastsUntilTheCallEnds) {
    struct Case {
        const char* what;
        bool dropCaller;    // else the module's own project
        bool ownerCurrent;  // the module's project is current when the call comes
    } cases[] = {
        {"the module's project, another current", false, false},
        {"the caller's project", true, false},
        {"the module's project, itself current", false, true},
    };
    ReferenceList* before = CurrentProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A project keeps its parent object while it lives.
        FakeEngineObject callerParent, ownerParent;
        ReferenceList* caller = new ReferenceList(&callerParent);
        ReferenceList* owner = new ReferenceList(&ownerParent);
        // Decides who is current when the call comes: the caller's project, so that the call
        // switches projects, or the module's own, so that it does not.
        SetCurrentProject(c.ownerCurrent ? owner : caller);
        CallingBack self;
        ModuleItemInterface* m = NewHostBoundModule(nullptr, &self, owner);
        ASSERT_EQ(Compile(m, L"PUBLIC FUNCTION RUNIT\nRUNIT = \"a\" & SELF.M() & \"b\"\nEND FUNCTION\n"), 0u);
        // The parent's count shows whether the project that is let go still lives: 2 while the
        // project holds its parent, 1 once it is gone. The project itself could not be asked after
        // its last Release.
        FakeEngineObject& dropped = c.dropCaller ? callerParent : ownerParent;
        ReferenceList* kept = c.dropCaller ? owner : caller;
        ULONG refsDuring = 0;
        self.during = [&] {
            (c.dropCaller ? caller : owner)->Release();
            refsDuring = dropped.refs;
        };
        EXPECT_EQ(RunIt(m), L"amb");
        EXPECT_EQ(refsDuring, 2u) << "the project still held its parent inside the call";
        EXPECT_EQ(dropped.refs, 1u) << "and went when the call was over";
        // When the dropped project is not the current one, the caller's stays current. When the
        // caller's project was dropped, or the module's own was the current one, the call cannot
        // return to it and the root table takes its place.
        EXPECT_EQ(CurrentProject(), c.dropCaller || c.ownerCurrent ? RootObjectTable() : caller);
        EXPECT_EQ(m->Release(), 0u);
        // The earlier project is made current before the kept one is released, since the kept one
        // may be current at this point.
        SetCurrentProject(before);
        kept->Release();
    }
}

// A foreign object (IDispatch alone) whose `released` runs once, when only the test's own
// reference is left; any member, a put of its default value too, takes what it is given.
class LetGo final : public FakeEngineObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Refusing the engine's interface makes the module treat this object as a foreign one and
        // reach it through IDispatch alone.
        if (IsEqualIID(iid, IID_EngineObjectInterface)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return FakeEngineObject::QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = FakeEngineObject::Release();
        if (left == 1 && released) {
            // The callback is taken out of the member before it runs. It may lead to further
            // references being taken and given back, and a count that falls to 1 again must not
            // start it a second time. The member is set to null explicitly because a moved-from
            // function is in no defined state.
            const std::function<void()> once = std::move(released);
            released = nullptr;
            once();
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        // Each name is accepted and gets the same number, so the object stands in for one with any
        // member.
        ids[0] = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (result) VariantInit(result);
        return S_OK;
    }
    std::function<void()> released;
};

// A compile or load of a module lets go of the values its variables held. The release of one
// may run host code, and that code may call the module, half built then: the call is refused
// with row 15, the value is released once, and the module runs its new code afterwards.
TEST_F(ModuleClasses, AModuleIsNotRunWhileItIsCompiledOrLoaded) {
    // KEEP stores an object in the module variable O, and the module's next compilation or load
    // has to give it up. RUNIT is what the released object calls; it assigns O itself, so running
    // it on a half-built module would touch the very variable being freed.
    const wchar_t* text =
        L"DECLARE VARIABLE O\n"
        L"PUBLIC SUB KEEP(X)\nO = X\nEND SUB\n"
        L"PUBLIC FUNCTION RUNIT\nO = 0\nRUNIT = \"r\"\nEND FUNCTION\n";
    ModuleItemInterface* source = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(source, text), 0u);
    const Bytes image = Save(source);
    EXPECT_EQ(source->Release(), 0u);

    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "loaded" : "compiled");
        ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
        ASSERT_EQ(Compile(m, text), 0u);
        IDispatch* d = nullptr;
        ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
        LetGo object;
        LPOLESTR keep[] = {const_cast<LPOLESTR>(L"KEEP")};
        DISPID id = -1;
        ASSERT_EQ(d->GetIDsOfNames(IID_NULL, keep, 1, 0, &id), S_OK);
        VARIANT argument;
        argument.vt = VT_DISPATCH;
        // No reference is added for the argument, and the test does not clear it. Whatever is held
        // after the call was taken by the module for O.
        argument.pdispVal = &object;
        DISPPARAMS one = {&argument, nullptr, 1, 0};
        ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
        ASSERT_GT(object.refs, 1u) << "O holds the object";

        std::wstring during = L"not run";
        // Set only after KEEP has returned, so that references given back during that call do not
        // start it.
        object.released = [&] { during = RunIt(m); };
        EXPECT_EQ(load ? Load(m, image) : Compile(m, text), 0u);
        // The call back really happened and was refused; the starting text "not run" would still
        // be here if O's value had not been released.
        EXPECT_EQ(during, std::to_wstring(static_cast<uint32_t>(DISP_E_EXCEPTION)));
        EXPECT_EQ(object.refs, 1u);
        // The refused call has left nothing behind: RUNIT now runs in the new code.
        EXPECT_EQ(RunIt(m), L"r");
        d->Release();
        EXPECT_EQ(m->Release(), 0u);
    }
}

// A call by name that found another module's procedure through the project's table binds to
// the procedure's member number there. Compiled or loaded again, that module numbers its
// procedures anew: the call follows the name, and is an error once no procedure has it.
TEST_F(ModuleClasses, ACallBoundIntoAnotherModuleFollowsItsNameWhenThatModuleIsMadeAgain) {
    // The first two texts hold the same procedures in opposite order, so that their numbers change
    // places. A call that kept its old number would then answer "bar" instead of "foo". In the
    // third text FOO is missing, but two procedures remain, so an old number would still find
    // something to call.
    const wchar_t* fooFirst = L"PUBLIC FUNCTION FOO\nFOO = \"foo\"\nEND FUNCTION\nPUBLIC FUNCTION BAR\nBAR = \"bar\"\nEND FUNCTION\n";
    const wchar_t* barFirst = L"PUBLIC FUNCTION BAR\nBAR = \"bar\"\nEND FUNCTION\nPUBLIC FUNCTION FOO\nFOO = \"foo\"\nEND FUNCTION\n";
    const wchar_t* noFoo = L"PUBLIC FUNCTION BAR\nBAR = \"bar\"\nEND FUNCTION\nPUBLIC FUNCTION BAZ\nBAZ = \"baz\"\nEND FUNCTION\n";
    ModuleItemInterface* source = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(source, barFirst), 0u);
    const Bytes barFirstImage = Save(source);
    EXPECT_EQ(source->Release(), 0u);

    ReferenceList* const before = CurrentProject();
    ReferenceList* project = new ReferenceList(nullptr);
    SetCurrentProject(project);
    ModuleItemInterface* callee = NewScriptModule(nullptr, false, project);
    ASSERT_EQ(Compile(callee, fooFirst), 0u);
    const OwnedText name(L"B");
    // ModuleDispatchPart answers a reference of the caller's own, given back at the end after the
    // item has left the project.
    EngineObjectInterface* item = ModuleDispatchPart(callee);
    project->AddItem(name, item);
    ModuleItemInterface* caller = NewScriptModule(nullptr, false, project);
    ASSERT_EQ(Compile(caller, L"PUBLIC FUNCTION RUNIT\nRUNIT = FOO()\nEND FUNCTION\n"), 0u);
    // This first run binds the call; the runs below use the same compiled caller throughout, while
    // only the callee changes.
    EXPECT_EQ(RunIt(caller), L"foo");

    EXPECT_EQ(Compile(callee, barFirst), 0u);
    EXPECT_EQ(RunIt(caller), L"foo") << "compiled with BAR first";
    EXPECT_EQ(Compile(callee, fooFirst), 0u);
    EXPECT_EQ(RunIt(caller), L"foo");
    EXPECT_EQ(Load(callee, barFirstImage), 0u);
    EXPECT_EQ(RunIt(caller), L"foo") << "loaded with BAR first";
    EXPECT_EQ(Compile(callee, noFoo), 0u);
    // The binding must not fall back to whichever procedure took FOO's number: the caller gets an
    // error.
    EXPECT_EQ(RunIt(caller), std::to_wstring(static_cast<uint32_t>(DISP_E_EXCEPTION))) << "no FOO";

    EXPECT_EQ(caller->Release(), 0u);
    // The table's entry goes before the module behind it, so the project is not left with an item
    // whose module is gone.
    EXPECT_TRUE(project->RemoveItem(item));
    item->Release();
    EXPECT_EQ(callee->Release(), 0u);
    SetCurrentProject(before);
    project->Release();
}

TEST_F(ModuleClasses, ALibraryModuleRunsForTheProjectThatCallsIt) {
    CountedText* name = CountedTextFromWide(L"Lib");
    ModuleItemInterface* m = NewLibraryModule(name, false);
    FreeCountedText(name);
    ASSERT_EQ(Compile(m, L"PUBLIC SUB NOTHINGMUCH\nEND SUB\n"), 0u);
    ReferenceList* const before = CurrentProject();
    ReferenceList* other = new ReferenceList(nullptr);
    other->MakeCurrent();
    IDispatch* d = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    EXPECT_EQ(InvokeByName(d, L"NOTHINGMUCH"), S_OK);
    // A library is made without a project of its own and takes on the one that was current when it
    // was called. That project stays current after the call, as there was none to switch back to.
    EXPECT_EQ(m->GetOwnerProject(), other);
    EXPECT_EQ(CurrentProject(), other);
    before->MakeCurrent();
    d->Release();
    EXPECT_EQ(m->Release(), 0u);
    other->Release();
}

// A client may keep a module after its project is gone: the module then belongs to no project.
// A library loaded from an image has no declaration block, so saving it asks its owner for one.
TEST_F(ModuleClasses, AModuleThatOutlivesItsProjectBelongsToNone) {
    ModuleItemInterface* source = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(source, L"PUBLIC SUB NOTHINGMUCH\nEND SUB\n"), 0u);
    const Bytes image = Save(source);
    EXPECT_EQ(source->Release(), 0u);

    CountedText* name = CountedTextFromWide(L"Lib");
    ModuleItemInterface* library = NewLibraryModule(name, false);
    FreeCountedText(name);
    ASSERT_EQ(Load(library, image), 0u);
    ReferenceList* const caller = CurrentProject();
    ReferenceList* gone = new ReferenceList(nullptr);
    ModuleItemInterface* script = NewScriptModule(nullptr, false, gone);
    ASSERT_EQ(Compile(script, L"PUBLIC SUB RUNIT\nEND SUB\n"), 0u);
    gone->MakeCurrent();
    IDispatch* d = nullptr;
    ASSERT_EQ(library->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    // This call ties the library to the project that is about to go; the script module was tied to
    // it when it was made.
    EXPECT_EQ(InvokeByName(d, L"NOTHINGMUCH"), S_OK);
    d->Release();
    // The caller's project is made current before the last reference to the other goes, so that
    // the current project is a live one.
    caller->MakeCurrent();
    gone->Release();

    // The modules hold no reference that would keep the project alive, so they have to answer null
    // here and not the old pointer.
    EXPECT_EQ(library->GetOwnerProject(), nullptr);
    EXPECT_FALSE(HasDeclarationRecord(Save(library)));
    EXPECT_EQ(script->GetOwnerProject(), nullptr);
    ASSERT_EQ(script->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    EXPECT_EQ(InvokeByName(d, L"RUNIT"), S_OK) << "it runs in the caller's project";
    EXPECT_EQ(CurrentProject(), caller);
    d->Release();
    EXPECT_EQ(script->Release(), 0u);
    EXPECT_EQ(library->Release(), 0u);
}

// The placeholder that stands for a script or plain module's SELF has no members: code that
// uses it as an object is refused instead of calling into it.
TEST_F(ModuleClasses, ThePlaceholderSelfIsNoObjectForCode) {
    // SELF is used once for a value and once as a statement, since the two reach the object
    // through different code.
    const wchar_t* texts[] = {L"DECLARE VARIABLE R\nR = SELF.FOO\n", L"SELF.FOO\n"};
    for (const wchar_t* text : texts) {
        ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
        // The texts compile without complaint; the refusal comes when the member is reached at run
        // time.
        ASSERT_EQ(Compile(m, text), 0u) << testing::PrintToString(std::wstring(text));
        auto* core = static_cast<ModuleCore*>(m->GetImplementation());
        EXPECT_EQ(RowOf([&] { RunMainBlock(static_cast<const MainBlockRecord*>(core->compiledCode), core); }), 24u)
            << testing::PrintToString(std::wstring(text));
        EXPECT_EQ(m->Release(), 0u);
    }
}

TEST_F(ModuleClasses, CursorsWalkTheModulesCodeBlocks) {
    ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(m, L"SUB A\nEND SUB\nSUB B\nEND SUB\nSTOP\n"), 0u);
    ModuleObject* impl = m->GetImplementation();
    // Counts what NextItem answers and deletes the cursor, so each cursor can be passed in only
    // once.
    auto count = [](ItemCursor* cursor) {
        uint32_t n = 0;
        for (void* item = cursor->NextItem(); item; item = cursor->NextItem()) ++n;
        cursor->Delete();
        return n;
    };
    EXPECT_EQ(count(m->CreateCursor(kItemCursorKind)), 3u) << "two procedures and the main block";
    EXPECT_EQ(count(impl->operations->newBlockEnumerator(impl)), 3u);
    ItemCursor* records = m->CreateCursor(0);
    // A and B have empty bodies and add no records of their own, although the cursor walks their
    // blocks too.
    EXPECT_EQ(count(records), 1u) << "the code-record cursor steps over the records: STOP is the only one";
    EXPECT_EQ(m->Release(), 0u);
}

// The values a procedure's static variables took while it ran belong to the module's code: a
// second compilation and the last Release free them.
TEST_F(ModuleClasses, StaticValuesGoWithTheCode) {
    const wchar_t* text =
        L"PUBLIC SUB KEEP\nDECLARE STATIC VARIABLE S\nS = \"a text the static keeps\" & \"!\"\nEND SUB\n";
    // With one compilation the last Release alone has to free the static's text. With two, the
    // first text must go when the second compilation replaces the code, and the second text at the
    // Release.
    for (int compilations = 1; compilations <= 2; ++compilations) {
        ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
        ModuleObject* impl = m->GetImplementation();
        RuntimeOptionWords words{};
        impl->operations->loadOptions(impl, &words);
        for (int i = 0; i < compilations; ++i) {
            // Folding off, so that the text is made while the procedure runs.
            words.options |= kOptionNoFolding;
            // Set again before each compilation, because compiling resets the module's options to
            // their creation state.
            impl->operations->options(impl, &words);
            ASSERT_EQ(Compile(m, text), 0u);
            IDispatch* d = nullptr;
            ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
            EXPECT_EQ(InvokeByName(d, L"KEEP"), S_OK);
            d->Release();
        }
        EXPECT_EQ(m->Release(), 0u);  // the fixture counts the blocks left
    }
}

// The value of module variable R after the main block ran (row 0), or the row raised.
uint32_t RunForR(ModuleItemInterface* m, int32_t* r) {
    // The cast to the implementation class gives access to the compiled code and the variable
    // cells without going through the operations.
    auto* core = static_cast<ModuleCore*>(m->GetImplementation());
    const uint32_t row = RowOf([&] { RunMainBlock(static_cast<const MainBlockRecord*>(core->compiledCode), core); });
    for (uint32_t i = 0; i < core->variables.count; ++i) {
        const VariableEntry* entry = core->variables.entries[i];
        // The low part of the entry's number is the index of the cell, and it is checked against
        // the cell count before use. If no R is found, *r keeps what the caller put there, so
        // callers start with a value they do not expect.
        if (std::wstring(entry->name->normalised.units) == L"R" && (entry->number & kNumberMask) < core->variableCellCount)
            *r = ValueToInt32(&core->variableCells[entry->number & kNumberMask]);
    }
    return row;
}

// A call's object that a table or the module keeps for a name is read before the arguments; an
// argument that unloads it, or names another "@" object, must not take it from under the call.
// REFS answers how many references the object has while it runs: the test's own and the call's.
TEST_F(ModuleClasses, AnObjectKeptForANameStaysWhileTheArgumentsRun) {
    NamedFakeObject held, other, unloader;
    auto refs = [&](ValueCell* result) {
        result->tag = kTagInt32;
        // A count of 2 is the test's own reference and the call's. Were the object not held for
        // the call, the answer would be 1 once the table or the module had let go of it.
        result->v.i32 = static_cast<int32_t>(held.refs);
    };
    held.names[L"REFS"] = 1;
    held.members[1] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) { refs(result); };
    other.names[L"ONE"] = 1;
    other.members[1] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) { refs(result); };
    CountedText* name = CountedTextFromWide(L"HELD");
    unloader.names[L"UNLOAD"] = 1;
    unloader.members[1] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        // Runs while the arguments of the call are evaluated, after HELD has been found: the table
        // drops its reference at the worst moment for the call.
        RootObjectTable()->RemoveItemByName(name);
        refs(result);
    };
    NamedFakeObject self;
    self.AddChild(L"ATHELD", &held);
    // The module keeps the last "@" object it was given, so naming this one inside the arguments
    // pushes ATHELD out of that place.
    self.AddChild(L"ATOTHER", &other);
    CountedText* unloaderName = CountedTextFromWide(L"UNLOADER");
    RootObjectTable()->AddItem(unloaderName, &unloader);

    struct HeldCase {
        const char* what;
        const wchar_t* source;
        bool rootItem;
    };
// Neighbouring string literals are joined by the compiler, so each case gives only the expression,
// itself a wide literal.
#define HELD_SOURCE(expression) L"DECLARE VARIABLE R\nR = " expression L"\n"
    const HeldCase cases[] = {
        {"a root table item called", HELD_SOURCE(L"HELD.REFS(UNLOADER.UNLOAD)"), true},
        {"a root table item's member called by its name", HELD_SOURCE(L"REFS(UNLOADER.UNLOAD)"), true},
        {"an @ object called", HELD_SOURCE(L"@ATHELD.REFS(@ATOTHER.ONE)"), false},
    };
#undef HELD_SOURCE
    for (const HeldCase& c : cases) {
        // Added for each case anew, since UNLOAD has removed the entry in the case before.
        if (c.rootItem) RootObjectTable()->AddItem(name, &held);
        ModuleItemInterface* m = NewHostBoundModule(nullptr, &self, nullptr);
        ASSERT_EQ(Compile(m, c.source), 0u) << c.what;
        int32_t r = -1;
        EXPECT_EQ(RunForR(m, &r), 0u) << c.what;
        EXPECT_EQ(r, 2) << c.what;
        EXPECT_EQ(m->Release(), 0u) << c.what;
        // Leaves the table without the object even if the argument did not unload it, so the count
        // below and the next case start alike.
        RootObjectTable()->RemoveItem(&held);
        EXPECT_EQ(held.refs, 1u) << c.what;
    }
    RootObjectTable()->RemoveItem(&unloader);
    FreeCountedText(unloaderName);
    FreeCountedText(name);
}

// "@" names are the objects that the module's SELF object gives for them, and DEFAULT calls its
// default method.
TEST_F(ModuleClasses, AtNamesAndTheDefaultMethodGoToTheSelfObject) {
    NamedFakeObject inner;
    inner.names[L"F"] = 1;
    inner.members[1] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = 10;
    };
    NamedFakeObject outer;
    // The "@" name THING leads through outer to inner, whose F gives the 10 expected below.
    outer.AddChild(L"THING", &inner);
    // Its default method (the automation value member).
    outer.members[DISPID_VALUE] = [](ArgumentFrame* frame, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = 5 * ValueToInt32(frame->arg(0));
    };

    struct LookupCase {
        const char* what;
        std::function<ModuleItemInterface*()> make;
        const wchar_t* source;
        int32_t r;
        // The row the run should raise, 0 for none. The value of R is compared only when it is 0,
        // as the assignment does not come about otherwise.
        uint32_t row;
    };
    const LookupCase cases[] = {
        {"@ name of an extended object", [&] { return NewObjectExtensionModule(&outer, 0, nullptr); },
         L"DECLARE VARIABLE R\nR = @THING.F\n", 10, 0},
        {"@ name of a host-bound SELF", [&] { return NewHostBoundModule(nullptr, &outer, nullptr); },
         L"DECLARE VARIABLE R\nR = @THING.F\n", 10, 0},
        {"default method of a host-bound SELF", [&] { return NewHostBoundModule(nullptr, &outer, nullptr); },
         L"DECLARE VARIABLE R\nR = DEFAULT(3)\n", 15, 0},
        {"unknown @ name", [&] { return NewHostBoundModule(nullptr, &outer, nullptr); },
         L"DECLARE VARIABLE R\nR = @NOSUCH.F\n", 0, 120},
        {"@ name of a script module", [&] { return NewScriptModule(nullptr, false, nullptr); },
         L"DECLARE VARIABLE R\nR = @THING.F\n", 0, 120},
    };
    for (const LookupCase& c : cases) {
        ModuleItemInterface* m = c.make();
        // An unknown "@" name is no error of the compilation: each text compiles, and row 120
        // comes from the run.
        ASSERT_EQ(Compile(m, c.source), 0u) << c.what;
        int32_t r = -1;
        EXPECT_EQ(RunForR(m, &r), c.row) << c.what;
        if (!c.row) EXPECT_EQ(r, c.r) << c.what;
        EXPECT_EQ(m->Release(), 0u) << c.what;
    }
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner.refs, 1u) << "the module let go of the last @ object";
}

// An object-extension module reads, before it compiles, the declarations of the module whose
// object it extends, and keeps the table of special procedures the other classes lack.
TEST_F(ModuleClasses, AnExtensionModuleReadsTheDeclarationsOfTheModuleItExtends) {
    ModuleItemInterface* base = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(base, kModuleText), 0u);
    ModuleObject* baseImpl = base->GetImplementation();
    // The base was compiled here, so it holds its declaration block itself and has no need to
    // fetch one.
    const uint8_t* block = baseImpl->operations->declarationBlockToSave(baseImpl);
    ASSERT_NE(block, nullptr);
    EngineObjectInterface* object = ModuleDispatchPart(base);
    ASSERT_NE(object, nullptr);
    ModuleItemInterface* extension = NewObjectExtensionModule(object, 0, nullptr);
    ModuleObject* impl = extension->GetImplementation();
    // The same pointer and not an equal copy: the extension reads the block that the base module
    // owns, reached through the object it extends.
    EXPECT_EQ(impl->operations->declarationsToRead(impl), block);
    EXPECT_NE(impl->operations->specialProcedures(impl), nullptr);
    EXPECT_EQ(baseImpl->operations->declarationsToRead(baseImpl), nullptr);
    EXPECT_EQ(baseImpl->operations->specialProcedures(baseImpl), nullptr);
    // The extension goes first, then the test's reference to the dispatch part, and last the base,
    // whose Release can answer 0 only if the extension has given back its own reference.
    EXPECT_EQ(extension->Release(), 0u);
    object->Release();
    EXPECT_EQ(base->Release(), 0u);
}

// A client that guesses a private procedure's member number cannot call it.
TEST_F(ModuleClasses, APrivateProcedureCannotBeCalledByItsNumber) {
    ModuleItemInterface* m = NewScriptModule(nullptr, false, nullptr);
    ASSERT_EQ(Compile(m, kModuleText), 0u);
    ModuleObject* impl = m->GetImplementation();
    const LabelTable* scopes = impl->operations->scopeTable(impl);
    DISPID hidden = -1, add2 = -1;
    // The slots are taken from the module's scope table, which lists private procedures as well.
    // GetIDsOfNames would refuse HIDDEN, so this is how the test comes by its number.
    for (uint32_t i = 0; i < scopes->count; ++i) {
        const std::wstring name = scopes->entries[i].name->normalised.units;
        if (name == L"HIDDEN") hidden = static_cast<DISPID>(scopes->entries[i].slot);
        if (name == L"ADD2") add2 = static_cast<DISPID>(scopes->entries[i].slot);
    }
    ASSERT_GE(hidden, 0);
    ASSERT_GE(add2, 0);
    IDispatch* d = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    // ADD2 is called in the same way as the counterpart: it shows that a slot really is a member
    // number that Invoke accepts, so the failure for HIDDEN is not owed to a wrong kind of number.
    for (DISPID member : {hidden, add2}) {
        VARIANT args[2];
        for (VARIANT& a : args) {
            VariantInit(&a);
            a.vt = VT_I4;
            a.lVal = 20;
        }
        DISPPARAMS params = {args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        const HRESULT hr = d->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr);
        if (member == hidden) {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(result.vt, VT_I4);
            // Both arguments are 20, so the order in which they are handed over does not matter
            // for the sum.
            EXPECT_EQ(result.lVal, 40);
        }
        VariantClear(&result);
        // The refused call may have filled these texts, and the caller has to free them.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    d->Release();
    EXPECT_EQ(m->Release(), 0u);
}

}  // namespace
