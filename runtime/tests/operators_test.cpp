// The operator tables and the operators outside them. The four matrices below are the tables'
// contract, written as text: every pair of them runs on a sample of each type and is checked
// against its code (the result type, the error row, or what the resolution or normalisation
// it stands for gives).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/decimal.h"
#include "runtime/engine_object.h"
#include "runtime/exact_values.h"
#include "runtime/operators.h"
#include "runtime/structure.h"
#include "runtime_test_support.h"

namespace {

// TestOptions hands this word to the runtime through the hook the fixture installs, so a test
// switches behaviour in mid-run by assigning it. The tests below use three bits: 0x4000 refuses
// most mixed comparisons, 1 folds case when texts are compared, and 0x200 leaves out the closing
// NUL when a text is joined to a binary.
uint32_t g_options = 0;
uint32_t TestOptions() { return g_options; }

// Columns and rows of the matrices: the type codes each name stands for.
std::vector<uint32_t> TypesOf(const std::string& name) {
    // Group names are matched as whole strings, spaces and commas included, so a heading in a
    // matrix must be spelled exactly as here. A group gives several type codes, and the pair loops
    // then run every member under the one code written in the cell.
    if (name == "nil, bool, i1, i2") return {kTypeNil, kTypeBoolean, kTypeInt8, kTypeInt16};
    if (name == "date, time, dtm") return {kTypeDate, kTypeTime, kTypeDateTime};
    if (name == "date, time, dtm, intv") return {kTypeDate, kTypeTime, kTypeDateTime, kTypeInterval};
    if (name == "i1, i2") return {kTypeInt8, kTypeInt16};
    if (name == "O") return {kTypeReference};
    if (name == "X") return {kTypeArray, kTypeAssocArray, kTypeIUnknown};
    static const std::pair<const char*, uint32_t> names[] = {
        {"nil", kTypeNil}, {"bool", kTypeBoolean}, {"i1", kTypeInt8}, {"i2", kTypeInt16}, {"i4", kTypeInt32},
        {"r4", kTypeReal4}, {"r8", kTypeReal8}, {"cur", kTypeCurrency}, {"dec", kTypeDecimal}, {"date", kTypeDate},
        {"time", kTypeTime}, {"dtm", kTypeDateTime}, {"intv", kTypeInterval}, {"str", kTypeString}, {"bin", kTypeBinary}};
    for (const auto& n : names)
        if (name == n.first) return {n.second};
    // The empty list returned below would make the loops pass over the whole row or column without
    // a check, so the failure recorded here is what makes a misspelt heading visible.
    ADD_FAILURE() << "unknown column " << name;
    return {};
}

// columns[i] lists the types that heading i stands for. Each row pairs its left-hand types with
// one code per column, so rows[r].second[i] belongs to columns[i] and covers every combination of
// the two type lists.
struct Matrix {
    std::vector<std::vector<uint32_t>> columns;
    std::vector<std::pair<std::vector<uint32_t>, std::vector<std::string>>> rows;
};

// Splits a table line at its bars and trims blanks. The line must hold at least one bar: the piece
// before the first one is dropped at the end. "| i4 | I | n |" splits into "", "i4", "I", "n" and
// returns the last three; getline yields no extra piece after a closing bar.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '|')) {
        const size_t a = cell.find_first_not_of(' ');
        const size_t b = cell.find_last_not_of(' ');
        // A blank cell has no first non-space, and substr would throw on that npos, so it becomes
        // an empty string instead.
        out.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    return std::vector<std::string>(out.begin() + 1, out.end());
}

// Turns one matrix text into type codes and cell codes. The first line with a bar is the heading,
// and each later line with a bar is a row.
Matrix Parse(const char* text) {
    Matrix m;
    std::istringstream in(text);
    std::string line;
    // The loop has no body because its condition does the work: it drops lines without a bar, such
    // as the empty one after the opening of the raw string, and stops with the heading still in
    // line.
    while (std::getline(in, line) && line.find('|') == std::string::npos) {
    }
    std::vector<std::string> head = Cells(line);
    // Starts at 1 because cell 0 is the corner label, not a type.
    for (size_t i = 1; i < head.size(); ++i) m.columns.push_back(TypesOf(head[i]));
    while (std::getline(in, line)) {
        if (line.find('|') == std::string::npos) continue;
        std::vector<std::string> cells = Cells(line);
        std::vector<std::string> codes(cells.begin() + 1, cells.end());
        // Codes are matched to columns by position alone, so one missing cell would shift the rest
        // of the row and leave the pair loops indexing past its end.
        EXPECT_EQ(codes.size(), m.columns.size()) << line;
        m.rows.push_back({TypesOf(cells[0]), codes});
    }
    return m;
}

// Rows are the left operand and columns the right. Expected turns each code into a result: I, R, C
// and D name a result type, n means "as the normalised pair gives", and rL, rR and rB mean "as the
// resolved pair gives". Codes with T or V concern dates and intervals; date + i4 is T+i and stays
// date-like, while date + date is also T+i but fails, since the right date cannot become an
// interval.
const char kAdd[] = R"(
| L \ R | nil | bool | i1 | i2 | i4 | r4 | r8 | cur | dec | date | time | dtm | intv | str | O |
| nil, bool, i1, i2 | n | n | n | n | I | n | R | C | D | i+T | i+T | i+T | i+V | n | rR |
| i4 | I | I | I | I | I | n | R | C | D | i+T | i+T | i+T | i+V | n | rR |
| r4 | n | n | n | n | n | n | R | C | D | i+T | i+T | i+T | i+V | n | rR |
| r8 | R | R | R | R | R | R | R | C | D | i+T | i+T | i+T | i+V | n | rR |
| cur | C | C | C | C | C | C | C | C | D | i+T | i+T | i+T | i+V | n | rR |
| dec | D | D | D | D | D | D | D | D | D | i+T | i+T | i+T | i+V | D | rR |
| date | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | i+T | TV | T+i | rR |
| time | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | i+T | T+i | i+T | TV | T+i | rR |
| dtm | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | T+i | TV | T+i | rR |
| intv | V+i | V+i | V+i | V+i | V+i | V+i | V+i | V+i | V+i | VT | VT | VT | VV | V+i | rR |
| str | n | n | n | n | n | n | n | n | D | i+T | i+T | i+T | i+V | n | rR |
| O | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rB |
)";

