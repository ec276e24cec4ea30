// Filling and raising script errors.
#include <cwchar>
#include <string>

#include "runtime_test_support.h"

namespace {

// A record may have no message; null becomes an empty string here because std::wstring cannot be
// built from a null pointer.
std::wstring Message(const ErrorRecord* r) { return r->message ? std::wstring(r->message) : std::wstring(); }

class ErrorRaise : public RuntimeTest {};

}  // namespace

TEST_F(ErrorRaise, RaiseErrorThrowsTheOneExceptionWithTheRowFilledIn) {
    try {
        RaiseError(kErrUndefinedIndex);
        FAIL() << "nothing thrown";
    } catch (CException* e) {  // catchable as the class library's exception
        // The thrown pointer is the address of one global object, so a catcher reads the error
        // from its record and no exception is allocated for a raise.
        ASSERT_EQ(e, TheTvmException());
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CTvmException)));
        const ErrorRecord& r = TheTvmException()->m_record;
        EXPECT_EQ(r.innerCode, 107u);
        // The help topic is 0x30000 plus the row: 107 is 0x6B, which gives 0x3006B.
        EXPECT_EQ(r.topicId, 0x3006Bu);
        EXPECT_EQ(static_cast<uint32_t>(r.code), 0x8002000Bu);
        EXPECT_EQ(r.nvCode, 216u);
        EXPECT_EQ(r.category, ErrorCategoryText(kCatSearch));
        // Addresses are compared, not letters: an error raised by index points at the catalogue's
        // own text and owns no copy.
        EXPECT_EQ(r.message, ErrorCatalogueEntry(107).message);
        EXPECT_TRUE(r.flags & kErrorPending);
        e->Delete();  // a catcher's Delete leaves the global object alone
    }
    EXPECT_STREQ(CTvmException::classCTvmException.m_lpszClassName, "CTvmException");
    // Catching and deleting the exception does not empty the record; it still describes the error
    // afterwards.
    EXPECT_EQ(PendingErrorRecord()->innerCode, 107u);
}

TEST_F(ErrorRaise, ASecondErrorWhileOneIsPendingLeavesTheFirstUnchanged) {
    // The inner raise sets row 67. The handler then raises access denied, which alone would give
    // row 99, but the first error is still pending, so the second throw carries row 67 too.
    EXPECT_EQ(RaisedRow([] {
                  try {
                      RaiseError(kErrBadType);
                  } catch (CTvmException*) {
                      RaiseHResult(static_cast<HRESULT>(0x80070005));
                  }
              }),
              67);
    // An owned text handed over with a refused error is freed, not leaked.
    SetErrorByIndex(kErrBadValue);
    CountedText* handed = CountedTextFromWide(L"mine");
    // The owned flag hands the text over with the call, whether the error is taken or refused, so
    // the caller must not free or use it afterwards. Here row 66 is pending and row 180 is
    // refused.
    SetError(ErrorCategoryText(kCatUser), handed->units, E_FAIL, 1, 180, nullptr, 0, kErrorMessageOwned);
    EXPECT_EQ(PendingErrorRecord()->innerCode, 66u);
    // Every way of filling leaves the pending record as it was, texts and codes alike; an
    // EXCEPINFO keeps its strings for its owner to free.
    const ErrorRecord before = *PendingErrorRecord();
    SetErrorFromHResult(static_cast<HRESULT>(0x80070005));
    EXCEPINFO info = {};
    info.scode = static_cast<SCODE>(0x80070002);
    info.bstrDescription = SysAllocString(L"later");
    SetErrorFromExcepInfo(DISP_E_EXCEPTION, &info);
    SetErrorByIndexAndCode(kErrInternal, E_FAIL);
    ResetErrorRecordToIndex(kErrBadType);
    const ErrorRecord* r = PendingErrorRecord();
    EXPECT_EQ(r->innerCode, before.innerCode);
    EXPECT_EQ(r->code, before.code);
    EXPECT_EQ(r->nvCode, before.nvCode);
    // Message and category are compared by address: the record must hold the same texts as before,
    // not equal ones put in their place.
    EXPECT_EQ(r->message, before.message);
    EXPECT_EQ(r->category, before.category);
    EXPECT_EQ(r->topicId, before.topicId);
    EXPECT_NE(info.bstrDescription, nullptr);
    // The refused record took nothing over, so the description is still the caller's to free.
    FreeExcepInfoStrings(&info);
}

