// The executor against Wine's VBScript: one loop-heavy function (two nested FOR loops of 1,000
// passes each, a multiplication, MOD, an IF and additions: 10^6 passes) run once per round on
// each side. Ours is the compiled record tree run by the block run; VBScript's is the same
// function parsed once and called through its script dispatch.
#include <windows.h>
#include <initguid.h>
#include <activscp.h>

#include <cstdio>
#include <functional>

#include "bench/bench_common.h"
#include "bench/vbscript_peer.h"
#include "macro/code_emitter.h"
#include "macro/executor.h"
#include "macro/test_module.h"
#include "runtime/fault.h"

namespace {

// For i = 1, j = 3 the remainder is 3 and total grows by 3; for j = 1 it is 1 and total drops by
// 1. BuildWork must emit the same steps, since main compares the two answers.
const wchar_t kScript[] =
    L"Function Work()\n"
    L"  Dim i, j, total\n"
    L"  total = 0\n"
    L"  For i = 1 To 1000\n"
    L"    For j = 1 To 1000\n"
    L"      If (i * j) Mod 7 = 3 Then total = total + j Else total = total - 1\n"
    L"    Next\n"
    L"  Next\n"
    L"  Work = total\n"
    L"End Function\n";

// ---- Our side: the same function as the code generator lays it out.
using Emit = std::function<void()>;

// Writes records in prefix order: an operator or statement comes first and its operands follow.
// Lengths not yet known are patched in once the nested parts have been emitted.
struct Builder {
    CodeEmitter em{};
    uint32_t position = 0;
    uint32_t Record(uint32_t kind, uint32_t size) { return EmitInstruction(&em, kind, ++position, size); }
    uint32_t Here() { return SegmentEnd(&em); }
    // Records are kept as offsets and looked up again for each write, so no pointer has to survive
    // later emits.
    void Set(uint32_t r, uint32_t offset, uint32_t word) {
        *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(InstructionAt(&em, r)) + offset) = word;
    }
    // Stores a distance relative to the record's own start: a record at 40 patched when the
    // segment ends at 100 gets 60.
    void SetEnd(uint32_t r, uint32_t offset = 4) { Set(r, offset, Here() - r); }
    void Int(int32_t v) {
        const uint32_t r = Record(kExLiteral, sizeof(LiteralRecord));
        auto* literal = RecordOf<LiteralRecord>(&em, r);
        literal->value = ValueCell{kTagInt32, {}, {}};
        literal->value.v.i32 = v;
    }
    void Var(uint32_t kind, VariableEntry* v) {
        Set(Record(kind, 8), 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)));
    }
    void Get(VariableEntry* v) { Var(kExModuleVariable, v); }
    void Ref(VariableEntry* v) { Var(kExModuleVariableRef, v); }
    // The order of the two callbacks is the order of the operands in the segment, which matters
    // for Modulo and Subtract.
    void Op(uint32_t kind, Emit l, Emit r) {
        Record(kind, 4);
        l();
        r();
    }
    // The value is emitted before the reference to its target, and the end distance is taken only
    // after both.
    void Assign(VariableEntry* v, Emit value) {
        const uint32_t r = Record(kStAssign, 8);
        value();
        Ref(v);
        SetEnd(r);
    }
    // Offset 8 receives the distance to the body and offset 4 the distance past the whole loop.
    // The first must be set before body() runs and the second after it, as both are measured from
    // the current end.
    void For(VariableEntry* v, int32_t from, int32_t to, Emit body) {
        const uint32_t r = Record(kStFor, 12);
        Int(from);
        Ref(v);
        Int(to);
        SetEnd(r, 8);
        body();
        SetEnd(r);
    }
    // The name text stays owned by this function, which frees it after the declaration.
    VariableEntry* Variable(const wchar_t* name) {
        CountedText* text = CountedTextFromWide(name);
        VariableEntry* entry = DeclareTableVariable(em.variables, em.names, &em.arena, text, nullptr);
        FreeCountedText(text);
        return entry;
    }
};

