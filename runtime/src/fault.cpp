// Hardware faults inside engine code, floating-point status checks, the stack guard and the
// console interrupt.
#include "runtime/fault.h"

#include <cstdint>

#include <windows.h>

#include "runtime/error.h"
#include "runtime/hooks.h"

namespace {

enum : uint16_t {
    kX87ExceptionMasks = 0x003F,
};
enum : uint32_t {
    kMxcsrFlags = 0x003F,
    kMxcsrMasks = 0x1F80,
    kStatusInvalid = 0x01,
    kStatusDenormal = 0x02,
    kStatusZeroDivide = 0x04,
    kStatusOverflow = 0x08,
    kStatusUnderflow = 0x10,
};

uint16_t ReadX87Control() {
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
uint32_t ReadMxcsr() {
    uint32_t word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word) : : "memory");
    return word;
}
void WriteMxcsr(uint32_t word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word) : "memory"); }
uint16_t ReadX87Status() {
    uint16_t word;
    __asm__ __volatile__("fnstsw %0" : "=m"(word) : : "memory");
    return word;
}

// The control words of the process with every exception masked; the reset puts them back.
const uint16_t g_maskedX87 = static_cast<uint16_t>(ReadX87Control() | kX87ExceptionMasks);
const uint32_t g_maskedMxcsr = (ReadMxcsr() | kMxcsrMasks) & ~kMxcsrFlags;

// Per-thread state of the fault handler, kept in a plain TLS slot (the handler must not
// allocate).
DWORD g_tlsActive = TLS_OUT_OF_INDEXES;
DWORD g_tlsCode = TLS_OUT_OF_INDEXES;
PVOID g_handler = nullptr;

bool g_translating = false;       // re-entry guard of TranslateSehCode
DWORD g_pageSize = 0;
uintptr_t g_stackBase = 0;        // the stack region's lowest address
uintptr_t g_stackLimit = 0;       // the executor's stack limit when the guard cannot be re-armed
volatile LONG g_interruptPending = 0;

bool IsTranslatedCode(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_STACK_OVERFLOW:
    case STATUS_CONTROL_C_EXIT:
        return true;
    default:
        return false;
    }
}

// Entered in place of the faulting instruction, as if the instruction had called it: the
// unwinder walks from here into the engine code that faulted.
extern "C" [[noreturn]] __attribute__((used)) void PelmThrowForFault() {
    const DWORD code = static_cast<DWORD>(reinterpret_cast<uintptr_t>(TlsGetValue(g_tlsCode)));
    TranslateSehCode(code);
    RaiseError(kErrInternal);  // a code that TranslateSehCode declines (re-entry): still an error
}

// After a stack overflow the faulting stack has no room left for unwinding (nor for a word
// written below it: the system's own exception frame is there), so the throw runs on a stack
// of its own. This stub is entered with ESP at two words: the faulting frame's stack pointer,
// then the return address (the faulting instruction + 1); its unwind rules say so:
// CFA = [ESP], return address at ESP + 4.
extern "C" void PelmFaultAltStackStub();
__asm__(
    "\t.text\n"
    "\t.globl _PelmFaultAltStackStub\n"
    "\t.def _PelmFaultAltStackStub; .scl 2; .type 32; .endef\n"
    "_PelmFaultAltStackStub:\n"
    "\t.cfi_startproc simple\n"
    "\t.cfi_escape 0x0f, 0x03, 0x74, 0x00, 0x06\n"  // DW_CFA_def_cfa_expression: DW_OP_breg4 0, DW_OP_deref
    "\t.cfi_escape 0x10, 0x08, 0x02, 0x74, 0x04\n"  // DW_CFA_expression eip: DW_OP_breg4 4
    "\tcall _PelmThrowForFault\n"
    "\t.cfi_endproc\n");

alignas(16) uint8_t g_overflowStack[64 * 1024];

// The thread's stack bounds while the throw runs on the overflow stack: the system accepts
// exception frames only within the bounds it knows, so they are widened to take in both
// stacks until the guard is re-armed.
struct SavedStackBounds {
    bool saved = false;
    void* base = nullptr;
    void* limit = nullptr;
} g_savedBounds;

