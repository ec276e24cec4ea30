// LIKE and MATCH records: with a pattern operand evaluated at run time (190, 191) or with the
// pattern compiled with the code (192, 193: the text operand follows the 12-byte record).
#include "node_evaluators.h"

#include "runtime/convert.h"

Code EvalLike(Code r, ValueCell* out) {
    ScopedValue text, pattern;
    Code next = EvaluateRecord(r + 4, text.get());
    HoldOperand(text.get(), next);
    next = EvaluateRecord(next, pattern.get());
    SetBoolean(out, LikeMatchValues(text.get(), pattern.get()));
    return next;
}

Code EvalMatch(Code r, ValueCell* out) {
    ScopedValue text, pattern;
    Code next = EvaluateRecord(r + 4, text.get());
    HoldOperand(text.get(), next);
    next = EvaluateRecord(next, pattern.get());
    SetBoolean(out, MatchOperatorValues(text.get(), pattern.get()));
    return next;
}

Code EvalLikeConstant(Code r, ValueCell* out) {
    ScopedValue text;
    const Code next = EvaluateRecord(r + sizeof(ChainedPatternRecord), text.get());
    const auto* pattern = static_cast<const LikePattern*>(RecordAs<ChainedPatternRecord>(r)->pattern);
    SetBoolean(out, LikeMatchCompiled(text.get(), pattern));
    return next;
}

Code EvalMatchConstant(Code r, ValueCell* out) {
    ScopedValue text;
    const Code next = EvaluateRecord(r + sizeof(ChainedPatternRecord), text.get());
    ScopedTextHolder converted;
    ValueToText(text.get(), converted.get());
    SetBoolean(out, false);
    return next;
}
