// Hardware faults inside engine code and floating-point checks become catalogue errors.
#include <cfloat>
#include <cstdint>

#include "runtime/fault.h"
#include "runtime_test_support.h"

namespace {

uint16_t X87Control() {
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
uint32_t Mxcsr() {
    uint32_t word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}

class Faults : public RuntimeTest {};

// Kept out of line so that the faulting instruction lies in a frame of its own.
volatile int g_zero = 0;
__attribute__((noinline)) int DivideInts(int a, int b) { return a / (b + g_zero); }
__attribute__((noinline)) void WriteThrough(int* p) { *reinterpret_cast<volatile int*>(p) = 1; }
// The recursion goes through a pointer the compiler cannot see through, so that it does not
// take the calls for ones that cannot throw.
int Recurse(int depth);
int (*volatile g_recurse)(int) = Recurse;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return g_recurse(depth + 1) + pad[0];
}

}  // namespace

TEST_F(Faults, RealArithmeticReportsDivisionByZeroOverflowAndUnderflow) {
    const uint16_t x87 = X87Control();
    const uint32_t sse = Mxcsr() & ~0x3Fu;
    struct Case {
        double (*op)(double, double);
        double a;
        double b;
        int row;
    };
    const Case cases[] = {
        {CheckedRealDivide, 1.0, 0.0, 47},
        {CheckedRealMultiply, DBL_MAX, 10.0, 49},
        {CheckedRealAdd, DBL_MAX, DBL_MAX, 49},
        {CheckedRealDivide, DBL_MIN, 1e300, 50},
        {CheckedRealSubtract, 0.0, 0.0, -1},
        {CheckedRealDivide, 0.0, 0.0, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedRow([&] { c.op(c.a, c.b); }), c.row) << c.a << " " << c.b;
        EXPECT_EQ(X87Control(), x87);
        EXPECT_EQ(Mxcsr() & ~0x3Fu, sse) << "exceptions stay masked";
    }
    EXPECT_DOUBLE_EQ(CheckedRealDivide(1.0, 4.0), 0.25);
    EXPECT_EQ(MaskedMxcsr() & 0x1F80u, 0x1F80u);
    EXPECT_EQ(MaskedX87ControlWord() & 0x3Fu, 0x3Fu);
}

TEST_F(Faults, IntegerDivisionByZeroInEngineCodeRaisesRow47) {
    EngineFaultScope scope;
    EXPECT_EQ(RaisedRow([] { DivideInts(7, 0); }), 47);
    // The handler stays usable: a second fault is translated too.
    EXPECT_EQ(RaisedRow([] { DivideInts(1, 0); }), 47);
    EXPECT_EQ(DivideInts(9, 3), 3);
}

TEST_F(Faults, AnAccessViolationInEngineCodeRaisesRow1) {
    // A page that no access may touch.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr);
    {
        EngineFaultScope scope;
        EXPECT_EQ(RaisedRow([&] { WriteThrough(static_cast<int*>(page)); }), 1);
    }
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(Faults, AFaultInsideASystemLibraryIsLeftToThatLibrary) {
    // The system's own guarded probe of an unreadable page answers TRUE; the fault happens in
    // its code, not the engine's, and is handled there.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr);
    {
        EngineFaultScope scope;
        EXPECT_TRUE(IsBadReadPtr(page, 4));
    }
    EXPECT_FALSE(IsErrorPending());
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(Faults, StructuredExceptionCodesMapToTheirRows) {
    struct Case {
        DWORD code;
        int row;
    };
    const Case cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, 1},     {EXCEPTION_PRIV_INSTRUCTION, 1}, {EXCEPTION_FLT_DIVIDE_BY_ZERO, 47},
        {EXCEPTION_INT_OVERFLOW, 49},        {EXCEPTION_FLT_UNDERFLOW, 50},   {EXCEPTION_FLT_INVALID_OPERATION, 48},
        {STATUS_CONTROL_C_EXIT, 177},
    };
    const uint16_t x87 = X87Control();
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedRow([&] { TranslateSehCode(c.code); }), c.row) << std::hex << c.code;
        EXPECT_EQ(X87Control(), x87);
    }
    TranslateSehCode(0xE06D7363);  // not ours: nothing raised
    EXPECT_FALSE(IsErrorPending());
}

TEST_F(Faults, AConsoleInterruptIsRaisedAtTheNextPoll) {
    InstallConsoleInterruptHandler();
    PollConsoleInterrupt();  // nothing pending
    EXPECT_FALSE(IsErrorPending());
    // The system calls the handler on a thread of its own; the engine's thread sees the
    // interrupt at its next poll, once.
    EXPECT_TRUE(EngineConsoleControlHandler(CTRL_C_EVENT));
    EXPECT_EQ(RaisedRow([] { PollConsoleInterrupt(); }), 177);
    PollConsoleInterrupt();
    EXPECT_FALSE(IsErrorPending());
    EXPECT_FALSE(EngineConsoleControlHandler(CTRL_CLOSE_EVENT)) << "closing is left to the system";
}

TEST_F(Faults, AStackOverflowRaisesTheStackRecordAndTheGuardIsRearmed) {
    EngineFaultScope scope;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_stackOverflowState = 0;
        EXPECT_EQ(RaisedRow([] { Recurse(0); }), 3);
        RearmStackGuard();
        EXPECT_EQ(g_stackOverflowState, 0u);
    }
}

