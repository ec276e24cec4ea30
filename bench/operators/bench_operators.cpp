// The operator tables on value cells against OLE Automation's VARIANT operators (VarAdd,
// VarMul, VarSub, VarCmp, VarCat) on the same operands, and member lookup by name in a
// member table against ITypeInfo::GetIDsOfNames on a type with the same 35 names.
#include "bench/bench_common.h"
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "macro/member_table.h"
#include "runtime/decimal.h"
#include "runtime/exact_values.h"
#include "runtime/name_hash.h"
#include "runtime/operators.h"

namespace {

// Operand pairs in one pass. Measure divides by this number, so a pass has to perform exactly this
// many operations.
constexpr int kOperands = 512;
// Results are stored here because a write to a volatile cannot be dropped, which keeps the
// measured calls from being optimised away.
volatile int32_t g_sink;

// Answers nanoseconds for one operation, not for one pass: 500 rounds of 512 pairs are divided by
// 256,000.
template <typename F>
double Measure(int rounds, F&& pass) {
    return BenchBestNsPerOperation(double(rounds) * kOperands, [&] {
        for (int r = 0; r < rounds; ++r) pass();
    });
}

// The same operands in both representations: left[i] equals vleft[i] and right[i] equals
// vright[i]. The cells and the variants own their texts separately, so the destructor clears all
// four.
struct Operands {
    std::vector<ValueCell> left, right;
    std::vector<VARIANT> vleft, vright;
    Operands() : left(kOperands), right(kOperands), vleft(kOperands), vright(kOperands) {}
    ~Operands() {
        for (int i = 0; i < kOperands; ++i) {
            ClearValue(&left[i]);
            ClearValue(&right[i]);
            VariantClear(&vleft[i]);
            VariantClear(&vright[i]);
        }
    }
};

// Writes one drawn value into both the cell and the variant. What they held before is overwritten
// without being released, so both must be free of owned data on entry.
void SetCell(ValueCell* c, VARIANT* v, int kind, BenchLcg& g) {
    std::memset(c, 0, sizeof *c);
    VariantInit(v);
    switch (kind) {
    case kTypeInt32: {
        // Values run from -1,000,000 to 999,999, so a sum of two stays far inside 32 bits and the
        // addition does not overflow.
        const int32_t x = static_cast<int32_t>(g.Next() % 2000000) - 1000000;
        c->tag = kTagInt32, c->v.i32 = x;
        v->vt = VT_I4, v->lVal = x;
        break;
    }
    case kTypeReal8: {
        // Moves the draw down by 2^31 to get both signs, then scales it to leave a fraction: a
        // draw of 0 gives -2097152.0.
        const double x = (double(g.Next()) - 2147483648.0) / 1024.0;
        c->tag = kTagReal8, c->v.r8 = x;
        v->vt = VT_R8, v->dblVal = x;
        break;
    }
    case kTypeCurrency: {
        // Both sides take the same raw integer, counted in ten-thousandths. A draw of 12345
        // becomes 123450, which is 12.345; the largest value is 999,999.999.
        const int64_t x = int64_t(g.Next() % 1000000000u) * 10;
        c->tag = kTagCurrency, c->v.currency = x;
        v->vt = VT_CY, v->cyVal.int64 = x;
        break;
    }
    case kTypeDecimal: {
        wchar_t text[32];
        // Four digits always follow the point: parts 12 and 34 give 12.0034. Both sides parse this
        // one text, so they start from the same number.
        swprintf(text, 32, L"%u.%04u", g.Next() % 100000000u, g.Next() % 10000u);
        DecimalNumber d;
        DecimalParse(&d, text, 0, 0);
        StoreDecimalPayload(c, &d);
        v->vt = VT_DECIMAL;
        VarDecFromStr(text, LOCALE_INVARIANT, 0, &v->decVal);
        // decVal overlays the whole VARIANT, and its reserved first word lies on vt. The type is
        // therefore set again after the conversion has written there.
        v->vt = VT_DECIMAL;
        break;
    }
    default: {
        wchar_t text[32];
        // The first number is below 1000 but padded to six digits, as in name000123_45. Any two
        // texts thus share at least the seven characters name000, and a comparison has to read
        // past them.
        swprintf(text, 32, L"name%06u_%u", g.Next() % 1000u, g.Next() % 100u);
        c->v.text = CountedTextFromWide(text);
        c->tag = kTagOwnedString;
        v->vt = VT_BSTR, v->bstrVal = SysAllocString(text);
        break;
    }
    }
}

Operands Make(int leftKind, int rightKind, BenchLcg& g) {
    Operands o;
    for (int i = 0; i < kOperands; ++i) {
        SetCell(&o.left[i], &o.vleft[i], leftKind, g);
        SetCell(&o.right[i], &o.vright[i], rightKind, g);
    }
    return o;
}

using CellOperation = void (*)(ValueCell*, ValueCell*);
using VariantOperation = HRESULT(WINAPI*)(LPVARIANT, LPVARIANT, LPVARIANT);

void CompareArithmetic(const char* what, const char* peer, int leftKind, int rightKind, CellOperation ours,
                       VariantOperation theirs, int rounds, const char* note = nullptr) {
    BenchLcg g;
    Operands o = Make(leftKind, rightKind, g);
    const double ourTime = Measure(rounds, [&] {
        for (int i = 0; i < kOperands; ++i) {
            ValueCell r;
            // Our operators leave the result in their left operand, so the cell is copied first.
            // That copy is part of our time; the VARIANT functions write to a separate result
            // instead.
            CopyValueShallow(&r, &o.left[i]);
            ours(&r, &o.right[i]);
            g_sink = static_cast<int32_t>(r.tag);
            // Releasing the result is timed on both sides, which matters where it owns memory, as
            // a joined text does.
            ClearValue(&r);
        }
    });
    const double peerTime = Measure(rounds, [&] {
        for (int i = 0; i < kOperands; ++i) {
            VARIANT r;
            VariantInit(&r);
            theirs(&o.vleft[i], &o.vright[i], &r);
            g_sink = r.vt;
            VariantClear(&r);
        }
    });
    PrintBenchRatio(what, peer, peerTime, ourTime, "ns", note);
}

void CompareTexts() {
    BenchLcg g;
    Operands o = Make(kTypeString, kTypeString, g);
    const double ourTime = Measure(200, [&] {
        // A comparison answers a plain number, so there is no result cell to copy or clear. The
        // two sides' numbers go to the sink and are not checked against each other.
        for (int i = 0; i < kOperands; ++i) g_sink = OperatorTables::Compare(&o.left[i], &o.right[i]);
    });
    const double peerTime = Measure(200, [&] {
        for (int i = 0; i < kOperands; ++i) g_sink = VarCmp(&o.vleft[i], &o.vright[i], LOCALE_INVARIANT, 0);
    });
    PrintBenchRatio("text compare (VarCmp)", "oleaut32", peerTime, ourTime, "ns", "target 3x");
}

// ---- Member lookup ------------------------------------------------------------------------

const wchar_t* const kNames[35] = {
    L"ABORT", L"ACTIVATE", L"ADDREFERENCE", L"APPLICATION", L"BREAKKEY", L"CALLMACRO", L"CAPTION", L"CLEAR",
    L"CLOSE", L"COMPILE", L"COUNT", L"CREATEOBJECT", L"DEBUGGER", L"DESCRIPTION", L"ENGINEVERSION", L"ERRORS",
    L"EVALUATE", L"EXECUTE", L"FULLNAME", L"GETOBJECT", L"HELPFILE", L"ITEM", L"LASTERROR", L"LOADMODULE",
    L"MODULES", L"NAME", L"OPTIONS", L"PARENT", L"PATH", L"PROJECT", L"QUIT", L"REFERENCES", L"RUN",
    L"STATUS", L"VISIBLE"};

// A member table built by hand. The table points into index, members and record, and their entries
// point into blocks, so none of these may be changed, and the object may not be copied, once the
// table is filled in.
struct NameTable {
    std::vector<std::vector<uint32_t>> blocks;  // MemberNameEntry blocks
    std::vector<MemberIndexEntry> index;
    std::vector<MemberDescriptor> members;
    NativeMemberTable table{};
    EngineClassRecord record{};
    NameTable() {
        for (int i = 0; i < 35; ++i) {
            const uint32_t count = static_cast<uint32_t>(wcslen(kNames[i])) + 1;
            // Two header words, then the characters packed two to a word and rounded up. NAME with
            // its closing zero is 5 units, so it takes 2 + 3 words, and the unused last half stays
            // zero.
            std::vector<uint32_t> block(2 + (count + 1) / 2, 0);
            block[0] = NameHash(kNames[i]);
            block[1] = count;
            std::memcpy(&block[2], kNames[i], 2 * count);
            blocks.push_back(block);
        }
        for (int i = 0; i < 35; ++i) {
            auto* entry = reinterpret_cast<const MemberNameEntry*>(blocks[i].data());
            // Ids start at 1, the same numbers MakeTypeInfo gives as memid, so both lookups answer
            // alike for a name.
            index.push_back({entry, i + 1});
            members.push_back({entry, nullptr, nullptr, nullptr, 0});
        }
        // Sorting moves the ids along with their names. The members are not sorted, so the member
        // with a given id stays at members[id - 1].
        std::sort(index.begin(), index.end(), [](const MemberIndexEntry& a, const MemberIndexEntry& b) {
            return CompareMemberNames(a.name, b.name) < 0;
        });
        // Taken last, when the vectors have stopped growing: a later push_back could move their
        // storage and leave these pointers dangling.
        table = NativeMemberTable{&record, 1, index.data(), 35, nullptr, 0, members.data(), 35, nullptr, 0};
    }
};

// Builds a dispatch interface with the 35 names through the type library builder and answers its
// ITypeInfo, which the caller must release, or null when the library cannot be created.
// SaveAllChanges is not called; the type is used straight from the builder.
ITypeInfo* MakeTypeInfo() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"bench_operators.tlb";
    ICreateTypeLib2* lib = nullptr;
    if (FAILED(CreateTypeLib2(SYS_WIN32, path.c_str(), &lib))) return nullptr;
    ICreateTypeInfo* create = nullptr;
    lib->CreateTypeInfo(const_cast<LPOLESTR>(L"IBench"), TKIND_DISPATCH, &create);
    for (int i = 0; i < 35; ++i) {
        FUNCDESC f = {};
        f.memid = i + 1;
        f.funckind = FUNC_DISPATCH;
        f.invkind = INVOKE_FUNC;
        f.callconv = CC_STDCALL;
        f.elemdescFunc.tdesc.vt = VT_I4;
        create->AddFuncDesc(i, &f);
        LPOLESTR name = const_cast<LPOLESTR>(kNames[i]);
        // Names the function just added at index i, so it has to come after AddFuncDesc. The
        // single name is the function's own, as it has no parameters.
        create->SetFuncAndParamNames(i, &name, 1);
    }
    create->LayOut();
    ITypeInfo* info = nullptr;
    create->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&info));
    // The ITypeInfo holds a reference of its own, so the builder's two references can be dropped
    // here.
    create->Release();
    lib->Release();
    return info;
}