TEST_F(ErrorRaise, AMappedHResultGivesItsRowWithTheSystemMessage) {
    try {
        RaiseHResult(static_cast<HRESULT>(0x80070005));
    } catch (CTvmException* e) {
        const ErrorRecord& r = e->m_record;
        EXPECT_EQ(r.innerCode, 99u);
        EXPECT_EQ(static_cast<uint32_t>(r.code), 0x80070005u);
        EXPECT_EQ(r.category, ErrorCategoryText(kCatSecurity));
        // The system's text for access denied replaces the catalogue message, without line
        // breaks or spaces.
        const std::wstring message = Message(&r);
        // Only the difference from the catalogue text is checked, because the wording the system
        // gives depends on its language.
        EXPECT_NE(message, ErrorCatalogueEntry(99).message);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of(L" \r\n"), std::wstring::npos) << std::string(message.begin(), message.end());
        // Unlike a catalogue text, this message was made for the record, which must therefore free
        // it.
        EXPECT_TRUE(r.flags & kErrorMessageOwned);
    }
}

TEST_F(ErrorRaise, AnUnmappedHResultGivesRow179AndKeepsItsText) {
    try {
        RaiseHResult(static_cast<HRESULT>(0x80040001));
    } catch (CTvmException* e) {
        EXPECT_EQ(e->m_record.innerCode, 179u);
        // The record keeps the code that was raised, not 0x8001FFFF, which the catalogue has for
        // row 179.
        EXPECT_EQ(static_cast<uint32_t>(e->m_record.code), 0x80040001u);
        // 予期しないオートメーションエラーが発生しました。
        EXPECT_EQ(Message(&e->m_record),
                  L"\u4E88\u671F\u3057\u306A\u3044\u30AA\u30FC\u30C8\u30E1\u30FC\u30B7\u30E7\u30F3\u30A8\u30E9\u30FC"
                  L"\u304C\u767A\u751F\u3057\u307E\u3057\u305F\u3002");
    }
}

TEST_F(ErrorRaise, AnExcepInfoHandsItsTextsOverAndItsScodeDecidesTheRow) {
    EXCEPINFO info = {};
    info.scode = static_cast<SCODE>(0x80070002);
    info.bstrDescription = SysAllocString(L"no such file here");
    info.bstrHelpFile = SysAllocString(L"help.chm");
    info.dwHelpContext = 77;
    info.bstrSource = SysAllocString(L"source");
    try {
        RaiseExcepInfo(DISP_E_EXCEPTION, &info);
    } catch (CTvmException* e) {
        const ErrorRecord& r = e->m_record;
        // The scode 0x80070002 picks row 108; the DISP_E_EXCEPTION passed beside it only says that
        // the details are in the structure.
        EXPECT_EQ(r.innerCode, 108u);
        EXPECT_EQ(static_cast<uint32_t>(r.code), 0x80070002u);
        // A description given by the caller keeps its spaces, unlike a message fetched from the
        // system.
        EXPECT_EQ(Message(&r), L"no such file here");
        EXPECT_STREQ(r.helpFile, L"help.chm");
        EXPECT_EQ(r.topicId, 77u);
        // The flags record that these two texts are BSTRs, which have to be released with
        // SysFreeString and not as blocks of another heap.
        EXPECT_EQ(r.flags & (kErrorMessageBstr | kErrorHelpFileBstr), kErrorMessageBstr | kErrorHelpFileBstr);
    }
    // The pointers that moved into the record are set to null in the source, so the cleanup below
    // cannot free them a second time.
    EXPECT_EQ(info.bstrDescription, nullptr);
    EXPECT_EQ(info.bstrHelpFile, nullptr);
    FreeExcepInfoStrings(&info);
}

