// Loading a compiled module from its image against compiling its source: a generated module of
// 1,000 procedures of 20 lines (20,000 lines: parameters, locals, IF/ELSE, FOR, DO WHILE,
// SELECT CASE, calls), compiled once by CompileModule into a plain module, then saved as an
// image and loaded into a fresh module. The peers are the compile itself (ours is save plus
// load, and load alone) and Wine's VBScript compiling the same procedures written in VBScript
// (ParseScriptText; ours is load alone). Best of eleven rounds, each running every side once.
//
// The save writes into the caller's buffer. A caller that saves again and again keeps its
// buffer, as the compile keeps the runtime's freed blocks for its code and tables: the main
// figure saves into a buffer the caller keeps, so that both sides write into memory that is
// mapped already. A buffer taken afresh for every save is mapped page by page as the writer
// first touches it, a cost of the caller's memory and not of the save; it is shown apart.
#include <initguid.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/vbscript_peer.h"
#include "compiler/compilation_driver.h"
#include "macro/module_image.h"
#include "macro/test_module.h"
#include "runtime/error.h"

namespace {

constexpr int kProcedures = 1000;

std::wstring Source() {
    std::wstring text = L"DECLARE VARIABLE TOTAL\n";
    for (int i = 0; i < kProcedures; ++i) {
        const std::wstring p = L"P" + std::to_wstring(i);
        text += L"FUNCTION " + p + L"(A, B)\n"
                L"  DECLARE VARIABLE S, K\n"
                L"  S = A + B * 3\n"
                L"  IF S > 10 THEN\n"
                L"    S = S - 10\n"
                L"  ELSE\n"
                L"    S = S + 1\n"
                L"  END IF\n"
                L"  FOR K = 1 TO 4\n"
                L"    S = S + K\n"
                L"  NEXT\n"
                L"  DO WHILE S < 100\n"
                L"    S = S * 2\n"
                L"  LOOP\n"
                L"  SELECT CASE S\n"
                L"  CASE 1 TO 50\n"
                L"    S = 0\n"
                L"  END SELECT\n"
                L"  " + p + L" = S & \"x\"\n"
                L"END FUNCTION\n";
    }
    return text;
}

// The same module in VBScript: SELECT CASE has no ranges there, so the range is a condition.
std::wstring PeerSource() {
    std::wstring text = L"Dim TOTAL\n";
    for (int i = 0; i < kProcedures; ++i) {
        const std::wstring p = L"P" + std::to_wstring(i);
        text += L"Function " + p + L"(A, B)\n"
                L"  Dim S, K\n"
                L"  S = A + B * 3\n"
                L"  If S > 10 Then\n"
                L"    S = S - 10\n"
                L"  Else\n"
                L"    S = S + 1\n"
                L"  End If\n"
                L"  For K = 1 To 4\n"
                L"    S = S + K\n"
                L"  Next\n"
                L"  Do While S < 100\n"
                L"    S = S * 2\n"
                L"  Loop\n"
                L"  Select Case True\n"
                L"  Case S >= 1 And S <= 50\n"
                L"    S = 0\n"
                L"  End Select\n"
                L"  " + p + L" = S & \"x\"\n"
                L"End Function\n";
    }
    return text;
}

// The module classes report the summed sizes of their arena and code blocks as size hints, so
// that a load can take each in one block; the test module reports none. These modules sum them
// as the module classes do, on every save.
struct HintingModule : TestModule {
    HintingModule() { operations = HintingOperations(); }
    static void SizeHints(ModuleObject* self, uint32_t* arenaBytes, uint32_t* codeBytes) {
        auto* module = static_cast<HintingModule*>(self);
        *arenaBytes = *codeBytes = 0;
        for (const ArenaBlock* b = module->arena; b; b = b->previous) *arenaBytes += b->used;
        for (const CodeBlock* b = module->code; b; b = b->previous) *codeBytes += b->used;
    }
    static const ModuleOperations* HintingOperations() {
        static const ModuleOperations operations = [] {
            TestModule module;
            ModuleOperations copy = *module.operations;
            copy.sizeHints = SizeHints;
            return copy;
        }();
        return &operations;
    }
};

// The best of several rounds; each round runs every side once, so that a change in the
// machine's load falls on all of them alike. Negative when a side failed.
constexpr int kRounds = 11;
struct Sides {
    double compile = -1, saveLoad = -1, saveLoadFresh = -1, load = -1, vbscript = -1;
};
void KeepBest(double& best, double t) {
    if (t >= 0 && (best < 0 || t < best)) best = t;
}

bool Compile(TestModule& module, const CountedText* source) {
    try {
        if (IUnknown* names = CompileModule(&module, source, 0)) names->Release();
        return true;
    } catch (CTvmException*) {
        ClearPendingError();
        return false;
    }
}

}  // namespace