void CompareLookups() {
    NameTable names;
    ITypeInfo* info = MakeTypeInfo();
    if (!info) {
        std::printf("member lookup: no type information to compare with\n");
        return;
    }
    // The callers' spellings: mixed case, as scripts write them.
    std::vector<std::wstring> asked;
    for (const wchar_t* n : kNames) {
        std::wstring s = n;
        // Starts at the second letter, so ADDREFERENCE is asked for as Addreference and both
        // lookups have to ignore case.
        for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<wchar_t>(towlower(s[i]));
        asked.push_back(s);
    }
    // Normalised and hashed before the clock starts. The hashed lookup is thus timed without that
    // work, while the lookup by name is handed the raw spelling.
    std::vector<NormalizedName*> normalized;
    std::vector<uint32_t> hashes;
    for (const std::wstring& s : asked) {
        normalized.push_back(new NormalizedName(s.c_str()));
        hashes.push_back(normalized.back()->hash());
    }
    constexpr int kRounds = 2000;
    auto run = [&](auto&& one) {
        // One timed run makes 2000 * 35 = 70,000 lookups, and the figure is the time of a single
        // one.
        return BenchBestNsPerOperation(double(kRounds) * 35, [&] {
            for (int r = 0; r < kRounds; ++r)
                for (int i = 0; i < 35; ++i) g_sink = one(i);
        });
    };
    const double peer = run([&](int i) {
        LPOLESTR name = const_cast<LPOLESTR>(asked[i].c_str());
        MEMBERID id = 0;
        info->GetIDsOfNames(&name, 1, &id);
        return id;
    });
    const double byName = run([&](int i) { return FindTableMember(&names.table, asked[i].c_str()); });
    const double hashed = run([&](int i) { return FindTableMemberHashed(&names.table, normalized[i]->text(), hashes[i]); });
    PrintBenchRatio("FindMember, 35 names (GetIDsOfNames)", "ITypeInfo", peer, byName, "ns", "target 3x");
    PrintBenchRatio("FindMemberHashed, 35 names (GetIDsOfNames)", "ITypeInfo", peer, hashed, "ns", "target 10x");
    for (NormalizedName* n : normalized) delete n;
    info->Release();
}

}  // namespace

int main() {
    CompareArithmetic("i4 + i4 (VarAdd)", "oleaut32", kTypeInt32, kTypeInt32, OperatorTables::Add, VarAdd, 500, "target 3x");
    CompareArithmetic("r8 * r8 (VarMul)", "oleaut32", kTypeReal8, kTypeReal8, OperatorTables::Multiply, VarMul, 500,
                      "target 3x");
    CompareArithmetic("i4 - r8 (VarSub)", "oleaut32", kTypeInt32, kTypeReal8, OperatorTables::Subtract, VarSub, 500);
    CompareArithmetic("currency + currency (VarAdd)", "oleaut32", kTypeCurrency, kTypeCurrency, OperatorTables::Add,
                      VarAdd, 500);
    // Decimals and texts run 100 rounds instead of 500. The figures stay comparable, since each is
    // divided by its own number of operations, here 51,200.
    CompareArithmetic("decimal * decimal (VarMul)", "oleaut32", kTypeDecimal, kTypeDecimal, OperatorTables::Multiply,
                      VarMul, 100);
    CompareTexts();
    CompareArithmetic("text & text (VarCat)", "oleaut32", kTypeString, kTypeString, ConcatenateValues, VarCat, 100);
    CompareLookups();
    return 0;
}
