/*
 * Exercises the class library's foundations: run-time class records, exceptions thrown as
 * pointers, command-line splitting and program start-up. The first tests work inside this process
 * on two small classes registered by macros and on the library's own exception classes. The
 * start-up test needs a separate process, so RunProbe launches the probe program that lies beside
 * this executable, names an output file for it in the environment, waits, and compares the text
 * and exit code it left.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "classlib/classlib.h"

namespace {

class CBase : public CObject {
    DECLARE_DYNCREATE(CBase)
};
class CDerived : public CBase {
    DECLARE_DYNCREATE(CDerived)
};
// The second argument links each class to its base, and this chain is what IsKindOf follows:
// CDerived to CBase to CObject.
IMPLEMENT_DYNCREATE(CBase, CObject)
IMPLEMENT_DYNCREATE(CDerived, CBase)

TEST(RuntimeClass, KindOfFollowsTheBaseChain) {
    CDerived d;
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CDerived)));
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CBase)));
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));
    // The chain is walked upwards only, so a base object is not a kind of its derived class.
    CBase b;
    EXPECT_FALSE(b.IsKindOf(RUNTIME_CLASS(CDerived)));
    EXPECT_STREQ(d.GetRuntimeClass()->m_lpszClassName, "CDerived");
}

TEST(RuntimeClass, ClassListFindsAndCreatesByName) {
    CRuntimeClass* c = CRuntimeClass::FromName("CDerived");
    ASSERT_EQ(c, RUNTIME_CLASS(CDerived));
    // CreateObject hands back a heap object that the caller owns, so the test deletes it through
    // the base pointer.
    CObject* o = c->CreateObject();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CBase)));
    delete o;
    // This class is declared by the library and not here, so the list covers classes from both
    // places.
    EXPECT_NE(CRuntimeClass::FromName("CMemoryException"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CException)->CreateObject(), nullptr);  // not creatable
}

TEST(Exceptions, CaughtByPointerAsTheirBase) {
    struct Case {
        // The lambdas below capture nothing, which is what lets them convert to plain function
        // pointers.
        void (*thrower)();
        CRuntimeClass* cls;
    };
    const Case cases[] = {
        {[] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException)},
        {[] { AfxThrowNotSupportedException(); }, RUNTIME_CLASS(CNotSupportedException)},
        {[] { AfxThrowFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, L"x"); },
         RUNTIME_CLASS(CFileException)},
        {[] { AfxThrowOleException(E_INVALIDARG); }, RUNTIME_CLASS(COleException)},
        {[] { AfxThrowArchiveException(CArchiveException::endOfFile); }, RUNTIME_CLASS(CArchiveException)},
        {[] { AfxThrowOleDispatchException(0xF18C, L"desc", 5); }, RUNTIME_CLASS(COleDispatchException)},
    };
    for (const Case& c : cases) {
        try {
            c.thrower();
            // Reached only when the thrower returns normally; the failure is recorded and the
            // remaining cases still run.
            ADD_FAILURE() << "nothing thrown";
        } catch (CObject* o) {
            EXPECT_TRUE(o->IsKindOf(c.cls)) << c.cls->m_lpszClassName;
            EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CException)));
            // The object arrives as a CObject pointer, while Delete is called on a CException. The
            // catcher ends the exception's life, so this comes after the last use of the pointer.
            static_cast<CException*>(o)->Delete();
        }
    }
}

TEST(Exceptions, FieldsAreKept) {
    try {
        AfxThrowFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, L"C:\\a.txt");
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::accessDenied);
        EXPECT_EQ(e->m_lOsError, ERROR_ACCESS_DENIED);
        EXPECT_EQ(e->m_strFileName, L"C:\\a.txt");
        wchar_t msg[256];
        EXPECT_TRUE(e->GetErrorMessage(msg, 256));
        EXPECT_NE(msg[0], L'\0');
        e->Delete();
    }
    try {
        AfxThrowOleException(0x800A0141);
    } catch (COleException* e) {
        // The literal does not fit a signed 32-bit number and is therefore unsigned; the cast
        // makes both sides of the comparison the same signed type.
        EXPECT_EQ(e->m_sc, static_cast<SCODE>(0x800A0141));
        e->Delete();
    }
    try {
        AfxThrowOleDispatchException(0xF18C, L"desc", 9);
    } catch (COleDispatchException* e) {
        EXPECT_EQ(e->m_wCode, 0xF18C);
        EXPECT_EQ(e->m_dwHelpContext, 9u);
        EXPECT_EQ(e->m_strDescription, L"desc");
        // Room for two letters and the terminator, so "desc" must come back as "de".
        wchar_t msg[3];
        EXPECT_TRUE(e->GetErrorMessage(msg, 3));
        EXPECT_STREQ(msg, L"de");  // cut to the buffer, terminated
        e->Delete();
    }
}

TEST(Exceptions, MemoryExceptionIsOneStaticObject) {
    CException* first = nullptr;
    CException* second = nullptr;
    try { AfxThrowMemoryException(); } catch (CException* e) { first = e; e->Delete(); }
    try { AfxThrowMemoryException(); } catch (CException* e) { second = e; e->Delete(); }
    EXPECT_EQ(first, second);
    // Reading the object after two Delete calls works because the single static object has
    // automatic deletion off and is never freed by them.
    EXPECT_FALSE(first->m_bAutoDelete);
}

TEST(Exceptions, DeleteLeavesAutoDeleteOffAlone) {
    CNotSupportedException onStack(FALSE);
    onStack.Delete();  // must not free a stack object
    EXPECT_FALSE(onStack.m_bAutoDelete);
    // Filled beforehand so that the check below can tell a buffer that was emptied from one that
    // was not touched.
    wchar_t msg[8] = L"x";
    CException plain(FALSE);
    EXPECT_FALSE(plain.GetErrorMessage(msg, 8));
    EXPECT_STREQ(msg, L"");
}

TEST(CommandLine, ProgramNameIsSkipped) {
    EXPECT_STREQ(AfxSkipProgramName("setkeep.exe /s"), "/s");
    // The blank inside the quotes does not end the program name. Blanks before the first argument
    // are dropped, while the one after "/r" is kept.
    EXPECT_STREQ(AfxSkipProgramName("\"C:\\Program Files\\a b.exe\"  /r "), "/r ");
    EXPECT_STREQ(AfxSkipProgramName("setkeep.exe"), "");
    EXPECT_STREQ(AfxSkipProgramName(L"\"x.exe\"\t-s"), L"-s");
}

// Runs the probe program with a command line; answers its exit code and what it wrote.
std::string RunProbe(const std::wstring& args, DWORD* exitCode) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    // Keeps the last backslash: in "C:\t\a.exe" it is at index 4, so the length becomes 5 and
    // "C:\t\" remains.
    dir.resize(dir.find_last_of(L'\\') + 1);
    std::wstring exe = dir + L"classlib_app_probe.exe";
    wchar_t out[MAX_PATH];
    // With 0 as the number the system picks a free name and creates the file, so reading it later
    // gives an empty string if the probe wrote nothing.
    GetTempFileNameW(dir.c_str(), L"prb", 0, out);
    SetEnvironmentVariableW(L"PROBE_OUT", out);
    // The arguments follow the closing quote directly, so each caller supplies its own leading
    // blank.
    std::wstring cmd = L"\"" + exe + L"\"" + args;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the modifiable buffer. The null
    // environment makes the probe inherit PROBE_OUT.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "probe did not start: " << GetLastError();
        return {};
    }
    WaitForSingleObject(pi.hProcess, 30000);
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // Closed first, because an open handle can keep the file from being deleted.
    f.close();
    DeleteFileW(out);
    return ss.str();
}

TEST(StartUp, InitInstanceSeesTheCommandLineAfterConstruction) {
    struct Case {
        // In the expected text, the 1 says that the constructor ran before InitInstance, and the
        // brackets make blanks at the ends visible.
        const wchar_t* args;
        const char* seen;
        DWORD exitCode;
    };
    const Case cases[] = {
        {L" /s", "1[/s]", 0},
        {L"", "1[]", 0},
        {L"   /r ", "1[/r ]", 0},
        {L" run", "1[run]", 7},  // InitInstance TRUE: the message loop runs until WM_QUIT
    };
    for (const Case& c : cases) {
        // A value that no case expects, so an exit code that was never filled in fails the
        // comparison.
        DWORD code = 12345;
        EXPECT_EQ(RunProbe(c.args, &code), c.seen);
        EXPECT_EQ(code, c.exitCode);
    }
}

}  // namespace
