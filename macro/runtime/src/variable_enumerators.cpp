// The variable enumerators of the debugger support.
#include "macro/variable_enumerators.h"

#include "engine_new.h"
#include "macro/symbol_tables.h"
#include "runtime/value_stack.h"

namespace {

// Ends a walk for all the enumerators: -1 with both results null, where a step that found an entry
// returns 0.
int End(const CountedText** name, ValueCell** cell) {
    *name = nullptr;
    *cell = nullptr;
    return -1;
}

// The common walk over a declared list; the derived class says where an entry's cell is.
class ListEnumerator : public VariableEnumerator {
public:
    explicit ListEnumerator(const DeclaredEntry* list) : list_(list) {}
    int First(const CountedText** name, ValueCell** cell) override {
        next_ = list_;
        return Next(name, cell);
    }
    // A fresh list enumerator has no position yet, so Next reports the end until First has been
    // called. The position moves on before the cell is looked up.
    int Next(const CountedText** name, ValueCell** cell) override {
        if (!next_) return End(name, cell);
        const DeclaredEntry* entry = next_;
        next_ = entry->next;
        *name = WrittenName(entry->name);
        *cell = CellOf(entry->number & kNumberMask);
        return 0;
    }
    void Delete() override { delete this; }

protected:
    virtual ~ListEnumerator() = default;
    virtual ValueCell* CellOf(uint32_t number) = 0;
    const DeclaredEntry* list_;

private:
    const DeclaredEntry* next_ = nullptr;
};

class StackEnumerator final : public ListEnumerator {
public:
    StackEnumerator(const DeclaredEntry* list, uint32_t base) : ListEnumerator(list), base_(base) {}
    // Read from the head entry alone, which relies on the head carrying the highest number,
    // counted from 0: a head numbered 4 gives 5.
    uint32_t Count() override { return list_ ? (list_->number & kNumberMask) + 1 : 0; }

private:
    // The stack may have grown since the enumerator was made: its cells are found on each step.
    ValueCell* CellOf(uint32_t number) override { return StackCell(base_ + number); }
    // Stack index of the variable numbered 0; the others lie above it by their number.
    uint32_t base_;
};

class StaticEnumerator final : public ListEnumerator {
public:
    StaticEnumerator(const DeclaredEntry* list, ValueCell* cells) : ListEnumerator(list), cells_(cells) {}
    // Counts the entries themselves, so gaps in their numbers do not matter here.
    uint32_t Count() override {
        uint32_t n = 0;
        for (const DeclaredEntry* e = list_; e; e = e->next) ++n;
        return n;
    }

private:
    // Without cells the names are still listed, each with a null cell and a return of 0, so a
    // caller must test the cell as well as the result.
    ValueCell* CellOf(uint32_t number) override { return cells_ ? cells_ + number : nullptr; }
    ValueCell* cells_;
};

class TableEnumerator final : public VariableEnumerator {
public:
    TableEnumerator(const VariableTable* table, ValueCell* cells) : table_(table), cells_(cells) {}
    uint32_t Count() override { return table_ ? table_->count : 0; }
    int First(const CountedText** name, ValueCell** cell) override {
        index_ = 0;
        return Next(name, cell);
    }
    int Next(const CountedText** name, ValueCell** cell) override {
        // Count is 0 for a null table, so this test also guards the access below. Unlike the list
        // walk, Next on a fresh enumerator starts at the first entry.
        if (index_ >= Count()) return End(name, cell);
        // Position and storage are separate: the walk follows the order of entries, while the cell
        // is chosen by the number the entry carries.
        const VariableEntry* entry = table_->entries[index_++];
        *name = WrittenName(entry->name);
        *cell = cells_ ? cells_ + (entry->number & kNumberMask) : nullptr;
        return 0;
    }
    void Delete() override { delete this; }

private:
    ~TableEnumerator() = default;
    const VariableTable* table_;
    ValueCell* cells_;
    uint32_t index_ = 0;
};

class NoVariables final : public VariableEnumerator {
public:
    uint32_t Count() override { return 0; }
    int First(const CountedText** name, ValueCell** cell) override { return End(name, cell); }
    int Next(const CountedText** name, ValueCell** cell) override { return End(name, cell); }
    // The one instance is static, so deleting it must do nothing; callers can treat it like an
    // allocated enumerator.
    void Delete() override {}
};

NoVariables g_noVariables;

}  // namespace

VariableEnumerator* NewStackVariableEnumerator(const DeclaredEntry* list, uint32_t base) {
    return NewEngineObject<StackEnumerator>(list, base);
}
VariableEnumerator* NewStaticVariableEnumerator(const DeclaredEntry* list, ValueCell* cells) {
    return NewEngineObject<StaticEnumerator>(list, cells);
}
VariableEnumerator* NewTableVariableEnumerator(const VariableTable* table, ValueCell* cells) {
    return NewEngineObject<TableEnumerator>(table, cells);
}
// Shared by all callers, which works because the object keeps no position or other state.
VariableEnumerator* EmptyVariableEnumerator() { return &g_noVariables; }