// Unlike the addition table, two date-likes meet under TT and give an interval, and a number minus
// a date-like has no date result: it follows n or the type of the number.
const char kSubtract[] = R"(
| L \ R | nil | bool | i1 | i2 | i4 | r4 | r8 | cur | dec | date | time | dtm | intv | str | O |
| nil, bool, i1, i2 | n | n | n | n | I | n | R | C | D | n | n | n | i-V | n | rR |
| i4 | I | I | I | I | I | n | R | C | D | n | n | n | i-V | n | rR |
| r4 | n | n | n | n | n | n | R | C | D | n | n | n | i-V | n | rR |
| r8 | R | R | R | R | R | R | R | C | D | R | R | R | i-V | n | rR |
| cur | C | C | C | C | C | C | C | C | D | C | C | C | i-V | n | rR |
| dec | D | D | D | D | D | D | D | D | D | D | D | D | i-V | D | rR |
| date, time, dtm | T-i | T-i | T-i | T-i | T-i | T-i | T-i | T-i | T-i | TT | TT | TT | TV | T-i | rR |
| intv | V-i | V-i | V-i | V-i | V-i | V-i | V-i | V-i | V-i | V-i | V-i | V-i | VV | V-i | rR |
| str | n | n | n | n | n | n | n | n | D | n | n | n | i-V | n | rR |
| O | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rB |
)";

const char kScale[] = R"(
| L \ R | nil | bool | i1 | i2 | i4 | r4 | r8 | cur | dec | date | time | dtm | intv | str | O |
| nil, bool, i1, i2 | n | n | n | n | I | n | R | C | D | n | n | n | n | n | rR |
| i4 | I | I | I | I | I | n | R | C | D | n | n | n | n | n | rR |
| r4 | n | n | n | n | n | n | R | C | D | n | n | n | n | n | rR |
| r8 | R | R | R | R | R | R | R | C | D | R | R | R | R | n | rR |
| cur | C | C | C | C | C | C | C | C | D | C | C | C | C | n | rR |
| dec | D | D | D | D | D | D | D | D | D | D | D | D | D | D | rR |
| date, time, dtm, intv | n | n | n | n | n | n | R | C | D | n | n | n | n | n | rR |
| str | n | n | n | n | n | n | n | n | D | n | n | n | n | n | rR |
| O | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rB |
)";

// The Compare test reads these codes itself, without Expected. "0" demands equality, E and -E rank
// the other operand against nil by whether it is empty, "-" is always refused, and the r codes
// compare as the resolved pair. For the remaining codes the test demands that nothing is raised,
// except that b, sn, sT and sV are refused under option 0x4000, with one b pair exempt.
const char kCompare[] = R"(
| L \ R | nil | bool | i1, i2 | i4 | r4 | r8 | cur | dec | date, time, dtm | intv | str | bin | X | O |
| nil | 0 | -E | -E | -E | -E | -E | -E | -E | -E | -E | -E | -E | -E | -E |
| bool | E | b | b | b | b | b | b | b | b | b | b | b | b | b |
| i1, i2 | E | b | n | I | n | R | C | D | sn | sn | sn | - | - | rR |
| i4 | E | b | I | I | n | R | C | D | sn | sn | sn | - | - | rR |
| r4 | E | b | n | n | n | R | C | D | sn | sn | sn | - | - | rR |
| r8 | E | b | R | R | R | R | C | D | sn | sn | sn | - | - | rR |
| cur | E | b | C | C | C | C | C | D | sn | sn | sn | - | - | rR |
| dec | E | b | D | D | D | D | D | D | sn | sn | sn | - | - | rR |
| date, time, dtm | E | b | sn | sn | sn | sn | sn | sn | T | sn | sT | - | - | rR |
| intv | E | b | sn | sn | sn | sn | sn | sn | sn | V | sV | - | - | rR |
| str | E | b | sn | sn | sn | sn | sn | sn | sT | sV | S | - | - | rR |
| bin | E | b | - | - | - | - | - | - | - | - | - | B | - | rR |
| X | E | b | - | - | - | - | - | - | - | - | - | - | - | rR |
| O | E | b | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rL | rB |
)";

// The reference samples point at these.
ValueCell g_referenced[2];
// Texts beside a date-like read as dates in comparisons; arithmetic reads them as intervals.
bool g_textsAsDates = false;

// A sample of each type; the text beside a date-like reads as a date, beside an interval as
// an interval.
void Sample(ValueCell* c, uint32_t type, uint32_t other, int side) {
    // Overwrites the cell without releasing it, so the caller must pass one that owns nothing.
    // RunPair passes new cells, and the reference case clears its target first.
    std::memset(c, 0, sizeof *c);
    switch (type) {
    case kTypeNil: c->tag = kTagNil; break;
    case kTypeBoolean: c->tag = kTagBoolean; c->v.boolean = 1; break;
    case kTypeInt8: c->tag = kTagInt8; c->v.i8 = 3; break;
    case kTypeInt16: c->tag = kTagInt16; c->v.i16 = 4; break;
    case kTypeInt32: c->tag = kTagInt32; c->v.i32 = 5; break;
    case kTypeReal4: c->tag = kTagReal4; c->v.r4 = 1.5f; break;
    case kTypeReal8: c->tag = kTagReal8; c->v.r8 = 2.5; break;
    // Currency counts ten-thousandths, so 12500 is 1.25.
    case kTypeCurrency: c->tag = kTagCurrency; c->v.currency = 12500; break;
    case kTypeDecimal: {
        DecimalNumber d;
        DecimalParse(&d, L"1.5", 0, 0);
        StoreDecimalPayload(c, &d);
        break;
    }
    case kTypeDate: SetDateValue(c, 2024, 5, 6); break;
    case kTypeTime: SetTimeValue(c, 11, 1, 1, 0); break;
    case kTypeDateTime: SetDateTimeValue(c, 2024, 5, 6, 11, 1, 1, 0); break;
    case kTypeInterval: c->tag = kTagInterval; c->v.interval.hours = 1; break;
    case kTypeString: {
        const bool dated = other == kTypeDate || other == kTypeTime || other == kTypeDateTime;
        // The conditions are tried from left to right. Beside a date the text is 2024/5/7 in the
        // Compare test but 2:00:00 in the arithmetic tests; beside an interval it is 2:00:00 in
        // both; beside anything else it is 2.
        SetOwnedString(c, dated && g_textsAsDates ? L"2024/5/7" : dated || other == kTypeInterval ? L"2:00:00" : L"2");
        break;
    }
    case kTypeBinary: SetBinaryValue(c, 2, "ab", 1); break;
    case kTypeReference: {
        // A reference to the sample of the type on the other side (or to integer(4)).
        ValueCell* target = &g_referenced[side];
        // The slot still holds the target of an earlier pair, possibly an owned text, and the
        // nested Sample would zero it without releasing it. There is one slot for each side, so
        // two references in one pair keep separate targets.
        ClearValue(target);
        // A reference cannot stand in for itself: the nested call would pick this same slot and
        // leave it pointing at itself. The other listed types get integer(4), so a reference
        // beside an array is tested as an integer beside an array.
        const uint32_t standIn = (other == kTypeReference || other == kTypeArray || other == kTypeAssocArray ||
                                  other == kTypeIUnknown || other == kTypeBinary || other == kTypeNil ||
                                  other == kTypeBoolean)
                                     ? kTypeInt32
                                     : other;
        // The neighbour is passed as integer(4), so a referenced text is the plain 2, never a date
        // or an interval text.
        Sample(target, standIn, kTypeInt32, side);
        InitReferenceValue(c, target);
        break;
    }
    case kTypeArray: {
        DimensionPair pair{2, 0};
        TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
        InitArrayValue(c, spec);
        // The array value is built by now, and the type description still belongs to this
        // function, so it is freed here.
        FreeRuntimeBlock(spec);
        break;
    }
    case kTypeAssocArray: InitAssocArrayValue(c); break;
    case kTypeIUnknown: c->tag = kTagIUnknown; c->v.unknown = nullptr; break;
    default: FAIL() << type;
    }
}

