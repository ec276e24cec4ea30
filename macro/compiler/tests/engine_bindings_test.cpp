// The front end bound to the engine: system-object names, the identifier test of "MacroEngine"
// and its method-check switch reaching the compiler.
#include <gtest/gtest.h>

#include "compiler/code_generation.h"
#include "compiler/line_table.h"
#include "macro/macro_engine.h"
#include "macro/reference_list.h"
#include "runtime/value_stack.h"

namespace {

// The lookup hands back a counted reference, so whoever calls this must release it; CallWithOne
// does so once its call is over.
EngineObjectInterface* Engine() { return RootObjectTable()->systemObjects()->LookupText(L"MacroEngine"); }

int32_t CallWithOne(const wchar_t* name, uint32_t flags, const ValueCell& argument, ValueCell* result) {
    EngineObjectInterface* engine = Engine();
    const int32_t member = engine->FindMember(name);
    {
        // The inner scope ends the frame, and with it the copied argument, before the engine
        // reference is released.
        ScopedValueFrame frame(1, 1);
        CopyValue(frame.arg(0), &argument);
        engine->CallMember(member, name, flags, frame.get(), result);
    }
    engine->Release();
    return member;
}

TEST(EngineBindings, SystemObjectNamesAreEngineObjectNames) {
    // The name is in full-width lower-case letters, so a match shows that neither width nor case
    // counts.
    EXPECT_EQ(IsEngineObjectName(L"ｍａｃｒｏｅｎｇｉｎｅ"), 1);
    EXPECT_EQ(IsEngineObjectName(L"NoSuchSystemObject"), 0);
}

TEST(EngineBindings, CheckIdentifierUsesTheLanguagesRule) {
    struct Case {
        const wchar_t* text;
        uint8_t valid;
    } cases[] = {{L"abc", 1}, {L"_x1", 1}, {L"1abc", 0}, {L"a b", 0}, {L"", 0}};
    for (const Case& c : cases) {
        ScopedValue text, result;
        text.get()->tag = kTagOwnedString;
        // The tag is set to an owned string, so the cell takes over the new text and ScopedValue
        // frees it at the end of each round.
        text.get()->v.text = CountedTextFromWide(c.text);
        CallWithOne(L"CHECKIDENTIFIER", kCallMethod, *text.get(), result.get());
        ASSERT_EQ(result.get()->type(), kTypeBoolean) << c.text;
        EXPECT_EQ(result.get()->v.boolean, c.valid) << c.text;
    }
}

TEST(EngineBindings, TheMethodCheckSwitchReachesTheCompiler) {
    // The switch is a global that outlives this test. Its checks are EXPECT, not ASSERT, so a
    // failure still reaches the last line, which puts the old value back.
    const bool saved = g_methodCheckSwitch;
    ValueCell on{};
    on.tag = kTagBoolean;
    on.v.boolean = 1;
    ScopedValue result;
    CallWithOne(L"_XNVCHECKMETHODUNDEF", kCallPut, on, result.get());
    EXPECT_TRUE(g_methodCheckSwitch);
    on.v.boolean = 0;
    CallWithOne(L"_XNVCHECKMETHODUNDEF", kCallPut, on, result.get());
    EXPECT_FALSE(g_methodCheckSwitch);
    g_methodCheckSwitch = saved;
}

}  // namespace