int main() {
    const std::wstring text = Source();
    CountedText* source = CountedTextFromWide(text.c_str());
    HintingModule compiled;
    compiled.hasDeclarationHolder = false;
    if (!Compile(compiled, source)) {
        printf("module image: the source did not compile\n");
        return 1;
    }
    std::vector<uint8_t> image(SaveModuleImage(&compiled, nullptr, 0));
    SaveModuleImage(&compiled, image.data(), static_cast<uint32_t>(image.size()));

    CoInitialize(nullptr);
    const std::wstring peerText = PeerSource();
    Sides best;
    std::vector<uint8_t> kept;
    for (int round = 0; round < kRounds; ++round) {
        {
            TestModule module;
            module.hasDeclarationHolder = false;
            const double t0 = BenchNow();
            if (!Compile(module, source)) break;
            KeepBest(best.compile, BenchNow() - t0);
        }
        {
            HintingModule module;
            const double t0 = BenchNow();
            // The caller's kept buffer, grown when a save needs more.
            const uint32_t size = SaveModuleImage(&compiled, nullptr, 0);
            if (kept.size() < size) kept.resize(size);
            SaveModuleImage(&compiled, kept.data(), size);
            LoadModuleImage(&module, kept.data(), size);
            KeepBest(best.saveLoad, BenchNow() - t0);
        }
        {
            HintingModule module;
            const double t0 = BenchNow();
            // A buffer of its own for this save: the writer fills every byte of it, so it need
            // not be cleared.
            const uint32_t size = SaveModuleImage(&compiled, nullptr, 0);
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
            SaveModuleImage(&compiled, bytes.get(), size);
            LoadModuleImage(&module, bytes.get(), size);
            KeepBest(best.saveLoadFresh, BenchNow() - t0);
        }
        {
            HintingModule module;
            const double t0 = BenchNow();
            LoadModuleImage(&module, image.data(), static_cast<uint32_t>(image.size()));
            KeepBest(best.load, BenchNow() - t0);
        }
        KeepBest(best.vbscript, VbscriptParseSeconds(peerText));
    }
    CoUninitialize();
    const double compileTime = best.compile, saveLoadTime = best.saveLoad, freshTime = best.saveLoadFresh,
                 loadTime = best.load, vbscriptTime = best.vbscript;
    FreeCountedText(source);
    if (compileTime < 0) {
        printf("module image: the compile did not run\n");
        return 1;
    }
    char note[64];
    std::snprintf(note, sizeof note, "image of %u bytes", static_cast<unsigned>(image.size()));
    PrintBenchRatio("save + load, module of 20,000 lines", "CompileModule", compileTime * 1e3, saveLoadTime * 1e3, "ms",
                    note);
    PrintBenchRatio("save + load, into a buffer taken afresh", "CompileModule", compileTime * 1e3, freshTime * 1e3,
                    "ms", note);
    PrintBenchRatio("load alone, module of 20,000 lines", "CompileModule", compileTime * 1e3, loadTime * 1e3, "ms", note);
    if (vbscriptTime < 0)
        printf("module image: VBScript did not compile the peer text\n");
    else
        PrintBenchRatio("load alone, module of 20,000 lines", "VBScript", vbscriptTime * 1e3, loadTime * 1e3, "ms",
                        note);
    return 0;
}