bool IsDateLikeType(uint32_t t) { return t == kTypeDate || t == kTypeTime || t == kTypeDateTime; }

using Arithmetic = void (*)(ValueCell*, ValueCell*);

// Runs the operation on fresh samples: the result's type code, or -row.
int RunPair(Arithmetic op, uint32_t l, uint32_t r, void (*prepare)(ValueCell*) = nullptr) {
    // New cells for each run, because the operation leaves its result in the left operand and the
    // preparation changes both.
    ScopedValue a, b;
    Sample(a.get(), l, r, 0);
    Sample(b.get(), r, l, 1);
    int row = -1;
    try {
        row = RaisedRow([&] {
            if (prepare) {
                // The right operand is prepared before the left. If both preparations would raise,
                // the row reported is that of the right one.
                prepare(b.get());
                prepare(a.get());
            }
            op(a.get(), b.get());
        });
    } catch (CException* e) {
        ADD_FAILURE() << "class library exception " << e->GetRuntimeClass()->m_lpszClassName << " for " << l << ", " << r;
        // MFC exceptions are thrown by pointer and freed with Delete. The failure is already
        // recorded at this point, so the value returned below only ends the pair.
        e->Delete();
        return -1000;
    }
    // One int carries both outcomes: a raised row comes back negated, and a normal result as its
    // type code. RaisedRow gives -1 when nothing was raised, which is why row 0 and above count as
    // raised.
    return row >= 0 ? -row : static_cast<int>(a.cell.type());
}

// These two give the runtime calls the void(ValueCell*) shape that the prepare parameter of
// RunPair takes.
void Normalize(ValueCell* c) { NormalizeOperand(c); }
void Resolve(ValueCell* c) { ResolveValueIfNeeded(c, kResolveAll); }

// What a code of an arithmetic matrix gives for a pair.
int Expected(const std::string& code, Arithmetic op, uint32_t l, uint32_t r, bool divide) {
    if (divide && r == kTypeNil && (code == "I" || code == "R" || code == "C" || code == "D")) return -kErrDivideByZero;
    if (code == "I") return divide ? kTypeReal8 : kTypeInt32;
    if (code == "R") return kTypeReal8;
    if (code == "C") return kTypeCurrency;
    if (code == "D") return kTypeDecimal;
    // The expectation is the same operation run on operands normalised beforehand. This proves
    // that the cell agrees with normalisation, not that the result is right; the value tests
    // further down check actual numbers.
    if (code == "n") return RunPair(op, l, r, Normalize);
    // The three codes are handled alike, since both operands are resolved whichever side holds the
    // reference.
    if (code == "rL" || code == "rR" || code == "rB") return RunPair(op, l, r, Resolve);
    // A date or datetime has no interval: converting one raises row 94.
    const bool leftDated = l == kTypeDate || l == kTypeDateTime;
    const bool rightDated = r == kTypeDate || r == kTypeDateTime;
    // -1 is no row here but a mark for "some date-like type", which CheckArithmetic tests on its
    // own. The exact type varies: a date plus an hour becomes a datetime, while a date plus a
    // whole day stays a date.
    if (code == "T+i" || code == "T-i" || code == "TV") return rightDated ? -kErrCannotConvert : -1;
    // Here the left operand has to become the interval. date + datetime is i+T and raises because
    // the left is dated; time + date is i+T as well, but a time converts, so the result is
    // date-like.
    if (code == "i+T" || code == "VT") return leftDated ? -kErrCannotConvert : -1;
    // A time has no date: against a dated value the difference has no day to count from.
    if (code == "TT") return (l == kTypeTime) != (r == kTypeTime) ? -(kErrDateBase + 0) : kTypeInterval;
    // A dated right operand cannot turn into an interval, so interval - date raises while interval
    // - time gives an interval.
    if (code == "VV" || code == "V+i" || code == "V-i" || code == "i+V" || code == "i-V")
        return (rightDated && code != "i+V" && code != "i-V") ? -kErrCannotConvert : kTypeInterval;
    ADD_FAILURE() << "code " << code;
    return 0;
}

