// Case items of SELECT: each tests the (resolved) selector and answers none on a match, else
// the next item.
#include "node_evaluators.h"

#include "runtime/convert.h"
#include "runtime/operators.h"

namespace {

// compare(selector, value) on a copy of the selector, which the compare handlers may convert.
int32_t CompareSelector(const ValueCell* selector, ValueCell* value) {
    ScopedValue left;
    CopyValueShallow(left.get(), selector);
    return OperatorTables::Compare(left.get(), value);
}

template <typename Test>
Code CompareItem(Code item, ValueCell* selector, Test test) {
    ScopedValue value;
    const Code next = EvaluateRecord(item + 4, value.get());
    return test(CompareSelector(selector, value.get())) ? nullptr : next;
}

template <typename Test>
Code ValueItem(Code item, ValueCell* selector, Test test) {
    ScopedValue value;
    const Code next = EvaluateRecord(item + 4, value.get());
    return test(selector, value.get()) ? nullptr : next;
}

}  // namespace

// The high bound is evaluated only when the low one holds.
Code CaseRange(Code item, ValueCell* selector) {
    const Code end = item + RecordAs<ShortCircuitRecord>(item)->end;
    ScopedValue low;
    const Code high = EvaluateRecord(item + 8, low.get());
    if (CompareSelector(selector, low.get()) < 0) return end;
    ScopedValue top;
    EvaluateRecord(high, top.get());
    return CompareSelector(selector, top.get()) <= 0 ? nullptr : end;
}

Code CaseEqual(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c == 0; }); }
Code CaseNotEqual(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c != 0; }); }
Code CaseLess(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c < 0; }); }
Code CaseLessEqual(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c <= 0; }); }
Code CaseGreaterEqual(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c >= 0; }); }
Code CaseGreater(Code i, ValueCell* s) { return CompareItem(i, s, [](int32_t c) { return c > 0; }); }
Code CaseIs(Code i, ValueCell* s) {
    return ValueItem(i, s, [](ValueCell* a, ValueCell* b) { return SameObject(a, b) != 0; });
}
Code CaseIn(Code i, ValueCell* s) {
    return ValueItem(i, s, [](ValueCell* a, ValueCell* b) { return IsValueIn(a, b) != 0; });
}
Code CaseLike(Code i, ValueCell* s) {
    return ValueItem(i, s, [](ValueCell* a, ValueCell* b) { return LikeMatchValues(a, b); });
}
Code CaseMatch(Code i, ValueCell* s) {
    return ValueItem(i, s, [](ValueCell* a, ValueCell* b) { return MatchOperatorValues(a, b); });
}
Code CaseLikeConstant(Code i, ValueCell* s) {
    const auto* pattern = static_cast<const LikePattern*>(RecordAs<ChainedPatternRecord>(i)->pattern);
    return LikeMatchCompiled(s, pattern) ? nullptr : i + sizeof(ChainedPatternRecord);
}
// MATCH never matches, but its selector still becomes a text, as for the other MATCH forms.
Code CaseMatchConstant(Code i, ValueCell* s) {
    ScopedTextHolder converted;
    ValueToText(s, converted.get());
    return i + sizeof(ChainedPatternRecord);
}
