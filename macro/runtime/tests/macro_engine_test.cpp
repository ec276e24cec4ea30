// "MacroEngine": made once through the root table or its run-time class, its names, and its
// members as macros call them (through the engine object interface).
#include "macro/host_hooks.h"
#include "macro/macro_engine.h"

#include "macro/reference_list.h"
#include "macro/system_objects.h"
#include "module_objects_support.h"
#include "runtime/assoc.h"

namespace {

// Drives the engine object as a macro would: it finds a member's number by name, puts copied
// arguments in a frame and reports the row of any error raised. The tests then compare reference
// counts, the system object table and the global switches before and after such calls. Each test
// holds one counted reference to the engine, taken before the base SetUp and given back before the
// base TearDown. The engine and its tables outlive a single test, so tests that raise an error
// reset the error state before they end.
class MacroEngine : public RuntimeTest {
protected:
    EngineObjectInterface* engine = nullptr;
    void SetUp() override {
        // The first lookup makes the engine object, which lives on in the root table.
        engine = RootObjectTable()->systemObjects()->LookupText(L"MacroEngine");
        RuntimeTest::SetUp();
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override {
        if (engine) engine->Release();
        RuntimeTest::TearDown();
    }
    // Calls a member by name with owned copies of the arguments in its frame.
    int Call(const wchar_t* name, uint32_t flags, std::initializer_list<const ValueCell*> args, ValueCell* result) {
        // An unknown name gives -1. The check is an EXPECT, so the call still goes ahead with -1
        // after the failure is recorded.
        const int32_t member = engine->FindMember(name);
        EXPECT_NE(member, -1) << name;
        // Yields -1 when nothing is raised, otherwise the row of the error. The error stays
        // pending, which lets a test read PendingErrorRecord afterwards and obliges it to call
        // ResetErrorState.
        return RaisedRowKeep([&] {
            ScopedValueFrame frame(static_cast<uint32_t>(args.size()), static_cast<uint32_t>(args.size()));
            uint32_t i = 0;
            // The frame gets copies, so a member that changes or clears its arguments doesn't
            // touch the caller's cells.
            for (const ValueCell* a : args) CopyValue(frame.arg(i++), a);
            engine->CallMember(member, name, flags, frame.get(), result);
        });
    }
};

// A string argument whose cell owns its text, released when the ScopedValue goes out of scope.
struct Text {
    ScopedValue cell;
    explicit Text(const wchar_t* t) { SetOwnedString(cell.get(), t); }
    const ValueCell* get() { return cell.get(); }
};
// An integer argument. It owns nothing, so a plain cell with no clean-up is enough.
struct Int {
    ValueCell cell;
    explicit Int(int32_t v) : cell{} {
        cell.tag = kTagInt32;
        cell.v.i32 = v;
    }
    const ValueCell* get() { return &cell; }
};

TEST_F(MacroEngine, IsMadeOnceAndItsRunTimeClassAnswersTheSameObject) {
    // The name is spelled in full-width capitals, so finding the same object shows that lookup
    // ignores both width and case.
    EngineObjectInterface* again = RootObjectTable()->systemObjects()->LookupText(L"ＭＡＣＲＯＥＮＧＩＮＥ");
    EXPECT_EQ(again, engine);
    // A lookup hands out a counted reference, even when the object already existed.
    again->Release();
    CRuntimeClass* cls = CRuntimeClass::FromName("CTvmObject");
    ASSERT_NE(cls, nullptr);
    CTvmObject* singleton = EngineObjectSingleton();
    // ExternalAddRef returns the new count, so subtracting 1 gives the count before this probe.
    // The release on the next line undoes the probe.
    const DWORD before = singleton->ExternalAddRef() - 1;
    singleton->ExternalRelease();
    CObject* created = cls->CreateObject();
    EXPECT_EQ(created, singleton);
    // CreateObject made nothing new but added one reference to the singleton.
    EXPECT_EQ(singleton->ExternalAddRef() - 1, before + 1);
    // Two releases: one for the probe just above, one for the reference that CreateObject gave.
    singleton->ExternalRelease();
    singleton->ExternalRelease();
}

TEST_F(MacroEngine, NamesMapToTheirMemberNumbers) {
    struct Case {
        const wchar_t* name;
        DISPID id;
    } cases[] = {{L"ｌａｓｔｅｒｒｏｒ", 1}, {L"_xnvCheckMethodUndef", 35}, {L"CheckIdentifier", 34},
                 {L"SortArray", 29}, {L"NoSuchMember", -1}};
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        // Starts at 0 so that the -1 expected for an unknown name has to be written by the call.
        DISPID id = 0;
        const HRESULT hr = engine->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(hr, c.id == -1 ? DISP_E_UNKNOWNNAME : S_OK) << c.name;
    }
}

TEST_F(MacroEngine, LoadedObjectsAndTheirErrors) {
    FakeEngineObject item;
    ScopedValue object, result;
    SetOwnedObject(object.get(), &item);
    EXPECT_EQ(Call(L"LOADOBJECT", kCallMethod, {object.get()}, result.get()), -1);
    // Three references: the fake's own initial one, the one in the object cell and the one the
    // loaded list took.
    EXPECT_EQ(item.refs, 3u);
    ScopedValue list;
    EXPECT_EQ(Call(L"GETLOADEDOBJECT", kCallMethod, {}, list.get()), -1);
    ASSERT_EQ(list.get()->type(), kTypeAssocArray);
    // The listing holds a reference to the item too, which matters for the count after unloading.
    EXPECT_EQ(list.get()->v.assoc.count, 1u);
    Text nosuch(L"nosuch");
    EXPECT_EQ(Call(L"GETLOADEDOBJECT", kCallMethod, {nosuch.get()}, result.get()), 121);
    ResetErrorState();
    EXPECT_EQ(Call(L"UNLOADOBJECT", kCallMethod, {object.get()}, result.get()), -1);
    // Unloading drops the loaded list's reference, leaving 1 for the fake itself, 1 for the object
    // cell and 1 for the listing.
    EXPECT_EQ(item.refs, 3u) << "the object value and the listing still hold theirs";
    ScopedValue after;
    EXPECT_EQ(Call(L"GETLOADEDOBJECT", kCallMethod, {}, after.get()), -1);
    EXPECT_EQ(after.get()->v.assoc.count, 0u);
}

TEST_F(MacroEngine, LibraryKindIsCheckedBeforeAnythingLoads) {
    Text name(L"x");
    Int three(3);
    ScopedValue result;
    EXPECT_EQ(Call(L"LOADLIBRARY", kCallMethod, {name.get(), three.get()}, result.get()), 66);
    ResetErrorState();
}

TEST_F(MacroEngine, CreateObjectOfAnUnknownProgIdRaisesItsHResult) {
    Text progId(L"No.Such.ProgId");
    ScopedValue result;
    EXPECT_EQ(Call(L"CREATEOBJECT", kCallMethod, {progId.get()}, result.get()), 110);
    // 0x800401F3 is CO_E_CLASSSTRING, the COM result for a ProgID that isn't registered. The row
    // says which operation failed, while the record's code keeps the HRESULT.
    EXPECT_EQ(static_cast<uint32_t>(PendingErrorRecord()->code), 0x800401F3u);
    ResetErrorState();
}

TEST_F(MacroEngine, SystemObjectsThroughTheMembers) {
    Text x(L"X"), ab(L"A.B"), c(L"C");
    ScopedValue result;
    ASSERT_EQ(Call(L"REGISTERSYSTEMOBJECT", kCallMethod, {x.get(), ab.get(), c.get()}, result.get()), -1);
    ScopedValue list;
    ASSERT_EQ(Call(L"DEFINEDOBJECTLIST", kCallGet, {}, list.get()), -1);
    bool listed = false;
    for (const AssocElement* e = list.get()->v.assoc.first; e; e = e->next) {
        // Each entry of the list is itself an array with integer keys: 1 holds the object's name,
        // 2 and 3 the two strings it was registered with.
        const AssocArrayPayload* f = &e->value.v.assoc;
        if (TextOf(AssocFindIntKey(f, 1)->value.v.text) != L"X") continue;
        listed = true;
        EXPECT_EQ(TextOf(AssocFindIntKey(f, 2)->value.v.text), L"A.B");
        EXPECT_EQ(TextOf(AssocFindIntKey(f, 3)->value.v.text), L"C");
    }
    EXPECT_TRUE(listed);
    // DEFINEDOBJECTLIST = DEFINEDOBJECTLIST: the put clears the table and reads the list back.
    EXPECT_EQ(Call(L"DEFINEDOBJECTLIST", kCallPut, {list.get()}, result.get()), -1);
    EXPECT_EQ(RootObjectTable()->systemObjects()->count(), 2u) << "MacroEngine and X";

    // A value that isn't a list is refused with row 67.
    Int notList(5);
    EXPECT_EQ(Call(L"DEFINEDOBJECTLIST", kCallPut, {notList.get()}, result.get()), 67);
    ResetErrorState();
    EXPECT_EQ(Call(L"DELETEALLSYSTEMOBJECTS", kCallMethod, {}, result.get()), -1);
    EngineObjectInterface* back = RootObjectTable()->systemObjects()->LookupText(L"MacroEngine");
    EXPECT_EQ(back, engine) << "the engine is registered again after clearing";
    if (back) back->Release();
    // X is gone and the engine is the single entry left.
    EXPECT_EQ(RootObjectTable()->systemObjects()->count(), 1u);
}

TEST_F(MacroEngine, BreakKeySaverPutsTheOldStateBack) {
    // Starts from a known state, so the 1 seen later must come from the call and the final 0 from
    // the saver.
    g_engineSwitches.breakKey = 0;
    ValueCell on{};
    on.tag = kTagBoolean;
    on.v.boolean = 1;
    ScopedValue saver;
    ASSERT_EQ(Call(L"GETBREAKKEYSAVE", kCallMethod, {&on}, saver.get()), -1);
    ASSERT_EQ(saver.get()->type(), kTypeIUnknown);
    EXPECT_EQ(g_engineSwitches.breakKey, 1);
    ScopedValue state;
    Call(L"BREAKKEY", kCallGet, {}, state.get());
    EXPECT_EQ(state.get()->v.boolean, 1);
    // Clearing the cell lets go of the saver object, and its release is what restores the switch.
    ClearValue(saver.get());
    EXPECT_EQ(g_engineSwitches.breakKey, 0);
    EXPECT_EQ(g_enginePoll.thread, nullptr) << "nothing raises the activity counter: only the switch is kept";
}

TEST_F(MacroEngine, MethodCheckSwitchTakesTheLowByte) {
    ValueCell off{};
    off.tag = kTagBoolean;
    off.v.boolean = 0;
    ScopedValue result;
    EXPECT_EQ(Call(L"_XNVCHECKMETHODUNDEF", kCallPut, {&off}, result.get()), -1);
    EXPECT_EQ(g_engineSwitches.methodCheck, 0);
    // The same cell now carries true, so the switch is seen to move both ways.
    off.v.boolean = 1;
    EXPECT_EQ(Call(L"_XNVCHECKMETHODUNDEF", kCallPut, {&off}, result.get()), -1);
    EXPECT_EQ(g_engineSwitches.methodCheck, 1);
}

// SCANOBJECTS answers its object without a reference; indexed, it calls the object's item
// member, whose own code may put another object in its place.
TEST_F(MacroEngine, IndexedScanObjectsAreHeldWhileTheirItemMemberRuns) {
    FakeEngineObject scan;
    // This cell borrows the object without counting a reference, so it adds nothing to the counts
    // checked below.
    ValueCell object{};
    object.tag = kTagObject;
    object.v.object = &scan;
    ScopedValue ignored;
    ASSERT_EQ(Call(L"SCANOBJECTS", kCallPut, {&object}, ignored.get()), -1);
    ULONG refsInside = 0;
    // Points the item role at member 5, the handler set next, which is what indexing the object
    // calls.
    scan.roles[kRoleItem] = 5;
    scan.members[5] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        ValueCell nothing{};
        nothing.tag = kTagObject | kFlagStatic;
        nothing.v.object = NothingObject();
        ScopedValue unused;
        // Replaces the stored object while its own item member is still running, which drops the
        // reference the switch held.
        Call(L"SCANOBJECTS", kCallPut, {&nothing}, unused.get());
        // Expected to be 2: the fake's own and the one held by the running call. Without the
        // latter it would be 1, and a real object could be destroyed in the middle of its member.
        refsInside = scan.refs;
        // Written after the swap, so the 7 read later shows that the result still reaches the
        // caller.
        result->tag = kTagInt32;
        result->v.i32 = 7;
    };
    ScopedValue item;
    const Int index(3);
    EXPECT_EQ(Call(L"SCANOBJECTS", kCallGet, {&index.cell}, item.get()), -1);
    EXPECT_EQ(item.cell.v.i32, 7);
    EXPECT_EQ(refsInside, 2u) << "the call keeps a reference of its own while the item runs";
    EXPECT_EQ(scan.refs, 1u);
    EXPECT_EQ(g_engineSwitches.scanObjects, nullptr);
}