TEST_F(ErrorRaise, AnAutomationMessageOfTheClassLibrarySuppliesTheScode) {
    wchar_t wide[256];
    // The text is read from the program's own string resources, since the description has to equal
    // the resource with that id for the message to be recognised.
    ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), 0xF18C, wide, 256), 0) << "test resources missing";
    EXCEPINFO info = {};
    // The scode stays 0, so the error code can only come from wCode together with the description.
    info.wCode = 0xF18C;
    info.bstrDescription = SysAllocString(wide);
    try {
        RaiseExcepInfo(DISP_E_EXCEPTION, &info);
    } catch (CTvmException* e) {
        EXPECT_EQ(static_cast<uint32_t>(e->m_record.code), 0x800A018Au);
        EXPECT_EQ(e->m_record.innerCode, 86u);
    }
    // Without this reset the first error would still be pending and the second raise would be
    // refused.
    ResetErrorState();
    // Another description under the same id is not the library's message.
    info = {};
    info.wCode = 0xF18C;
    info.bstrDescription = SysAllocString(L"something else");
    try {
        RaiseExcepInfo(DISP_E_EXCEPTION, &info);
    } catch (CTvmException* e) {
        // With no scode and no recognised message, the HRESULT passed in is what remains as the
        // code.
        EXPECT_EQ(e->m_record.code, DISP_E_EXCEPTION);
    }
}

TEST_F(ErrorRaise, ClassLibraryExceptionsTranslateToTheirRows) {
    struct Case {
        CException* exception;
        uint32_t row;
        uint32_t code;
    };
    // The cause inside the exception decides the row, not the code alone: readOnly and writeOnly
    // share 0x80070013 but give rows 101 and 102.
    Case cases[] = {
        {new CNotSupportedException, 5, 0x80004001},
        {new CArchiveException(CArchiveException::endOfFile), 103, 0x80070026},
        {new CArchiveException(CArchiveException::readOnly), 101, 0x80070013},
        {new CArchiveException(CArchiveException::writeOnly), 102, 0x80070013},
        {new CArchiveException(CArchiveException::badIndex), 8, 0x8007001F},
        {new CFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND), 108, 0x80070002},
        {new COleException(static_cast<SCODE>(0x8007000E)), 61, 0x8007000E},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.row);
        CaughtExceptionGuard guard;
        guard.exception = c.exception;
        // Translating fills the pending record and returns 0 without throwing, so the caller still
        // has the original exception to dispose of.
        EXPECT_EQ(TranslateMfcException(c.exception), 0);
        EXPECT_EQ(PendingErrorRecord()->innerCode, c.row);
        EXPECT_EQ(static_cast<uint32_t>(PendingErrorRecord()->code), c.code);
        // Each case needs an empty record, or its error would be refused and the row of the case
        // before would be read.
        ResetErrorState();
    }
    CMemoryException* memory = nullptr;
    try {
        // The class library throws a ready-made object of its own when memory is short, so the
        // test gets one by catching it instead of using new.
        AfxThrowMemoryException();
    } catch (CMemoryException* e) {
        memory = e;
    }
    EXPECT_EQ(TranslateMfcException(memory), 0);
    EXPECT_EQ(PendingErrorRecord()->innerCode, 61u);
    memory->Delete();
    ResetErrorState();
    CTvmException* notClassLibrary = TheTvmException();
    // The runtime's own exception already stands for a record, so it is turned down with -1 and no
    // error is set.
    EXPECT_EQ(TranslateMfcException(notClassLibrary), -1);
    EXPECT_FALSE(IsErrorPending());
}