// Prepares the runtime state that the matrices and the later value tests rely on: the option hook,
// the unit of intervals and the reference slots. The base fixture is set up first and torn down
// last, so the changes made here and their undoing fall within its lifetime.
class OperatorTableMatrices : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_runtimeHooks.runtimeOptionWord = TestOptions;
        g_options = 0;
        companion_ = RuntimeCompanionWord();
        // Replaces just the top byte, which chooses the unit a bare number has as an interval, and
        // keeps the lower 24 bits: 0x01001234 would become 0x03001234. The old word is kept so
        // that TearDown can put it back.
        SetRuntimeCompanionWord((companion_ & 0x00FFFFFF) | 0x03000000);  // intervals count hours
        // Sample clears a slot before filling it, so the slots need a valid tag before their first
        // use.
        for (ValueCell& c : g_referenced) c.tag = kTagNil;
    }
    void TearDown() override {
        // Reset here and not in the Compare test, because a failed ASSERT there returns early and
        // would leave the flag set for later tests.
        g_textsAsDates = false;
        // Releases what the last reference samples pointed at, while the runtime is still set up.
        for (ValueCell& c : g_referenced) ClearValue(&c), c.tag = kTagNil;
        SetRuntimeCompanionWord(companion_);
        RuntimeTest::TearDown();
    }

    // Runs the operation on each combination of a row type and a column type and compares the
    // outcome with the code of the cell. Expected may itself run the operation, but each run takes
    // new samples, so the two do not disturb each other.
    void CheckArithmetic(const char* text, Arithmetic op, bool divide) {
        const Matrix m = Parse(text);
        for (const auto& row : m.rows)
            for (size_t c = 0; c < m.columns.size(); ++c)
                for (uint32_t l : row.first)
                    for (uint32_t r : m.columns[c]) {
                        SCOPED_TRACE(testing::Message() << "left " << l << " right " << r << " code " << row.second[c]);
                        const int expected = Expected(row.second[c], op, l, r, divide);
                        const int got = RunPair(op, l, r);
                        // A raised row arrives negated and turns into a huge unsigned number here,
                        // which is no date-like type, so an unexpected error fails this check too.
                        if (expected == -1) EXPECT_TRUE(IsDateLikeType(static_cast<uint32_t>(got))) << got;
                        else EXPECT_EQ(got, expected);
                    }
        // Binary, arrays, associative arrays, IUnknown and void are refused against everything.
        for (uint32_t x : {kTypeBinary, kTypeArray, kTypeAssocArray, kTypeIUnknown})
            for (uint32_t other : {kTypeNil, kTypeInt32, kTypeString, kTypeDate, kTypeReference, kTypeBinary}) {
                // The arithmetic matrices have no rows or columns for these types, so this loop is
                // what covers them, in both operand orders.
                SCOPED_TRACE(testing::Message() << x << " with " << other);
                EXPECT_EQ(RunPair(op, x, other), -kErrBadType);
                EXPECT_EQ(RunPair(op, other, x), -kErrBadType);
            }
    }

    uint32_t companion_ = 0;
};

TEST_F(OperatorTableMatrices, Add) { CheckArithmetic(kAdd, OperatorTables::Add, false); }
TEST_F(OperatorTableMatrices, Subtract) { CheckArithmetic(kSubtract, OperatorTables::Subtract, false); }
TEST_F(OperatorTableMatrices, Multiply) { CheckArithmetic(kScale, OperatorTables::Multiply, false); }
TEST_F(OperatorTableMatrices, Divide) { CheckArithmetic(kScale, OperatorTables::Divide, true); }

// Reduces an order to -1, 0 or 1, because the checks rely on the sign of a comparison and not on
// its size.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Walks the comparison matrix twice, without and with option 0x4000. The checks on a cell run in a
// fixed order: refusals first, then references, then the demand that nothing was raised, and last
// the codes that fix the order against nil.
TEST_F(OperatorTableMatrices, Compare) {
    // A comparison reads a text beside a date as a date, so the sample must be 2024/5/7; the
    // interval text of the arithmetic tests would not do.
    g_textsAsDates = true;
    const Matrix m = Parse(kCompare);
    for (bool strict : {false, true}) {
        g_options = strict ? 0x4000 : 0;
        for (const auto& row : m.rows)
            for (size_t c = 0; c < m.columns.size(); ++c)
                for (uint32_t l : row.first)
                    for (uint32_t r : m.columns[c]) {
                        const std::string& code = row.second[c];
                        SCOPED_TRACE(testing::Message() << "left " << l << " right " << r << " code " << code
                                                        << (strict ? " strict" : ""));
                        ScopedValue a, b;
                        Sample(a.get(), l, r, 0);
                        Sample(b.get(), r, l, 1);
                        int order = 0;
                        const int row = RaisedRow([&] { order = OperatorTables::Compare(a.get(), b.get()); });
                        // These codes mix types that the strict option refuses to compare. The
                        // exception is the b pair with type code 2 on both sides, which is still
                        // compared. The r codes are not listed: their expected row comes from
                        // comparing the resolved pair under the same option.
                        const bool refusedWhenStrict = code == "E" || code == "-E" || (code == "b" && !(l == 2 && r == 2)) ||
                                                       code == "sn" || code == "sT" || code == "sV";
                        if (code == "-" || (strict && refusedWhenStrict)) {
                            EXPECT_EQ(row, kErrBadType);
                            continue;
                        }
                        // Both references point at integer(4) samples, and this pair is only
                        // required to compare without an error.
                        if (code.rfind("r", 0) == 0 && l == kTypeReference && r == kTypeReference) {
                            EXPECT_EQ(row, -1);
                            continue;
                        }
                        // rfind with position 0 tests for a prefix. The lower-case r marks the
                        // reference codes and does not match R, the real(8) code.
                        if (code.rfind("r", 0) == 0) {
                            // As the resolved pair compares.
                            const uint32_t rl = l == kTypeReference ? g_referenced[0].type() : l;
                            // The type is read from the slot the reference points at, after Sample
                            // has chosen it. A reference beside a binary therefore compares as
                            // integer(4) with binary.
                            const uint32_t rr = r == kTypeReference ? g_referenced[1].type() : r;
                            ScopedValue x, y;
                            Sample(x.get(), rl, rr, 0);
                            Sample(y.get(), rr, rl, 1);
                            int direct = 0;
                            const int directRow = RaisedRow([&] { direct = OperatorTables::Compare(x.get(), y.get()); });
                            // The rows must agree even when both are errors, as for a reference
                            // beside a binary; the signs mean something only if neither comparison
                            // raised.
                            EXPECT_EQ(row, directRow);
                            if (row == -1) EXPECT_EQ(Sign(order), Sign(direct));
                            continue;
                        }
                        ASSERT_EQ(row, -1);
                        // Emptiness is judged on a new sample, so the check does not depend on
                        // what Compare did to its operands.
                        ScopedValue fresh;
                        if (code == "0") EXPECT_EQ(order, 0);
                        if (code == "E") {
                            Sample(fresh.get(), l, r, 0);
                            // An empty value equals nil and a non-empty one ranks above it, so the
                            // sign must equal the 0 or 1 of IsNonEmpty.
                            EXPECT_EQ(Sign(order), IsNonEmpty(fresh.get()));
                        }
                        if (code == "-E") {
                            Sample(fresh.get(), r, l, 1);
                            EXPECT_EQ(Sign(order), -IsNonEmpty(fresh.get()));
                        }
                    }
    }
}