const MainBlockRecord* BuildWork(TestModule* module, VariableEntry** totalOut) {
    static Builder b;
    InitCodeEmitter(&b.em);
    module->operations->resetForCompile(module, &b.em);
    // This block is the first thing in the segment, so its record lies at offset 0, where the
    // final SetEnd expects it.
    BeginCodeBlock(&b.em, kStMainBlock, 0, sizeof(MainBlockRecord));
    VariableEntry* i = b.Variable(L"i");
    VariableEntry* j = b.Variable(L"j");
    VariableEntry* total = b.Variable(L"total");
    b.Assign(total, [&] { b.Int(0); });
    b.For(i, 1, 1000, [&] {
        b.For(j, 1, 1000, [&] {
            const uint32_t r = b.Record(kStIf, 12);
            const uint32_t arm = b.Record(kStIfArm, 8);
            // Nested from the outside in: Equal(Modulo(Multiply(i, j), 7), 3).
            b.Op(kExEqual, [&] {
                b.Op(kExModulo, [&] { b.Op(kExMultiply, [&] { b.Get(i); }, [&] { b.Get(j); }); }, [&] { b.Int(7); });
            }, [&] { b.Int(3); });
            b.Assign(total, [&] { b.Op(kExAdd, [&] { b.Get(total); }, [&] { b.Get(j); }); });
            // The end of the arm is also where the ELSE statements begin, so the arm's offset 4
            // and the IF's offset 8 are both set here. The IF's own end follows after the ELSE
            // assignment.
            b.SetEnd(arm);
            b.SetEnd(r, 8);
            b.Assign(total, [&] { b.Op(kExSubtract, [&] { b.Get(total); }, [&] { b.Int(1); }); });
            b.SetEnd(r);
        });
    });
    b.Record(kStEndMarker, 4);
    // Patches offset 28 of the main block with the distance to the segment's end, so nothing may
    // be emitted after it.
    b.SetEnd(0, 28);
    auto* block = static_cast<const MainBlockRecord*>(InsertBlockByLine(&b.em));
    // The module takes over the block here, and chainWord has to be read before the emitter is
    // destroyed.
    module->operations->takeCode(module, const_cast<MainBlockRecord*>(block), b.em.chainWord);
    DestroyCodeEmitter(&b.em);
    *totalOut = total;
    return block;
}

// ---- The peer: the same function in VBScript, called through its script dispatch.
struct VbsWork {
    BenchVbscriptDispatch script;
    DISPID work = 0;
    bool Start() {
        if (!script.Start(kScript)) return false;
        // The name is resolved once here, which keeps the lookup out of the timed calls.
        LPOLESTR name = const_cast<LPOLESTR>(L"Work");
        return SUCCEEDED(script.dispatch()->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &work));
    }
    long Call() {
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        script.dispatch()->Invoke(work, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr,
                                  nullptr);
        // The script decides at run time which numeric type it returns. Converting in place to
        // VT_I4 makes lVal the right field to read.
        VariantChangeType(&result, &result, 0, VT_I4);
        const long value = result.lVal;
        VariantClear(&result);
        return value;
    }
};

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The inner scope destroys the script and the module before CoUninitialize, while COM is
        // still running.
        VbsWork vbs;
        if (!vbs.Start()) {
            printf("VBScript is not available\n");
            return 1;
        }
        TestModule module;
        VariableEntry* total = nullptr;
        const MainBlockRecord* block = BuildWork(&module, &total);
        const int rounds = 2;
        long peerResult = 0;
        int32_t ourResult = 0;
        const double t0 = BenchNow();
        for (int r = 0; r < rounds; ++r) peerResult = vbs.Call();
        const double t1 = BenchNow();
        for (int r = 0; r < rounds; ++r) {
            RunMainBlock(block, &module);
            // The run leaves its answer in the module variable total. The mask removes the top bit
            // of its number to get the cell index.
            ourResult = module.variableCells[total->number & 0x7FFFFFFF].v.i32;
        }
        const double t2 = BenchNow();
        if (peerResult != ourResult) printf("different answers: %ld / %d\n", peerResult, ourResult);
        // Seconds per round, printed as milliseconds. One round is 10^6 passes, so the printed
        // figure also reads as nanoseconds per pass: 250 ms means 250 ns.
        const double peer = (t1 - t0) / rounds, ours = (t2 - t1) / rounds;
        PrintBenchRatio("nested FOR, MOD, IF (10^6 passes)", "VBScript", peer * 1e3, ours * 1e3, "ms");
    }
    CoUninitialize();
    return 0;
}