TEST_F(ErrorRaise, TheArgumentContextNamesTheArgumentAnErrorConcerns) {
    StaticCountedText<5> first(L"path");
    StaticCountedText<5> second(L"mode");
    // The table is read through a cast, so this struct must keep the layout of an
    // ArgumentNameTable: the count first, then the name pointers.
    struct {
        uint32_t count;
        const CountedText* names[2];
    } table = {2, {first.get(), second.get()}};
    g_argumentContext = ArgumentContext{reinterpret_cast<ArgumentNameTable*>(&table), 2};
    SetErrorByIndex(kErrBadValue);
    const ErrorRecord* r = PendingErrorRecord();
    // Positions count from 1: position 2 is names[1], "mode".
    EXPECT_EQ(r->argumentPosition, 2u);
    ASSERT_NE(r->argumentName, nullptr);
    EXPECT_STREQ(r->argumentName->units, L"mode");
    EXPECT_NE(r->argumentName, second.get()) << "an owned copy";
}

TEST_F(ErrorRaise, TheFirstLocationIsTheRaisedOneAndLaterOnesMoveOnlyTheCurrent) {
    StaticCountedText<4> module(L"Mod");
    StaticCountedText<5> macro(L"Main");
    StaticCountedText<5> caller(L"Call");
    SetErrorByIndex(kErrBadType);
    // The order of the two calls matters: the first fills both the raised and the current
    // location, the second finds the raised one taken and replaces only the current.
    StoreErrorLocation(PendingErrorRecord(), 12, 3, module.get(), macro.get(), 1);
    StoreErrorLocation(PendingErrorRecord(), 40, 7, module.get(), caller.get(), 0);
    const ErrorRecord* r = PendingErrorRecord();
    EXPECT_EQ(r->raisedLine, 12u);
    EXPECT_EQ(r->raisedColumn, 3u);
    EXPECT_EQ(r->raisedMacroLevel, 1u);
    EXPECT_STREQ(r->raisedMacroName->units, L"Main");
    EXPECT_EQ(r->line, 40u);
    EXPECT_EQ(r->column, 7u);
    EXPECT_EQ(r->macroLevel, 0u);
    EXPECT_STREQ(r->macroName->units, L"Call");
}

TEST_F(ErrorRaise, ANestedErrorSavesTheHandledOneAndReraiseBringsItBack) {
    SetErrorByIndex(kErrBadValue);
    // The text is added after a colon, in a message the record owns; the catalogue's text is
    // shared and stays as it is.
    AppendErrorMessage(PendingErrorRecord(), L"detail");
    EXPECT_EQ(Message(PendingErrorRecord()), std::wstring(ErrorCatalogueEntry(66).message) + L":detail");
    // A handler catches it and looks at it; then a new error happens inside the handler.
    ClearPendingError();
    // Pointing the current record at the pending one marks the error as being handled. That is
    // what makes the next error save it instead of writing over it.
    g_currentErrorRecord = PendingErrorRecord();
    SetErrorByIndex(kErrBadType);
    // The pointer follows the handled error into the saved record, so the handler goes on seeing
    // row 66 while row 67 is pending.
    EXPECT_EQ(g_currentErrorRecord, SavedErrorRecord());
    EXPECT_EQ(SavedErrorRecord()->innerCode, 66u);
    EXPECT_EQ(PendingErrorRecord()->innerCode, 67u);
    // Re-raising the handled error moves it back, texts and all.
    EXPECT_EQ(RaisedRowKeep([] { ReraiseHandledError(); }), 66);
    EXPECT_EQ(Message(PendingErrorRecord()), std::wstring(ErrorCatalogueEntry(66).message) + L":detail");
    // The texts were moved, not copied, so the saved record must give up its ownership flags;
    // otherwise both records would free the same text.
    EXPECT_EQ(SavedErrorRecord()->flags & kErrorOwnershipFlags, 0u);
}

TEST_F(ErrorRaise, CopyErrorRecordGivesTheCopyTextsOfItsOwn) {
    SetErrorByIndex(kErrBadValue);
    AppendErrorMessage(PendingErrorRecord(), L"x");
    ErrorRecord copy = {};
    CopyErrorRecord(&copy, PendingErrorRecord());
    // A different address with equal letters shows a real copy, so either record can be cleared
    // without harming the other.
    EXPECT_NE(copy.message, PendingErrorRecord()->message);
    EXPECT_EQ(Message(&copy), Message(PendingErrorRecord()));
    EXPECT_TRUE(copy.flags & kErrorMessageOwned);
    // The copy is a local record that owns its texts, so it has to be cleared by hand before it
    // goes out of scope.
    ClearErrorRecord(&copy);
}

