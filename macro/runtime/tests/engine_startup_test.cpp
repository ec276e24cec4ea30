// The engine's start-up objects: the class library's list holds the engine's run-time classes
// in their fixed order, after the engine's exception class, and each class creates an object of
// itself by name.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classlib/winapp.h"
#include "macro/automation_class.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"

namespace {

// The order in which start-up lists them (the list itself reads newest first).
const char* const kEngineClasses[] = {"CTvmModuleFamily", "CTvmArrayObj", "CTvmFArrayObj",
                                      "CTvmDataObj",      "CTvmSafeArrayObj", "CTvmErrorObj",
                                      "CTvmRefArrayObj",  "CTvmObject",   "CTvmEnumDispatch"};

std::vector<std::string> ClassListOldestFirst() {
    std::vector<std::string> names;
    for (CRuntimeClass* c = CRuntimeClass::FirstClass(); c; c = c->m_pNextClass)
        names.insert(names.begin(), c->m_lpszClassName);
    return names;
}

TEST(EngineStartup, TheClassListHoldsTheEngineClassesInTheirOrderAfterTheException) {
    const std::vector<std::string> list = ClassListOldestFirst();
    auto position = [&](const char* name) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == name) return static_cast<ptrdiff_t>(i);
        return static_cast<ptrdiff_t>(-1);
    };
    ptrdiff_t previous = position("CTvmException");
    ASSERT_GE(previous, 0);
    for (const char* name : kEngineClasses) {
        SCOPED_TRACE(name);
        const ptrdiff_t here = position(name);
        ASSERT_GE(here, 0);
        EXPECT_GT(here, previous);
        previous = here;
    }
    // The engine's classes are listed one after another, nothing of anyone else's between.
    EXPECT_EQ(position("CTvmEnumDispatch") - position("CTvmModuleFamily"), 8);
}

TEST(EngineStartup, EachEngineClassCreatesItsOwnKindByName) {
    for (const char* name : kEngineClasses) {
        SCOPED_TRACE(name);
        CRuntimeClass* cls = CRuntimeClass::FromName(name);
        ASSERT_NE(cls, nullptr);
        CObject* object = cls->CreateObject();
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->IsKindOf(cls));
        EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
        if (auto* target = dynamic_cast<CCmdTarget*>(object)) {
            // Command targets come with one reference (the engine object's singleton with its
            // count raised); the engine's automation classes answer the engine interface.
            if (dynamic_cast<EngineAutomationClass*>(object)) {
                void* engine = nullptr;
                EXPECT_EQ(target->ExternalQueryInterface(&IID_EngineObjectInterface, &engine), S_OK);
                if (engine) static_cast<IUnknown*>(engine)->Release();
            }
            target->ExternalRelease();
        } else {
            delete object;
        }
    }
}

TEST(EngineStartup, ABareEnumeratorServesBothInterfacesAndHasNoElements) {
    CObject* object = CRuntimeClass::FromName("CTvmEnumDispatch")->CreateObject();
    auto* target = dynamic_cast<CCmdTarget*>(object);
    ASSERT_NE(target, nullptr);
    IEnumVARIANT* variants = nullptr;
    ASSERT_EQ(target->ExternalQueryInterface(&IID_IEnumVARIANT, reinterpret_cast<void**>(&variants)), S_OK);
    EngineEnumInterface* engine = nullptr;
    ASSERT_EQ(variants->QueryInterface(IID_EngineEnumInterface, reinterpret_cast<void**>(&engine)), S_OK);
    EXPECT_EQ(static_cast<void*>(engine), static_cast<void*>(variants));
    target->ExternalRelease();  // the creator's reference; the two above keep it alive

    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 7;
    EXPECT_EQ(variants->Next(1, &element, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(element.vt, VT_EMPTY);
    EXPECT_EQ(variants->Skip(3), S_FALSE);
    IEnumVARIANT* clone = reinterpret_cast<IEnumVARIANT*>(1);
    EXPECT_EQ(variants->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    ValueCell cell{};
    EXPECT_EQ(engine->FetchNextValue(&cell), -1);
    EXPECT_EQ(engine->Release(), 1u);
    EXPECT_EQ(variants->Release(), 0u);
}

}  // namespace