// ---- Results the tables give --------------------------------------------------------------

class Operators : public OperatorTableMatrices {};

// Int and Real build plain numbers that own nothing, so these cells can be copied freely and need
// no clearing.
ValueCell Int(int32_t v) { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = v; return c; }
ValueCell Real(double v) { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = v; return c; }

// Results that leave the integer(4) range become real(8): 2147483647 + 1 gives 2147483648.0.
// Integer division cuts toward zero and the remainder keeps the sign of the left operand: -7 by 2
// gives -3 and -1, since -3 * 2 - 1 = -7. Likewise -7.5 by 2 leaves -1.5.
TEST_F(Operators, IntegersWidenAndDivisionGivesReals) {
    struct Case {
        Arithmetic op;
        ValueCell l, r;
        uint32_t tag;
        double value;
    } cases[] = {
        {OperatorTables::Add, Int(2147483647), Int(1), kTagReal8, 2147483648.0},
        {OperatorTables::Multiply, Int(65536), Int(65536), kTagReal8, 4294967296.0},
        {OperatorTables::Subtract, Int(-2147483647), Int(2), kTagReal8, -2147483649.0},
        {OperatorTables::Divide, Int(7), Int(2), kTagReal8, 3.5},
        {OperatorTables::Divide, Int(6), Int(3), kTagReal8, 2.0},
        {OperatorTables::Add, Int(2), Int(3), kTagInt32, 5},
        {IntegerDivide, Int(7), Int(2), kTagInt32, 3},
        {IntegerDivide, Int(-7), Int(2), kTagInt32, -3},
        {ModuloValues, Int(-7), Int(2), kTagInt32, -1},
        {IntegerDivide, Real(7.5), Int(2), kTagReal8, 3},
        {ModuloValues, Real(-7.5), Int(2), kTagReal8, -1.5},
    };
    // Taken by reference because the result replaces the left operand in the case itself.
    for (Case& c : cases) {
        SCOPED_TRACE(c.value);
        c.op(&c.l, &c.r);
        // Has to stop the test on a mismatch, since the next line picks the union member to read
        // by the tag.
        ASSERT_EQ(c.l.tag, c.tag);
        EXPECT_EQ(c.tag == kTagInt32 ? double(c.l.v.i32) : c.l.v.r8, c.value);
    }
    // "+" on two texts adds their numbers; nil + nil is integer(4) 0.
    ScopedValue one, two;
    SetOwnedString(one.get(), L"1");
    SetOwnedString(two.get(), L"2");
    OperatorTables::Add(one.get(), two.get());
    EXPECT_EQ(one.cell.tag, kTagInt32);
    EXPECT_EQ(one.cell.v.i32, 3);
    ValueCell n1{}, n2{};
    n1.tag = n2.tag = kTagNil;
    OperatorTables::Add(&n1, &n2);
    EXPECT_EQ(n1.tag, kTagInt32);
    EXPECT_EQ(n1.v.i32, 0);
}

// INT32_MIN by -1 would be 2147483648, one more than integer(4) holds, and in C++ both / and % are
// undefined for that pair, so the row has to be raised before the machine operation. 1e300 * 1e300
// is beyond the largest double.
TEST_F(Operators, DivisionFailures) {
    struct Case {
        Arithmetic op;
        ValueCell l, r;
        int row;
    } cases[] = {
        {OperatorTables::Divide, Int(1), Int(0), kErrDivideByZero},
        {IntegerDivide, Int(5), Int(0), kErrDivideByZero},
        {ModuloValues, Int(5), Int(0), kErrDivideByZero},
        {IntegerDivide, Int(INT32_MIN), Int(-1), kErrOverflow},
        {ModuloValues, Int(INT32_MIN), Int(-1), kErrOverflow},
        {OperatorTables::Multiply, Real(1e300), Real(1e300), kErrOverflow},
    };
    for (Case& c : cases) EXPECT_EQ(RaisedRow([&] { c.op(&c.l, &c.r); }), c.row);
}

TEST_F(Operators, DatesMoveByIntervalsAndDifferenceIsAnInterval) {
    // Replaces the hours set by the fixture, so that the bare 1 added below means one day and
    // moves 6 May to 7 May. TearDown restores the word.
    SetRuntimeCompanionWord((companion_ & 0x00FFFFFF) | 0x04000000);  // intervals count days
    ScopedValue date, one;
    SetDateValue(date.get(), 2024, 5, 6);
    one.cell = Int(1);
    OperatorTables::Add(date.get(), one.get());
    ASSERT_EQ(date.cell.tag, kTagDate);
    EXPECT_EQ(date.cell.v.date.day, 7);
    ScopedValue hour;
    hour.cell.tag = kTagInterval;
    // An interval with hours gives the date a time of day, so the result changes its type to
    // datetime.
    hour.cell.v.interval.hours = 1;
    OperatorTables::Add(date.get(), hour.get());
    EXPECT_EQ(date.cell.tag, kTagDateTime);
    ScopedValue a, b;
    SetDateValue(a.get(), 2024, 5, 6);
    SetDateValue(b.get(), 2024, 5, 1);
    OperatorTables::Subtract(a.get(), b.get());
    ASSERT_EQ(a.cell.tag, kTagInterval);
    EXPECT_EQ(a.cell.v.interval.days, 5);
    // The subtraction left an interval in a, so the date is set again. b is still a date, and two
    // dates cannot be added.
    SetDateValue(a.get(), 2024, 5, 6);
    EXPECT_EQ(RaisedRow([&] { OperatorTables::Add(a.get(), b.get()); }), kErrCannotConvert);
    // Intervals compare by signed value.
    ScopedValue minus, plus;
    minus.cell.tag = plus.cell.tag = kTagInterval;
    // Read as unsigned, -1 hour would be the largest value and not the smallest.
    minus.cell.v.interval.hours = -1;
    plus.cell.v.interval.hours = 1;
    EXPECT_LT(OperatorTables::Compare(minus.get(), plus.get()), 0);
}

