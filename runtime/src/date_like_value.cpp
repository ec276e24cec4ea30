// Reading a value by its date-like form: numbers become intervals, texts the date, time or
// datetime they read as.
#include <cstring>

#include "runtime/calendar.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/interval.h"
#include "runtime/text_parse.h"

// Turns a cell in place into a date, time, datetime or interval. References are resolved first, so
// the switch sees the final type; cells already of these types stay as they are, text is parsed,
// and numbers become intervals. Anything else raises an error.
void ToDateLikeValue(ValueCell* cell) {
    ResolveValueIfNeeded(cell, kResolveAll);
    switch (cell->type()) {
        case kTypeDate:
        case kTypeTime:
        case kTypeDateTime:
        case kTypeInterval:
            return;
        case kTypeString: {
            DateTimeFields fields{};
            int kind = ParseDateOrTimeText(&fields, cell->v.text->units);
            if (kind == 0) RaiseDateStatusError();
            // The parsed fields are held locally, so the text can go now; clearing earlier would
            // free what the parser reads.
            ClearValue(cell);
            // A date or time may fill only part of the storage, so the rest is zeroed.
            std::memset(cell->v.raw, 0, sizeof cell->v.raw);
            if (kind == kDateTextDate) {
                std::memcpy(&cell->v.date, &fields.date, sizeof cell->v.date);
                cell->tag = kTagDate;
            } else if (kind == kDateTextTime) {
                std::memcpy(&cell->v.time, &fields.time, sizeof cell->v.time);
                cell->tag = kTagTime;
            } else {
                std::memcpy(&cell->v.dateTime, &fields, sizeof cell->v.dateTime);
                cell->tag = kTagDateTime;
            }
            return;
        }
        default:
            if (!(cell->tag & kKindNumeric)) RaiseError(kErrCannotConvert);
            // Computed before the clear, which discards the number.
            IntervalPart v = ValueToInterval(cell);
            ClearValue(cell);
            std::memset(cell->v.raw, 0, sizeof cell->v.raw);
            cell->v.interval = v;
            cell->tag = kTagInterval;
    }
}