TEST(ModuleRelativePath, ANameThatDoesNotFitIsAnsweredAsItIs) {
    // 2000 characters is far beyond the usual MAX_PATH of 260.
    std::wstring longName(2000, L'n');
    CountedText* name = CountedTextFromWide(longName.c_str());
    CountedText* path = ResolveModuleRelativePath(nullptr, name);
    EXPECT_EQ(TextOf(path), longName);
    // The answer is released separately from the name, even though their texts are equal.
    FreeCountedText(path);
    FreeCountedText(name);
}

}  // namespace

namespace {

// Automation clients reach the same members through Invoke.
class MacroEngineInvoke : public MacroEngine {
protected:
    // Arguments are given in DISPPARAMS order, last one first. The vector copies the VARIANTs bit
    // by bit, so the caller still owns and frees any strings in them.
    HRESULT Invoke(DISPID member, WORD flags, std::vector<VARIANT> args, VARIANT* result, EXCEPINFO* info,
                   UINT* argError) {
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return engine->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, info, argError);
    }
};

TEST_F(MacroEngineInvoke, AnUnknownMemberNumberIsAnException) {
    EXCEPINFO info{};
    VARIANT result;
    VariantInit(&result);
    UINT argError = 99;
    EXPECT_EQ(Invoke(999, DISPATCH_METHOD, {}, &result, &info, &argError), DISP_E_EXCEPTION);
    // 0x80020003 is DISP_E_MEMBERNOTFOUND. It arrives in the exception record, while Invoke itself
    // returns DISP_E_EXCEPTION.
    EXPECT_EQ(static_cast<uint32_t>(info.scode), 0x80020003u);
    EXPECT_EQ(info.dwHelpContext, 0x30071u);
    // The caller owns the strings in EXCEPINFO. SysFreeString accepts null, so fields left empty
    // need no test.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    ResetErrorState();
}