TEST_F(Operators, TextsBinariesAndNilCompare) {
    // Builds two owned texts and returns the sign of their order. A text that is the start of
    // another ranks below it, and without case folding ABC ranks below abc, because A is 0x41 and
    // a is 0x61.
    auto compare = [](const wchar_t* a, const wchar_t* b) {
        ScopedValue x, y;
        SetOwnedString(x.get(), a);
        SetOwnedString(y.get(), b);
        return Sign(OperatorTables::Compare(x.get(), y.get()));
    };
    EXPECT_EQ(compare(L"ab", L"abc"), -1);
    EXPECT_EQ(compare(L"abc", L"abd"), -1);
    EXPECT_EQ(compare(L"abc", L"ab"), 1);
    EXPECT_EQ(compare(L"ab", L"ab"), 0);
    EXPECT_EQ(compare(L"ABC", L"abc"), -1);
    g_options = 1;  // fold case
    EXPECT_EQ(compare(L"ABC", L"abc"), 0);
    g_options = 0;
    // A text holding a NUL against a shorter text: only the shorter count is read.
    {
        ScopedValue x, y;
        // The count of 5 takes in a, b, the inner NUL, x and the closing NUL.
        x.cell.v.text = NewCountedText(L"ab\0x", 5);
        x.cell.tag = kTagOwnedString;
        // Room for three units only: a, b and the NUL, which are the 6 bytes copied below. The two
        // texts agree that far, so the longer count must decide, without reading a fourth unit
        // here.
        CountedText* shortText = AllocCountedText(3);
        std::memcpy(shortText->units, L"ab", 6);
        shortText->count = 3;
        y.cell.v.text = shortText;
        y.cell.tag = kTagOwnedString;
        EXPECT_EQ(Sign(OperatorTables::Compare(x.get(), y.get())), 1);
        EXPECT_EQ(Sign(OperatorTables::Compare(y.get(), x.get())), -1);
    }
    ScopedValue two, three;
    // Length decides before content: two bytes of 0xFF rank below three zero bytes. The explicit
    // lengths keep the zero bytes from ending the value.
    SetBinaryValue(two.get(), 2, "\xFF\xFF", 1);
    SetBinaryValue(three.get(), 3, "\0\0\0", 1);
    EXPECT_EQ(Sign(OperatorTables::Compare(two.get(), three.get())), -1);
    EXPECT_EQ(Sign(OperatorTables::Compare(three.get(), two.get())), 1);
    ScopedValue nil, a, empty;
    SetOwnedString(a.get(), L"a");
    SetOwnedString(empty.get(), L"");
    EXPECT_LT(OperatorTables::Compare(nil.get(), a.get()), 0);
    EXPECT_EQ(OperatorTables::Compare(nil.get(), empty.get()), 0);
    // The strict option refuses nil beside a text even when the text is empty and would otherwise
    // be equal. Nil beside nil is still allowed.
    g_options = 0x4000;
    EXPECT_EQ(RaisedRow([&] { OperatorTables::Compare(nil.get(), a.get()); }), kErrBadType);
    EXPECT_EQ(RaisedRow([&] { OperatorTables::Compare(nil.get(), empty.get()); }), kErrBadType);
    EXPECT_EQ(OperatorTables::Compare(nil.get(), nil.get()), 0);
}

// ---- Unary and other operators ------------------------------------------------------------

TEST_F(Operators, NegationNotAndBitwise) {
    // The negated value, 2147483648, does not fit integer(4), so the result widens to real(8).
    ValueCell v = Int(INT32_MIN);
    NegateValue(&v);
    EXPECT_EQ(v.tag, kTagReal8);
    EXPECT_EQ(v.v.r8, 2147483648.0);
    ValueCell cy{};
    cy.tag = kTagCurrency;
    // Currency has no wider type to move to, so the same situation raises overflow here.
    cy.v.currency = INT64_MIN;
    EXPECT_EQ(RaisedRow([&] { NegateValue(&cy); }), kErrOverflow);
    ValueCell iv{};
    iv.tag = kTagInterval;
    iv.v.interval.days = 1;
    // Each part of an interval changes its sign separately.
    iv.v.interval.hours = 2;
    NegateValue(&iv);
    EXPECT_EQ(iv.v.interval.days, -1);
    EXPECT_EQ(iv.v.interval.hours, -2);
    ScopedValue text;
    SetOwnedString(text.get(), L"3");
    NegateValue(text.get());
    EXPECT_EQ(text.cell.tag, kTagInt32);
    EXPECT_EQ(text.cell.v.i32, -3);
    // The loop copies each cell because NotValue writes its answer over the operand. Nil, zero
    // and, below, the empty text all count as false, so their negation is true.
    for (ValueCell c : {ValueCell{kTagNil, {}, {}}, Int(0)}) {
        NotValue(&c);
        EXPECT_EQ(c.tag, kTagBoolean);
        EXPECT_EQ(c.v.boolean, 1);
    }
    ScopedValue empty;
    SetOwnedString(empty.get(), L"");
    NotValue(empty.get());
    EXPECT_EQ(empty.cell.v.boolean, 1);
    ValueCell seven = Int(7);
    NotValue(&seven);
    EXPECT_EQ(seven.v.boolean, 0);
    ValueCell six = Int(6), three = Int(3), zero = Int(0);
    AndValues(&six, &three);
    // 6 is 110 and 3 is 011 in binary; the common bit is 010, which is 2. The result lands in the
    // left operand.
    EXPECT_EQ(six.v.i32, 2);
    BitNotValue(&zero);
    EXPECT_EQ(zero.v.i32, -1);
    ValueCell two = Int(2), ten = Int(10), minusOne = Int(-1);
    PowerValues(&two, &ten);
    EXPECT_EQ(two.tag, kTagReal8);
    EXPECT_EQ(two.v.r8, 1024.0);
    // The first power left 1024.0 in this cell, so it is set to 2 again.
    two = Int(2);
    PowerValues(&two, &minusOne);
    EXPECT_EQ(two.v.r8, 0.5);
}

