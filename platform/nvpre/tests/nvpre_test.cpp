// NVPRE.dll reached as its callers reach it: through the ordinal imports only.
#include <gtest/gtest.h>

#include "nvpre/nvpre.h"

namespace {

TEST(NvpreStack, ExportedStackIsTheOneTheEntriesGrow) {
    const uint32_t top = NvValueStack.top;
    const uint32_t base = NvReserveStackCells(40);  // past the first block: the stack grows
    EXPECT_EQ(base, top);
    EXPECT_EQ(NvValueStack.top, top + 40);
    EXPECT_GE(NvValueStack.capacity, top + 40);
    ValueCell* cell = NvStackCell(base + 39);
    CountedText* text = NvAllocText(3);
    text->units[0] = L'a';
    text->units[1] = L'b';
    text->units[2] = 0;
    cell->v.text = text;
    cell->tag = kTagOwnedString;
    const int32_t live = NvLiveBlockCount();
    NvPopStack(base);
    EXPECT_EQ(NvValueStack.top, top);
    EXPECT_EQ(NvLiveBlockCount(), live - 1);  // the owned text went with its cell
    EXPECT_EQ(NvStackCell(base + 39)->tag, kTagNil);
    NvPopStack(base + 5);  // above the top: nothing
    EXPECT_EQ(NvValueStack.top, top);
}

TEST(NvpreTables, ExportedTablesConvertByTypeCode) {
    ValueCell cell{};
    cell.tag = kTagReal8;
    cell.v.r8 = 2.5;
    EXPECT_EQ(NvInt32Table[cell.tag & 0x1F](&cell), 3);
    EXPECT_EQ(NvRealTable[cell.tag & 0x1F](&cell), 2.5);
    EXPECT_TRUE(NvTruthTable[cell.tag & 0x1F](&cell));
    TextHolder text{kHolderShared, const_cast<CountedText*>(NvEmptyText())};
    NvTextTable[cell.tag & 0x1F](&cell, &text);
    EXPECT_STREQ(text.text->units, L"2.5");
    if (text.state == kHolderOwned) NvFreeText(text.text);
}

// What the runtime raises arrives here as the class library's exception of the runtime's class.
int CaughtRow(void (*thrower)()) {
    try {
        thrower();
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
        const int row = static_cast<int>(NvPendingError()->innerCode);
        EXPECT_TRUE(NvPendingError()->flags & kErrorPending);
        e->Delete();
        NvResetErrorState();
        EXPECT_FALSE(NvPendingError()->flags & kErrorPending);
        return row;
    }
    return -1;
}

TEST(NvpreErrors, RaisedRowsAndConvertedExceptions) {
    EXPECT_EQ(CaughtRow([] { NvRaiseEntry(&NvOverflowEntry); }), 49);
    EXPECT_EQ(CaughtRow([] {
                  CMemoryException* e = nullptr;
                  try {
                      AfxThrowMemoryException();
                  } catch (CMemoryException* m) {
                      e = m;
                  }
                  NvConvertException(e);
              }),
              61);
    EXPECT_EQ(CaughtRow([] {
                  COleException ole(STG_E_FILENOTFOUND);
                  NvConvertException(&ole);
              }),
              108);
    // An exception of a kind the runtime does not know: its own message, the internal row.
    EXPECT_EQ(CaughtRow([] {
                  CFileException file(CFileException::genericException, -1, L"x");
                  NvRaiseFromException(&file);
              }),
              1);
    EXPECT_EQ(NvConvertException(nullptr), -1);
}

TEST(NvpreNamedObjects, RegisteredNamesAreFoundFoldedAndMissingOnesRaise) {
    EngineObjectInterface* nothing = NvNullObject();
    NvRegisterNamedObject(L"Projects", nothing);
    EngineObjectInterface* found = NvFindNamedObject(L"ＰＲＯＪＥＣＴＳ", 8);
    EXPECT_EQ(found, nothing);
    found->Release();
    NvRegisterNamedObject(L"Projects", nullptr);
    EXPECT_EQ(CaughtRow([] { NvFindNamedObject(L"Projects", 8); }), 119);
    EXPECT_EQ(NvPrepareGlobalCall(L"Main"), nullptr);
}

}  // namespace