TEST_F(MacroEngineInvoke, ALibraryKindOutOfRangeNamesTheArgument) {
    VARIANT kind, name;
    VariantInit(&kind);
    kind.vt = VT_I4;
    kind.lVal = 3;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(L"x");
    EXCEPINFO info{};
    VARIANT result;
    VariantInit(&result);
    // 99 can't be a valid index here, so the 0 expected below proves that the call wrote it.
    UINT argError = 99;
    // The kind comes first because the arguments are reversed: a macro would write the name and
    // then the kind.
    EXPECT_EQ(Invoke(8, DISPATCH_METHOD, {kind, name}, &result, &info, &argError), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(info.scode), 0x80070057u);
    // The low word 0x42 is 66, the same row that LOADLIBRARY raises for kind 3 when called through
    // the engine interface.
    EXPECT_EQ(info.dwHelpContext, 0x30042u);
    EXPECT_STREQ(info.bstrDescription, L"値が不正です。");
    EXPECT_EQ(argError, 0u) << "the second of two arguments is rgvarg[0]";
    SysFreeString(name.bstrVal);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    ResetErrorState();
}

// With no library hook and no server for its fallback class, the library module made for the
// name is refused with the class-creation error and goes again.
TEST_F(MacroEngineInvoke, ALibraryWithoutHookOrFallbackServerIsNotRegistered) {
    ASSERT_EQ(g_hostHooks.LoadLibraryHook, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Balances CoInitialize even when a failed ASSERT leaves the test early.
    struct Uninit {
        ~Uninit() { CoUninitialize(); }
    } uninit;
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(L"x");
    EXCEPINFO info{};
    VARIANT result;
    VariantInit(&result);
    UINT argError = 99;
    EXPECT_EQ(Invoke(8, DISPATCH_METHOD, {name}, &result, &info, &argError), DISP_E_EXCEPTION);
    // 0x80040154 is REGDB_E_CLASSNOTREG, the COM result for a class with no registered server.
    EXPECT_EQ(static_cast<uint32_t>(info.scode), 0x80040154u);
    EXPECT_EQ(info.dwHelpContext, 0x3006Fu);
    SysFreeString(name.bstrVal);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    CountedText* x = CountedTextFromWide(L"x");
    EngineObjectInterface* item = RootObjectTable()->FindItem(x);
    FreeCountedText(x);
    EXPECT_EQ(item, nullptr) << "the module is not added";
    if (item) item->Release();

    VARIANT error;
    VariantInit(&error);
    // The error state hasn't been reset yet, because member 1, the last error object, must still
    // describe the failed load.
    ASSERT_EQ(Invoke(1, DISPATCH_PROPERTYGET, {}, &error, &info, &argError), S_OK);
    ASSERT_EQ(error.vt, VT_DISPATCH);
    LPOLESTR member = const_cast<LPOLESTR>(L"INNERCODE");
    DISPID id = -1;
    ASSERT_EQ(error.pdispVal->GetIDsOfNames(IID_NULL, &member, 1, 0, &id), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT code;
    VariantInit(&code);
    ASSERT_EQ(error.pdispVal->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &code, nullptr, nullptr), S_OK);
    // Converts in place, so the comparison doesn't depend on which numeric type the property
    // returns.
    ASSERT_EQ(VariantChangeType(&code, &code, 0, VT_I4), S_OK);
    // 111 is 0x6F, the low word of the help context checked above, so both routes report the same
    // row.
    EXPECT_EQ(code.lVal, 111);
    VariantClear(&error);
    ResetErrorState();
}

TEST_F(MacroEngineInvoke, ErrorObjectsComeBackAsObjects) {
    for (DISPID member : {1, 7}) {
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        UINT argError = 0;
        // Member 1 is read as a property and member 7 is called as a method.
        const WORD flags = member == 1 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
        ASSERT_EQ(Invoke(member, flags, {}, &result, &info, &argError), S_OK) << member;
        EXPECT_EQ(result.vt, VT_DISPATCH) << member;
        // Releases the object reference that the result carries.
        VariantClear(&result);
    }
}

}  // namespace
