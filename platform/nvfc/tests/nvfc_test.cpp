// NVFC.dll shared by several modules of one process: one class record per class, exceptions
// that cross module boundaries in both directions and are recognised by their class.
#include <gtest/gtest.h>

#include "classlib/classlib.h"
#include "nvfc_probe.h"

namespace {

TEST(NvfcModules, ClassRecordsAreOneAcrossModules) {
    EXPECT_EQ(ProbeExceptionClass(), RUNTIME_CLASS(CException));
    // The class list that NVFC keeps sees the probe library's class too.
    EXPECT_EQ(CRuntimeClass::FromName("CProbeException"), RUNTIME_CLASS(CProbeException));
}

TEST(NvfcModules, ExceptionsCrossModulesAndKeepTheirClass) {
    try {
        ProbeThrowOle(E_ACCESSDENIED);
        FAIL() << "nothing thrown";
    } catch (CException* e) {
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(COleException)));
        EXPECT_EQ(static_cast<COleException*>(e)->m_sc, E_ACCESSDENIED);
        e->Delete();
    }
    try {
        ProbeThrowOwn();
        FAIL() << "nothing thrown";
    } catch (CException* e) {
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CProbeException)));
        EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(COleException)));
        EXPECT_EQ(static_cast<CProbeException*>(e)->m_code, 7);
        e->Delete();
    }
    // Thrown by this program, caught and classified inside the library.
    EXPECT_TRUE(ProbeCatchesOle([] { AfxThrowOleException(E_FAIL); }));
    EXPECT_FALSE(ProbeCatchesOle([] { AfxThrowNotSupportedException(); }));
}

}  // namespace
