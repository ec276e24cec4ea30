// Cursors over what a module holds (its public slot 10): the item cursor steps over its code
// blocks (the procedures' scope headers and the main block, in the order of the module's block
// chain); the code-record cursor steps over every record of those blocks, and can put an object
// of the embedding application in the place of an expression record.
#pragma once

#include <cstdint>

#include "macro/module_core.h"

struct CodeExtension;

// Not COM: the holder deletes it through Delete.
struct ItemCursor {
    virtual void STDMETHODCALLTYPE Delete() = 0;
    // The current item, or the first step's when none has been taken.
    virtual void* STDMETHODCALLTYPE CurrentItem() = 0;
    // The next item (a block or a record); null after the last.
    virtual void* STDMETHODCALLTYPE NextItem() = 0;
    // Code-record cursor: makes the expression record of the current block a placeholder (kind
    // 159) that evaluates the object, releasing what the record held; a placeholder already
    // there releases its object and takes the new one. A record outside the current block, a
    // statement record, and any replacement through the item cursor: row 15.
    virtual void STDMETHODCALLTYPE ReplaceItem(void* item, CodeExtension* object) = 0;
};

// Cursor kinds of slot 10.
constexpr uint32_t kItemCursorKind = 2;  // any other kind: the code-record cursor

// Over the chain of code blocks that starts at `firstBlock` (each block links the next at its
// offset 4). Out of memory is the class library's memory exception.
ItemCursor* NewItemCursor(void* firstBlock);
ItemCursor* NewCodeRecordCursor(void* firstBlock);
// The module's cursor of that kind, over the blocks of its scope table (module operation 25).
ItemCursor* NewModuleCursor(ModuleObject* module, uint32_t kind);