// The C library answers zero to a negative power and a negative base to a fraction with
// constants, setting no status: they must fail as the other real operations do.
TEST_F(Operators, PowerReportsPolesAndResultsThatAreNoRealNumbers) {
    // A row of -1 means that nothing is raised, and value matters just for those cases. 0 to -1 is
    // a pole; -8 to 1.0 / 3 has a negative base and a fractional exponent, so no real result; 2 to
    // 1024 is just past the range of a double.
    const struct Case {
        ValueCell l, r;
        int row;
        double value;
    } cases[] = {
        {Int(0), Int(-1), kErrDivideByZero, 0},
        {Real(-0.0), Real(-0.5), kErrDivideByZero, 0},
        {Int(-8), Real(1.0 / 3), kErrArithmetic, 0},
        {Real(-2), Real(0.5), kErrArithmetic, 0},
        {Real(2), Int(1024), kErrOverflow, 0},
        {Int(0), Int(0), -1, 1},
        {Int(0), Real(0.5), -1, 0},
        {Int(-8), Int(3), -1, -512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // PowerValues overwrites its left operand, so it works on copies while FoldPower reads the
        // untouched case. Both must raise the same row or give the same value.
        ValueCell l = c.l, r = c.r, folded{};
        EXPECT_EQ(RaisedRow([&] { PowerValues(&l, &r); }), c.row);
        EXPECT_EQ(RaisedRow([&] { FoldPower(&folded, &c.l, &c.r); }), c.row);
        if (c.row != -1) continue;
        EXPECT_EQ(l.v.r8, c.value);
        EXPECT_EQ(folded.v.r8, c.value);
    }
}

TEST_F(Operators, ConcatenationOfTextsAndBinaries) {
    ScopedValue ab, twelve;
    SetOwnedString(ab.get(), L"ab");
    twelve.cell = Int(12);
    // The number is turned into its text before the join, giving ab12.
    ConcatenateValues(ab.get(), twelve.get());
    ASSERT_EQ(ab.cell.tag, kTagOwnedString);
    EXPECT_EQ(std::wstring(ab.cell.v.text->units), L"ab12");
    // Without the option the text brings its closing NUL into the binary: 01 02 78 00, four bytes.
    // With 0x200 the NUL is left out and three remain. In both cases x takes a single byte.
    for (uint32_t option : {0u, 0x200u}) {
        g_options = option;
        ScopedValue bin, x;
        SetBinaryValue(bin.get(), 2, "\x01\x02", 1);
        SetOwnedString(x.get(), L"x");
        ConcatenateValues(bin.get(), x.get());
        ASSERT_EQ(bin.cell.tag, kTagOwnedBinary);
        const std::string bytes(reinterpret_cast<char*>(bin.cell.v.binary.bytes), bin.cell.v.binary.length);
        EXPECT_EQ(bytes, option ? std::string("\x01\x02x", 3) : std::string("\x01\x02x\0", 4));
    }
    g_options = 0;
    ScopedValue nil, bin;
    SetBinaryValue(bin.get(), 2, "\x01\x02", 1);
    ConcatenateValues(nil.get(), bin.get());
    // Checks the type and not the tag, so the test leaves open whether the result owns its bytes.
    ASSERT_EQ(nil.cell.type(), kTypeBinary);
    EXPECT_EQ(nil.cell.v.binary.length, 2u);
    EXPECT_EQ(std::memcmp(nil.cell.v.binary.bytes, "\x01\x02", 2), 0);
    ScopedValue array, text;
    Sample(array.get(), kTypeArray, kTypeString, 0);
    SetOwnedString(text.get(), L"a");
    // An array has no text form. The conversion has to fail before the left text is touched, which
    // the next check confirms.
    EXPECT_EQ(RaisedRow([&] { ConcatenateValues(text.get(), array.get()); }), kErrCannotConvert);
    EXPECT_EQ(std::wstring(text.cell.v.text->units), L"a") << "a failed join leaves the text";
}

// A binary joined to itself: the right operand borrows the very buffer the left gives over
// and grows, at a slot size and at a heap size.
TEST_F(Operators, BinaryJoinedToABorrowedCopyOfItself) {
    for (uint32_t length : {8u, 3000u}) {
        SCOPED_TRACE(length);
        std::string pattern(length, '\0');
        // Multiplying by 7 gives 256 different bytes before the pattern repeats, so shifted or
        // overwritten bytes show up in the comparison.
        for (uint32_t k = 0; k < length; ++k) pattern[k] = static_cast<char>(k * 7 + 1);
        ScopedValue bin, same;
        SetBinaryValue(bin.get(), length, pattern.data(), 1);
        ASSERT_EQ(bin.cell.tag, kTagOwnedBinary);
        // Blocks taken after it keep the buffer from growing in place: it has to move.
        void* neighbours[4];
        for (void*& n : neighbours) n = AllocRuntimeBlock(length);
        // The copy shares the byte pointer without owning it. When the join moves the left buffer,
        // this pointer goes stale, so the second half has to come from the bytes at their new
        // place.
        CopyValueShallow(same.get(), bin.get());
        ConcatenateValues(bin.get(), same.get());
        same.cell = ValueCell{};  // it pointed at the buffer the join took over
        for (void* n : neighbours) FreeRuntimeBlock(n);
        ASSERT_EQ(bin.cell.tag, kTagOwnedBinary);
        const std::string bytes(reinterpret_cast<char*>(bin.cell.v.binary.bytes), bin.cell.v.binary.length);
        const std::string twice = pattern + pattern;
        ASSERT_EQ(bytes.size(), twice.size());
        // Finds the offset of the first differing byte, so a failure shows where the join went
        // wrong. For length 8 a correct join gives 16, the full size. The size check above keeps
        // the walk within both strings.
        const auto differ = std::mismatch(bytes.begin(), bytes.end(), twice.begin()).first - bytes.begin();
        EXPECT_EQ(differ, static_cast<ptrdiff_t>(twice.size())) << "the joined bytes differ from here on";
    }
}

// Two interfaces of one object: IDispatch and the engine interface through a tear-off.
struct TwoFaced : public FakeEngineObject {
    // A second interface at its own address that passes all three calls to the owner, so both
    // share one reference count and one identity. Comparing raw pointers would call them
    // different; asking each for IUnknown gives the same answer.
    struct Other : public IUnknown {
        TwoFaced* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Release(); }
    } other;
    TwoFaced() { other.owner = this; }
};