void WidenStackBounds() {
    NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    if (!g_savedBounds.saved) g_savedBounds = SavedStackBounds{true, tib->StackBase, tib->StackLimit};
    void* low = g_overflowStack;
    void* high = g_overflowStack + sizeof g_overflowStack;
    if (low < tib->StackLimit) tib->StackLimit = low;
    if (high > tib->StackBase) tib->StackBase = high;
}

// Puts the thread's own bounds back; limit: the lowest committed address of the stack now.
void RestoreStackBounds(void* limit) {
    if (!g_savedBounds.saved) return;
    NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    tib->StackBase = g_savedBounds.base;
    tib->StackLimit = limit ? limit : g_savedBounds.limit;
    g_savedBounds.saved = false;
}

void ReadStackBounds() {
    if (!g_pageSize) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        g_pageSize = info.dwPageSize;
    }
    // While the throw runs on the overflow stack, the thread's own stack is the one that the
    // saved bounds describe.
    MEMORY_BASIC_INFORMATION region;
    const volatile char probe = 0;
    const void* address = g_savedBounds.saved ? static_cast<const char*>(g_savedBounds.base) - 1
                                              : const_cast<const char*>(&probe);
    if (VirtualQuery(address, &region, sizeof region))
        g_stackBase = reinterpret_cast<uintptr_t>(region.AllocationBase);
}

// The code of the module that holds the engine: only faults there are the engine's. A fault
// inside a system library is left to that library's own handlers (which run after this one),
// and its frames could not be unwound as C++ frames anyway.
uintptr_t g_moduleStart = 0;
uintptr_t g_moduleEnd = 0;

void FindEngineModule() {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(reinterpret_cast<const void*>(&FindEngineModule), &region, sizeof region)) return;
    const auto* base = static_cast<const uint8_t*>(region.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    g_moduleStart = reinterpret_cast<uintptr_t>(base);
    g_moduleEnd = g_moduleStart + nt->OptionalHeader.SizeOfImage;
}

bool InEngineModule(DWORD address) { return address >= g_moduleStart && address < g_moduleEnd; }

LONG CALLBACK EngineFaultHandler(EXCEPTION_POINTERS* pointers) {
    if (!TlsGetValue(g_tlsActive)) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (!IsTranslatedCode(code) || g_translating) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* context = pointers->ContextRecord;
    if (!InEngineModule(context->Eip)) return EXCEPTION_CONTINUE_SEARCH;
    TlsSetValue(g_tlsCode, reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
    // Fake a call from the faulting instruction: the return address is one past its first
    // byte, so that the unwinder looks up the instruction itself.
    const DWORD faultEsp = context->Esp;
    if (code == EXCEPTION_STACK_OVERFLOW) {
        WidenStackBounds();
        auto* top = reinterpret_cast<DWORD*>(g_overflowStack + sizeof g_overflowStack) - 4;
        top[0] = faultEsp;
        top[1] = context->Eip + 1;
        context->Esp = static_cast<DWORD>(reinterpret_cast<uintptr_t>(top));
        context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&PelmFaultAltStackStub));
    } else {
        *reinterpret_cast<DWORD*>(faultEsp - 4) = context->Eip + 1;
        context->Esp = faultEsp - 4;
        context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&PelmThrowForFault));
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

BOOL WINAPI EngineConsoleControlHandler(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&g_interruptPending, 1);
        return TRUE;
    }
    return FALSE;
}

namespace {

struct TranslationGuard {
    bool saved;
    TranslationGuard() : saved(g_translating) { g_translating = true; }
    ~TranslationGuard() { g_translating = saved; }
};

}  // namespace

uint16_t MaskedX87ControlWord() { return g_maskedX87; }
uint32_t MaskedMxcsr() { return g_maskedMxcsr; }

void ResetFloatingPointUnit() {
    __asm__ __volatile__("fnclex\n\tfninit" : : : "memory");
    const uint16_t control = g_maskedX87;
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
    WriteMxcsr(g_maskedMxcsr);
}

void ClearFloatStatus() {
    __asm__ __volatile__("fnclex" : : : "memory");
    WriteMxcsr(ReadMxcsr() & ~kMxcsrFlags);
}

void CheckFloatStatus() {
    const uint32_t status = (ReadMxcsr() & kMxcsrFlags) | (ReadX87Status() & kMxcsrFlags);
    uint32_t row = 0;
    if (status & kStatusZeroDivide)
        row = kErrDivideByZero;
    else if (status & kStatusOverflow)
        row = kErrOverflow;
    else if (status & kStatusUnderflow)
        row = kErrUnderflow;
    else if (status & (kStatusInvalid | kStatusDenormal))
        row = kErrArithmetic;
    if (!row) return;
    ResetFloatingPointUnit();
    RaiseError(row);
}

