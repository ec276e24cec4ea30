// The compiler against Wine's VBScript on the same program: a generated module of 1,334
// functions of 15 lines (declarations, arithmetic, IF/ELSEIF/ELSE, FOR, the result), parsed by
// ParseSource and compiled whole by CompileModule, and compiled by VBScript's ParseScriptText
// (after SetScriptSite and InitNew, not started); then modules of module variables, parsed and
// compiled whole (the symbol tables' sorted insertions grow with the count). Best of five runs
// each; for the 20,010-line module each round runs VBScript, ParseSource and CompileModule once,
// so that the machine's slower and faster spells fall on every side alike.
#include <initguid.h>

#include <cstdio>
#include <string>

#include "bench/bench_common.h"
#include "bench/vbscript_peer.h"
#include "compiler/compilation_driver.h"
#include "compiler/parse_tree.h"
#include "macro/test_module.h"
#include "runtime/error.h"

namespace {

constexpr int kFunctions = 1334;
constexpr int kRuns = 5;

std::wstring OurModule() {
    std::wstring text;
    for (int i = 0; i < kFunctions; ++i) {
        const std::wstring f = L"F" + std::to_wstring(i);
        text += L"FUNCTION " + f + L"(A, B)\n"
                L"  DECLARE VARIABLE X, Y\n"
                L"  X = A * 2 + B - 1\n"
                L"  IF X > Y THEN\n"
                L"    X = X - Y\n"
                L"  ELSEIF X < Y THEN\n"
                L"    Y = Y - X\n"
                L"  ELSE\n"
                L"    X = X + 1\n"
                L"  END IF\n"
                L"  FOR %I = 1 TO 10\n"
                L"    X = X + %I * Y\n"
                L"  NEXT\n"
                L"  " + f + L" = X + Y\n"
                L"END FUNCTION\n";
    }
    return text;
}

std::wstring PeerModule() {
    std::wstring text;
    for (int i = 0; i < kFunctions; ++i) {
        const std::wstring f = L"F" + std::to_wstring(i);
        text += L"Function " + f + L"(A, B)\n"
                L"  Dim X, Y, I\n"
                L"  X = A * 2 + B - 1\n"
                L"  If X > Y Then\n"
                L"    X = X - Y\n"
                L"  ElseIf X < Y Then\n"
                L"    Y = Y - X\n"
                L"  Else\n"
                L"    X = X + 1\n"
                L"  End If\n"
                L"  For I = 1 To 10\n"
                L"    X = X + I * Y\n"
                L"  Next\n"
                L"  " + f + L" = X + Y\n"
                L"End Function\n";
    }
    return text;
}

// N module variables, each declared, then each assigned from another one: the lookups of every
// name must not walk the whole list of globals.
std::wstring GlobalsModule(int n, bool peer) {
    std::wstring text;
    for (int i = 0; i < n; ++i) text += (peer ? L"Dim G" : L"DECLARE VARIABLE G") + std::to_wstring(i) + L"\n";
    for (int i = 0; i < n; ++i)
        text += L"G" + std::to_wstring(i) + L" = G" + std::to_wstring((7LL * i) % n) + L" + 1\n";
    return text;
}

double OursOnce(const std::wstring& text) {
    ParseContext context{};
    const double t0 = BenchNow();
    ParseNode* tree = context.ParseSource(text.c_str(), kModeModule, nullptr);
    const double t1 = BenchNow();
    if (!tree) {
        printf("our parse failed: row %u at %u:%u\n", context.errorRow, context.errorLine, context.errorColumn);
        return -1;
    }
    FreeParseTree(tree, true);
    return t1 - t0;
}

// The whole compile into a plain module: parse, declaration block, code generation.
double OursCompileOnce(const std::wstring& text) {
    TestModule module;
    CountedText* source = CountedTextFromWide(text.c_str());
    double elapsed = -1;
    try {
        const double t0 = BenchNow();
        CompileModule(&module, source, 0);
        elapsed = BenchNow() - t0;
    } catch (CTvmException* e) {
        printf("our compile failed: row %u at %u:%u\n", e->m_record.innerCode, e->m_record.line, e->m_record.column);
        ClearPendingError();
    }
    FreeCountedText(source);
    return elapsed;
}

// Keeps the shortest of a side's times; a failed run (negative) marks the side failed for good.
void KeepBest(double& best, double t) {
    if (t < 0 || best == -2) {
        best = -2;
        return;
    }
    if (best < 0 || t < best) best = t;
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    const std::wstring ours = OurModule();
    const std::wstring peer = PeerModule();
    double peerTime = -1, ourTime = -1, compileTime = -1;
    for (int i = 0; i < kRuns; ++i) {
        KeepBest(peerTime, VbscriptParseSeconds(peer));
        KeepBest(ourTime, OursOnce(ours));
        KeepBest(compileTime, OursCompileOnce(ours));
    }
    if (peerTime < 0 || ourTime < 0) {
        printf("compile of %d lines: %s did not run\n", kFunctions * 15, peerTime < 0 ? "VBScript" : "ours");
        CoUninitialize();
        return 1;
    }
    printf("%-34s peer %9.3f ms  ours %9.3f ms  peer time / our time %7.2f (%s)\n", "module of 20,010 lines",
           peerTime * 1e3, ourTime * 1e3, peerTime / ourTime, peerTime >= ourTime ? "ours faster" : "ours slower");
    if (compileTime > 0)
        PrintBenchRatio("CompileModule, module of 20,010 lines", "VBScript", peerTime * 1e3, compileTime * 1e3, "ms");

    // Module variables at three sizes: VBScript at the two smaller ones (its lookups grow with
    // the count), ours at all three, parsed and compiled whole, with the growth from 1,000 to
    // 16,000. Each round runs every size and side once, so that the growth compares times of
    // the same spells.
    constexpr int kSizes[] = {1000, 4000, 16000};
    std::wstring ourGlobals[3], peerGlobals[3];
    double parsed[3], compiled[3], peerGlobalsTime[3];
    for (int s = 0; s < 3; ++s) {
        ourGlobals[s] = GlobalsModule(kSizes[s], false);
        if (kSizes[s] <= 4000) peerGlobals[s] = GlobalsModule(kSizes[s], true);
        parsed[s] = compiled[s] = peerGlobalsTime[s] = -1;
    }
    for (int i = 0; i < kRuns; ++i) {
        for (int s = 0; s < 3; ++s) {
            KeepBest(parsed[s], OursOnce(ourGlobals[s]));
            KeepBest(compiled[s], OursCompileOnce(ourGlobals[s]));
            if (!peerGlobals[s].empty()) KeepBest(peerGlobalsTime[s], VbscriptParseSeconds(peerGlobals[s]));
        }
    }
    for (int s = 0; s < 3 && parsed[s] >= 0; ++s) {
        char what[64];
        std::snprintf(what, sizeof what, "%d module variables", kSizes[s]);
        if (kSizes[s] <= 4000) {
            if (peerGlobalsTime[s] > 0) PrintBenchRatio(what, "VBScript", peerGlobalsTime[s] * 1e3, parsed[s] * 1e3, "ms");
        } else {
            char note[64];
            std::snprintf(note, sizeof note, "%.1f x the time of 1,000", parsed[s] / parsed[0]);
            printf("%-44s ours %10.2f ms  (%s)\n", what, parsed[s] * 1e3, note);
        }
    }
    for (int s = 0; s < 3 && compiled[s] >= 0; ++s) {
        char what[64];
        std::snprintf(what, sizeof what, "CompileModule, %d module variables", kSizes[s]);
        char note[64];
        std::snprintf(note, sizeof note, "%.1f x the time of 1,000", compiled[s] / compiled[0]);
        if (kSizes[s] <= 4000) {
            if (peerGlobalsTime[s] > 0)
                PrintBenchRatio(what, "VBScript", peerGlobalsTime[s] * 1e3, compiled[s] * 1e3, "ms", note);
        } else {
            printf("%-44s ours %10.2f ms  (%s)\n", what, compiled[s] * 1e3, note);
        }
    }
    CoUninitialize();
    return 0;
}