TEST_F(Operators, IdentityAndMembership) {
    TwoFaced one, two;
    ScopedValue a, b, c, number;
    SetOwnedObject(a.get(), &one);
    // Borrowed: the tag has no owned flag and no reference is taken, so clearing b must not
    // release the object.
    b.cell.tag = kTagIUnknown;
    b.cell.v.unknown = &one.other;
    SetOwnedObject(c.get(), &two);
    number.cell = Int(1);
    EXPECT_EQ(IsSameObject(a.get(), b.get()), 1);
    EXPECT_EQ(IsSameObject(a.get(), c.get()), 0);
    EXPECT_EQ(IsSameObject(number.get(), a.get()), 0);
    EXPECT_EQ(one.refs, 2u) << "the IUnknown references of the test are released";

    // 2 IN {1, 2.0, "a"}; an object is not among numbers; 1 IN a text is refused.
    ScopedValue list;
    InitAssocArrayValue(list.get());
    AssocFindOrInsertIntKey(&list.cell.v.assoc, 1)->tag = kTagInt32;
    AssocFindOrInsertIntKey(&list.cell.v.assoc, 1)->v.i32 = 1;
    *AssocFindOrInsertIntKey(&list.cell.v.assoc, 2) = Real(2.0);
    SetOwnedString(AssocFindOrInsertIntKey(&list.cell.v.assoc, 3), L"a");
    ValueCell twoValue = Int(2), key3 = Int(3);
    // Integer 2 matches the stored real 2.0, because members are compared by value and not by
    // type.
    EXPECT_EQ(IsValueInResolved(&twoValue, list.get()), 1);
    // 3 is a key of the list but none of its values. The search also passes the text a on its way,
    // and that comparison must not raise.
    EXPECT_EQ(IsValueInResolved(&key3, list.get()), 0) << "keys are not searched";
    EXPECT_EQ(IsValueInResolved(a.get(), list.get()), 0);
    ScopedValue text;
    SetOwnedString(text.get(), L"12");
    EXPECT_EQ(RaisedRow([&] { IsValueInResolved(&twoValue, text.get()); }), kErrBadType);

    // A collection with ISEXISTIN answers itself, by the truth of what it gives.
    FakeEngineObject collection;
    // The role table points to member 40, whose handler below answers the question. It returns
    // texts, not numbers, so the caller must reduce yes to 1 and the empty text to 0.
    collection.roles[kRoleIsExistIn] = 40;
    int asked = 0;
    collection.members[40] = [&](ArgumentFrame* f, ValueCell* r, uint32_t flags, void*) {
        ++asked;
        EXPECT_EQ(flags, 3u);
        EXPECT_EQ(f->count, 1u);
        SetOwnedString(r, ValueToInt32(f->arg(0)) == 2 ? L"yes" : L"");
    };
    ScopedValue held;
    SetOwnedObject(held.get(), &collection);
    EXPECT_EQ(IsValueInResolved(&twoValue, held.get()), 1);
    EXPECT_EQ(IsValueInResolved(&key3, held.get()), 0);
    // One call for each question.
    EXPECT_EQ(asked, 2);
}

// An enumerator of a collection without ISEXISTIN: 1, 2.0 and the text a, one at a time.
struct ListEnumerator : public EngineEnumInterface {
    // Starts at 1 for the test itself, and Release never deletes because the object lives on the
    // stack. A count back at 1 shows that the references taken were given back.
    ULONG refs = 1;
    int next = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_EngineEnumInterface) || IsEqualIID(iid, IID_IEnumVARIANT)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The standard enumeration calls are not implemented, so a walk can get its items only through
    // FetchNextValue.
    HRESULT STDMETHODCALLTYPE Next(ULONG, VARIANT*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { next = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
    int32_t STDMETHODCALLTYPE FetchNextValue(ValueCell* cell) override {
        // Returns 0 with the cell filled, or -1 once the three items are used up, and goes on
        // returning -1 until next is reset. The cell is written without being cleared, so it must
        // own nothing, and the caller must release the text of the third item.
        switch (next++) {
        case 0: *cell = Int(1); return 0;
        case 1: *cell = Real(2.0); return 0;
        case 2: SetOwnedString(cell, L"a"); return 0;
        default: return -1;
        }
    }
    int32_t STDMETHODCALLTYPE BeginScan() override { return -1; }
};

TEST_F(Operators, MembershipWalksTheEnumeratorOfACollectionWithoutIsExistIn) {
    ListEnumerator items;
    FakeEngineObject collection;
    collection.roles[kRoleNewEnum] = 50;
    collection.members[50] = [&](ArgumentFrame*, ValueCell* r, uint32_t, void*) {
        // Pays for the reference that the owned flag below hands to the receiver. The position is
        // also rewound, because the same enumerator serves every search.
        items.AddRef();
        items.next = 0;
        r->tag = kTagIUnknown | kFlagOwned;
        r->v.unknown = &items;
    };
    ScopedValue held;
    SetOwnedObject(held.get(), &collection);
    struct Case {
        ValueCell value;
        int32_t found;
    } cases[] = {{Int(2), 1}, {Real(1.0), 1}, {Int(3), 0}};
    // 2 is found at the second item and the real 1.0 at the first, so these searches can stop
    // early; 3 has to run through the text to the end. The count check below shows that an early
    // stop releases the enumerator as well.
    for (Case& c : cases) EXPECT_EQ(IsValueInResolved(&c.value, held.get()), c.found);
    EXPECT_EQ(items.refs, 1u) << "every enumerator is released";
    // An object is looked for among the objects only: none here, and nothing is compared.
    FakeEngineObject other;
    ScopedValue object;
    SetOwnedObject(object.get(), &other);
    EXPECT_EQ(IsValueInResolved(object.get(), held.get()), 0);
    EXPECT_EQ(items.refs, 1u);
}

TEST_F(Operators, StructuresAndBinariesAreNoOperandsOfArithmetic) {
    TypeSpec member{};
    member.code = kTypeInt32;
    const TypeSpec* specs[] = {&member};
    const wchar_t* names[] = {L"X"};
    StructureType* type = NewStructureType(L"S", 1, names, specs);
    StructureObjectInterface* s = NewStructureObject(type);
    ScopedValue structure, one, bin;
    s->GetValue(structure.get());
    // Gives up the reference from the creation; the value cell keeps the object alive from here
    // on.
    s->Release();
    one.cell = Int(1);
    EXPECT_EQ(RaisedRow([&] { OperatorTables::Add(structure.get(), one.get()); }), kErrBadType);
    EXPECT_EQ(RaisedRow([&] { OperatorTables::Add(one.get(), structure.get()); }), kErrBadType);
    SetBinaryValue(bin.get(), 2, "ab", 1);
    // Normalising a binary raises kErrCannotConvert, while the tables answer kErrBadType for it. A
    // table that normalised a binary before refusing it would therefore show up as the wrong row.
    EXPECT_EQ(RaisedRow([&] { NormalizeOperand(bin.get()); }), kErrCannotConvert);
    // The structure has to go before its type is released below, and the cell would otherwise be
    // cleared only at the end of the scope. The nil tag leaves that later clearing nothing to
    // release.
    ClearValue(structure.get());
    structure.cell.tag = kTagNil;
    ReleaseStructureType(type);
}

}  // namespace