namespace {

template <typename Op>
double CheckedReal(double a, double b, Op op) {
    volatile double left = a;
    volatile double right = b;
    ClearFloatStatus();
    volatile double result = op(left, right);
    CheckFloatStatus();
    return result;
}

}  // namespace

double CheckedRealDivide(double a, double b) {
    return CheckedReal(a, b, [](double x, double y) { return x / y; });
}
double CheckedRealMultiply(double a, double b) {
    return CheckedReal(a, b, [](double x, double y) { return x * y; });
}
double CheckedRealAdd(double a, double b) {
    return CheckedReal(a, b, [](double x, double y) { return x + y; });
}
double CheckedRealSubtract(double a, double b) {
    return CheckedReal(a, b, [](double x, double y) { return x - y; });
}

void TranslateSehCode(DWORD code) {
    if (g_translating) return;
    TranslationGuard guard;
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_PRIV_INSTRUCTION:
        RaiseError(kErrInternal);
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        ResetFloatingPointUnit();
        RaiseError(kErrDivideByZero);
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_INT_OVERFLOW:
        ResetFloatingPointUnit();
        RaiseError(kErrOverflow);
    case EXCEPTION_FLT_UNDERFLOW:
        ResetFloatingPointUnit();
        RaiseError(kErrUnderflow);
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
        ResetFloatingPointUnit();
        RaiseError(kErrArithmetic);
    case EXCEPTION_STACK_OVERFLOW:
        ReadStackBounds();
        RaiseStackOverflow();
    case STATUS_CONTROL_C_EXIT:
        RaiseError(kErrBreak);
    default:
        return;
    }
}

bool InstallEngineFaultHandler() {
    if (g_handler) return true;
    FindEngineModule();
    g_tlsActive = TlsAlloc();
    g_tlsCode = TlsAlloc();
    if (g_tlsActive == TLS_OUT_OF_INDEXES || g_tlsCode == TLS_OUT_OF_INDEXES) return false;
    g_handler = AddVectoredExceptionHandler(1, EngineFaultHandler);
    return g_handler != nullptr;
}

EngineFaultScope::EngineFaultScope() : previous_(false) {
    InstallEngineFaultHandler();
    previous_ = TlsGetValue(g_tlsActive) != nullptr;
    TlsSetValue(g_tlsActive, reinterpret_cast<void*>(1));
}

EngineFaultScope::~EngineFaultScope() {
    TlsSetValue(g_tlsActive, reinterpret_cast<void*>(previous_ ? 1 : 0));
}

void RearmStackGuard() {
    ReadStackBounds();
    const uintptr_t page = g_pageSize;
    volatile char probe = 0;
    const uintptr_t current = reinterpret_cast<uintptr_t>(&probe) & ~(page - 1);
    void* limit = nullptr;
    if (g_stackBase && current >= g_stackBase + 2 * page) {
        if (g_stackOverflowState != 2) {
            void* guard = reinterpret_cast<void*>(current - page);
            DWORD old = 0;
            // Drop the pages below the new guard page, then make it a guard page again.
            VirtualFree(reinterpret_cast<void*>(g_stackBase), current - page - g_stackBase, MEM_DECOMMIT);
            if (VirtualProtect(guard, page, PAGE_READWRITE | PAGE_GUARD, &old))
                limit = reinterpret_cast<void*>(current);
            else
                g_stackLimit = g_stackBase + page;
        }
    }
    RestoreStackBounds(limit);
    g_stackOverflowState = 2;
    ErrorRecord* pending = PendingErrorRecord();
    if (pending->line == 0 && g_runtimeHooks.isMacroRunning()) RecordErrorLocation(pending);
    if (current >= g_stackBase + page + 20480) g_stackOverflowState = 0;
}

uintptr_t EngineStackLimit() { return g_stackLimit; }

void InstallConsoleInterruptHandler() { SetConsoleCtrlHandler(EngineConsoleControlHandler, TRUE); }

void PollConsoleInterrupt() {
    if (InterlockedExchange(&g_interruptPending, 0)) TranslateSehCode(STATUS_CONTROL_C_EXIT);
}
