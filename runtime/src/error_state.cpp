// The engine-wide error state: the one CTvmException with the pending record, the saved copy,
// the status words and the emergency reserves. The exception is made by the first call of
// TheTvmException, so that a program's start-up code decides when it comes (the engine's
// start-up objects make it before anything else of theirs); it lives until exit.
#include <cstring>

#include "runtime/error.h"
#include "runtime/heap.h"

IMPLEMENT_DYNAMIC_UNLISTED(CTvmException, CException)

CTvmException::CTvmException() : CException(FALSE) { std::memset(&m_record, 0, sizeof m_record); }

CTvmException::~CTvmException() { ClearErrorRecord(&m_record); }

namespace {

constexpr size_t kTextReserveBytes = 4132;
constexpr size_t kMemoryReserveBytes = 4904;

// The reserves come straight from the process heap: they are not runtime blocks.
struct Reserve {
    size_t size;
    void* block;
    explicit Reserve(size_t n) : size(n), block(HeapAlloc(GetProcessHeap(), 0, n)) {}
    ~Reserve() { release(); }
    void release() {
        if (block) HeapFree(GetProcessHeap(), 0, block);
        block = nullptr;
    }
    void renew() {
        release();
        block = HeapAlloc(GetProcessHeap(), 0, size);
    }
    void ensure() {
        if (!block) block = HeapAlloc(GetProcessHeap(), 0, size);
    }
};

ErrorRecord g_savedRecord = {};
Reserve g_textReserve(kTextReserveBytes);
Reserve g_memoryReserve(kMemoryReserveBytes);

}  // namespace

ErrorRecord* g_currentErrorRecord = nullptr;
int32_t g_dateStatus = 0;
int32_t g_likeStatus = 0;
int32_t g_decimalStatus = 0;
uint32_t g_stackOverflowState = 0;
ErrorRecord g_stackOverflowRecord = {
    ErrorCategoryText(kCatSystem), ErrorCatalogueEntry(kErrStackShortage).message, nullptr,
    kErrorTopicBase + kErrStackShortage, static_cast<HRESULT>(ErrorCatalogueEntry(kErrStackShortage).code),
    ErrorCatalogueEntry(kErrStackShortage).nvCode, kErrStackShortage, 0, nullptr, nullptr, nullptr, 0, 0, 0,
    nullptr, nullptr, 0, 0, 0, 0};
const CountedText* g_engineHelpFile = nullptr;
ErrorOffsetOverride g_errorOffsetOverride = {false, 0};
ArgumentContext g_argumentContext = {nullptr, 0};

CTvmException* TheTvmException() {
    // Its run-time class joins the class list when the exception is made.
    static CTvmException exception = [] {
        CRuntimeClass::Register(RUNTIME_CLASS(CTvmException));
        return CTvmException();
    }();
    return &exception;
}
ErrorRecord* SavedErrorRecord() { return &g_savedRecord; }

void FreeTextReserve() { g_textReserve.release(); }

void RenewMemoryReserves() {
    g_memoryReserve.renew();
    g_textReserve.ensure();
}
