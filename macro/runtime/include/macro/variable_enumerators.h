// Enumerators of variables for a debugger: the parameters and locals of a running activation,
// the static variables of a procedure and the variables of a module or scope. Each answers
// {name, cell} pairs: First and Next fill them and answer 0, or -1 at the end. They are no COM
// objects: the caller ends one with Delete.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

struct DeclaredEntry;
struct VariableTable;

struct VariableEnumerator {
    virtual uint32_t Count() = 0;
    virtual int First(const CountedText** name, ValueCell** cell) = 0;
    virtual int Next(const CountedText** name, ValueCell** cell) = 0;
    virtual void Delete() = 0;

protected:
    ~VariableEnumerator() = default;
};

// Over a block's declared list (newest first); the cells are the value-stack cells from `base`
// on, by entry number. The count is the newest entry's number + 1.
VariableEnumerator* NewStackVariableEnumerator(const DeclaredEntry* list, uint32_t base);
// Over a procedure's static list; the cells are `cells` by entry number. The count is the list's
// length.
VariableEnumerator* NewStaticVariableEnumerator(const DeclaredEntry* list, ValueCell* cells);
// Over a variable table in its sorted order; the cells are `cells` by entry number.
VariableEnumerator* NewTableVariableEnumerator(const VariableTable* table, ValueCell* cells);
// The one shared enumerator of nothing: count 0, First and Next -1, Delete does nothing.
VariableEnumerator* EmptyVariableEnumerator();