TEST_F(ErrorRaise, StatusWordsRaiseTheirRows) {
    g_dateStatus = 8;
    EXPECT_EQ(RaisedRow([] { RaiseDateStatusError(); }), 208);
    g_dateStatus = 0;
    EXPECT_EQ(RaisedRow([] { RaiseDateStatusError(); }), 200);
    // The index is the decimal status and the value its row: status 6 gives row 1 and status 13
    // gives row 47, division by zero. Statuses 0, 10 and 11 share row 48.
    const int decimalRows[] = {48, 56, 49, 57, 58, 59, 1, 60, 50, 51, 48, 48, 54, 47};
    for (int status = 0; status < 14; ++status) {
        g_decimalStatus = status;
        EXPECT_EQ(RaisedRow([] { RaiseDecimalStatusError(); }), decimalRows[status]) << status;
    }
    EXPECT_EQ(RaisedRow([] { RaiseLikeError(2); }), 217);
    EXPECT_EQ(RaisedRow([] { RaiseRegexError(1); }), 224);
}

TEST_F(ErrorRaise, CatchByCategoryMatchesNormalisedCategoryTexts) {
    // The lower-case spelling has to match "SearchError", so the comparison must not depend on
    // case.
    StaticCountedText<12> lower(L"searcherror");
    const CountedText* first[] = {ErrorCategoryText(kCatSyntax)};
    const CountedText* second[] = {ErrorCategoryText(kCatArithmetic), lower.get()};
    const CategoryHandlerEntry table[] = {{1, first}, {2, second}};
    SetErrorByIndex(kErrUndefinedIndex);
    // Row 107 is a SearchError. The first entry lists only the syntax category; the second matches
    // by its second name, and the result is that entry's index counted from 0. The second argument
    // points one past the last entry.
    EXPECT_EQ(CatchByCategory(table, table + 2), 1u);
    EXPECT_FALSE(IsErrorPending());
    // A match ends the pending state but leaves the record filled, so a handler can still ask what
    // it caught.
    EXPECT_TRUE(IsLookupErrorCategory(PendingErrorRecord()));
    SetErrorByIndex(kErrOutOfMemory);
    // Row 61 is a StorageError, which neither entry lists, so the search throws the same error on
    // instead of returning an index.
    EXPECT_EQ(RaisedRow([&] { CatchByCategory(table, table + 2); }), 61);
}

TEST_F(ErrorRaise, AStackOverflowRaisesRow3AsASystemError) {
    // The prepared record is made while the process starts: its category must already be the
    // category text, whatever order the start-up runs in.
    EXPECT_EQ(RaisedRowKeep([] { RaiseStackOverflow(); }), 3);
    g_stackOverflowState = 0;
    const ErrorRecord* r = PendingErrorRecord();
    // The address must be that of the category text itself; a record prepared before that text was
    // ready would fail here.
    EXPECT_EQ(r->category, ErrorCategoryText(kCatSystem));
    EXPECT_EQ(r->message, ErrorCatalogueEntry(3).message);
    // This is the Win32 stack overflow error 1001 (0x3E9) in HRESULT form.
    EXPECT_EQ(static_cast<uint32_t>(r->code), 0x800703E9u);
    EXPECT_EQ(r->topicId, 0x30003u);
    EXPECT_TRUE(r->flags & kErrorPending);
    const CountedText* system[] = {ErrorCategoryText(kCatSystem)};
    const CategoryHandlerEntry table[] = {{1, system}};
    // The error is still pending because RaisedRowKeep left it so, and a handler for the system
    // category catches it like an ordinary error.
    EXPECT_EQ(CatchByCategory(table, table + 1), 0u);
}
