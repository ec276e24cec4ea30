// The module cursors: blocks of a module's block chain, and the records inside them.
#include "macro/item_cursors.h"

#include <algorithm>
#include <new>
#include <vector>

#include "macro/code_records.h"
#include "macro/executor.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"

namespace {

constexpr uint32_t kRowCannotRun = 15;

// A block's link to the next block of the chain (offset 4 of its header record).
void* NextBlockOf(void* block) { return static_cast<ScopeHeaderRecord*>(block)->nextSegment; }

uint32_t BlockHeaderSize(const uint8_t* block) {
    switch (RecordKind(block)) {
        case kStScopeHeader: return sizeof(ScopeHeaderRecord) + RecordAs<ScopeHeaderRecord>(block)->flagBytesRounded;
        case kStMainBlock: return sizeof(MainBlockRecord);
        default: return 0;  // not a code block: nothing in it is walked
    }
}

class ListCursor final : public ItemCursor {
public:
    explicit ListCursor(void* first) : first_(first) {}
    void STDMETHODCALLTYPE Delete() override { delete this; }
    void* STDMETHODCALLTYPE CurrentItem() override { return current_ ? current_ : NextItem(); }
    void* STDMETHODCALLTYPE NextItem() override {
        if (next_) {
            current_ = next_;
        } else if (first_) {
            current_ = first_;
            first_ = nullptr;
        } else {
            return current_ = nullptr;
        }
        next_ = NextBlockOf(current_);
        return current_;
    }
    void STDMETHODCALLTYPE ReplaceItem(void*, CodeExtension*) override { RaiseError(kRowCannotRun); }

private:
    void* current_ = nullptr;
    void* first_;
    void* next_ = nullptr;
};

// The word that links a chained record to the previous one: patterns keep it at offset 4,
// placeholders (whose offset 4 is their size, as the walkers read it) at offset 8.
int32_t* ChainLink(uint8_t* record) {
    return reinterpret_cast<int32_t*>(record + (RecordKind(record) == kExExtension ? 8 : 4));
}

class RecordCursor final : public ItemCursor {
public:
    explicit RecordCursor(void* first) : firstBlock_(first) {}
    void STDMETHODCALLTYPE Delete() override { delete this; }
    void* STDMETHODCALLTYPE CurrentItem() override { return current_ ? current_ : NextItem(); }
    void* STDMETHODCALLTYPE NextItem() override {
        if (current_) {
            uint8_t* next = const_cast<uint8_t*>(NextRecordBySize(current_));
            if (next < end_) return current_ = next;
        }
        while (void* block = TakeBlock()) {
            auto* bytes = static_cast<uint8_t*>(block);
            const uint32_t headerSize = BlockHeaderSize(bytes);
            if (!headerSize) continue;
            blockFirst_ = bytes + headerSize;
            end_ = bytes + RecordAs<MainBlockRecord>(bytes)->endDistance;
            chainHead_ = &static_cast<MainBlockRecord*>(block)->releaseChain;
            if (blockFirst_ < end_) return current_ = blockFirst_;
        }
        blockFirst_ = end_ = nullptr;
        chainHead_ = nullptr;
        return current_ = nullptr;
    }

    void STDMETHODCALLTYPE ReplaceItem(void* item, CodeExtension* object) override {
        auto* record = static_cast<uint8_t*>(item);
        if (!record || !chainHead_ || !IsRecordOfBlock(record)) RaiseError(kRowCannotRun);
        if (RecordKind(record) == kExExtension) {
            auto* placeholder = reinterpret_cast<ExtensionRecord*>(record);
            if (placeholder->extension) static_cast<CodeExtension*>(placeholder->extension)->Release();
            placeholder->extension = object;
            return;
        }
        // Only an expression can stand for an expression, and it needs room for its four words.
        if (!(RecordKind(record) & 0x80)) RaiseError(kRowCannotRun);
        uint8_t* const stop = const_cast<uint8_t*>(SkipNode(record));
        if (stop > end_ || stop - record < static_cast<ptrdiff_t>(sizeof(ExtensionRecord))) RaiseError(kRowCannotRun);

        // The chained records of the block, newest (highest address) first, with room for the
        // placeholder: nothing below allocates, so a failure leaves the code as it was.
        std::vector<uint8_t*> chain;
        try {
            for (auto* r = static_cast<uint8_t*>(*chainHead_); r;) {
                chain.push_back(r);
                const int32_t link = *ChainLink(r);
                r = link ? r + link : nullptr;
            }
            chain.reserve(chain.size() + 1);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        // What the records inside held goes with them; they leave the chain.
        for (uint8_t* r = record; r < stop; r = const_cast<uint8_t*>(NextRecordBySize(r))) ReleaseCodeRecord(r);
        chain.erase(std::remove_if(chain.begin(), chain.end(), [&](uint8_t* r) { return r >= record && r < stop; }),
                    chain.end());
        chain.insert(std::upper_bound(chain.begin(), chain.end(), record, std::greater<uint8_t*>()), record);

        auto* placeholder = reinterpret_cast<ExtensionRecord*>(record);
        placeholder->header = (placeholder->header & ~0xFFu) | kExExtension;
        placeholder->end = static_cast<uint32_t>(stop - record);
        placeholder->extension = object;
        for (size_t i = 0; i < chain.size(); ++i)
            *ChainLink(chain[i]) = i + 1 < chain.size() ? static_cast<int32_t>(chain[i + 1] - chain[i]) : 0;
        *chainHead_ = chain.front();
        current_ = record;
    }

private:
    // Whether a record starts there in the current block (not only an address inside it).
    bool IsRecordOfBlock(const uint8_t* record) const {
        if (record < blockFirst_ || record >= end_) return false;
        for (const uint8_t* r = blockFirst_; r < end_; r = NextRecordBySize(r))
            if (r == record) return true;
        return false;
    }

    void* TakeBlock() {
        void* block = nullptr;
        if (nextBlock_) {
            block = nextBlock_;
        } else if (firstBlock_) {
            block = firstBlock_;
            firstBlock_ = nullptr;
        } else {
            return nullptr;
        }
        nextBlock_ = NextBlockOf(block);
        return block;
    }

    uint8_t* current_ = nullptr;
    void* firstBlock_;
    void* nextBlock_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* blockFirst_ = nullptr;
    void** chainHead_ = nullptr;
};

template <class Cursor>
ItemCursor* Make(void* first) {
    auto* cursor = new (std::nothrow) Cursor(first);
    if (!cursor) AfxThrowMemoryException();
    return cursor;
}

}  // namespace

ItemCursor* NewItemCursor(void* firstBlock) { return Make<ListCursor>(firstBlock); }
ItemCursor* NewCodeRecordCursor(void* firstBlock) { return Make<RecordCursor>(firstBlock); }

ItemCursor* NewModuleCursor(ModuleObject* module, uint32_t kind) {
    const LabelTable* scopes = module->operations->scopeTable(module);
    void* first = scopes ? scopes->chainHead : nullptr;
    return kind == kItemCursorKind ? NewItemCursor(first) : NewCodeRecordCursor(first);
}
