// The framework behind the preview server: the command-line record, the growable array,
// dispatch maps behind IDispatch, threads from a run-time class and single-document templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classlib/classlib.h"

namespace {

// --- command line -----------------------------------------------------------------------------

TEST(CommandLine, FlagsWithSlashOrDashAndQuotedWords) {
    struct Case {
        const wchar_t* line;
        bool embedded, automated;
        int shell;
        const wchar_t* file;
    } cases[] = {
        {L"", false, false, CCommandLineInfo::FileNew, L""},
        {L" -Embedding", true, false, CCommandLineInfo::FileNew, L""},
        {L"/Embedding", true, false, CCommandLineInfo::FileNew, L""},
        {L"/automation", false, true, CCommandLineInfo::FileNew, L""},
        {L"\"C:\\a b\\x.kvd\" -Embedding", true, false, CCommandLineInfo::FileOpen, L"C:\\a b\\x.kvd"},
        {L"Embedding", false, false, CCommandLineInfo::FileOpen, L"Embedding"},  // no flag: a file name
        {L"/Register", false, false, CCommandLineInfo::AppRegister, L""},
    };
    for (const Case& c : cases) {
        CCommandLineInfo info;
        info.ParseCommandLine(c.line);
        // The double negation turns a BOOL, where any nonzero value means true, into a bool that
        // can be compared.
        EXPECT_EQ(!!info.RunEmbedded(), c.embedded) << c.line;
        EXPECT_EQ(!!info.RunAutomated(), c.automated) << c.line;
        EXPECT_EQ(info.m_nShellCommand, c.shell) << c.line;
        EXPECT_EQ(info.m_strFileName, c.file) << c.line;
    }
}

// --- growable array ---------------------------------------------------------------------------

TEST(Array, InsertRemoveAndRoomThatCannotBeHad) {
    // The steps give 0 1 2 3 4, then 9 0 1 2 3 4, then 9 0 1 7 7 2 3 4 with two sevens before
    // index 3, and finally 9 1 7 7 2 3 4 once index 1 is removed.
    CArray<int, int> a;
    for (int i = 0; i < 5; ++i) a.Add(i);
    a.InsertAt(0, 9);
    a.InsertAt(3, 7, 2);
    a.RemoveAt(1);
    const int want[] = {9, 1, 7, 7, 2, 3, 4};
    ASSERT_EQ(a.GetSize(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], want[i]);

    bool thrown = false;
    try {
        a.Reserve(INTPTR_MAX / 2);  // more bytes than the address space
    } catch (CMemoryException* e) {
        e->Delete();
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    // A Reserve that fails must leave the size and the elements as they were.
    ASSERT_EQ(a.GetSize(), 7);
    EXPECT_EQ(a[6], 4);
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(Array, AFreedLargeBlockServesTheNextArrayItHoldsWithoutWastingHalf) {
    // Remembered only to compare addresses; the block is freed when the inner scope ends and is
    // not read through this pointer.
    const int* kept = nullptr;
    {
        CArray<int, int> a;
        a.Reserve(100000);  // 400,000 bytes: a block that the heap hands back to the system
        kept = a.GetData();
    }
    // Both requests must leave the kept block for later: 40,000 of 100,000 elements would waste
    // 60,000, and 100,001 is one more than it holds.
    CArray<int, int> tooSmallFor, wasteful;
    wasteful.Reserve(40000);  // would leave more than half of the kept block unused
    EXPECT_NE(wasteful.GetData(), kept);
    tooSmallFor.Reserve(100001);
    EXPECT_NE(tooSmallFor.GetData(), kept);

    CArray<int, int> b;
    for (int i = 0; i < 10; ++i) b.Add(i);
    // 60,000 elements use more than half of the kept block, so it is taken. The ten elements
    // already stored have to move into it.
    b.Reserve(60000);
    ASSERT_EQ(b.GetData(), kept);
    // The whole kept block is the new capacity: filling it moves nothing.
    for (int i = 10; i < 100000; ++i) b.Add(i);
    EXPECT_EQ(b.GetData(), kept);
    // The step of 9999 samples 0, 9999 and so on up to 99990, which covers the moved elements as
    // well as those added in place.
    for (int i = 0; i < 100000; i += 9999) EXPECT_EQ(b[i], i);
    // Element number 100,001 exceeds the capacity, so the array must move and carry its contents
    // along.
    b.Add(100000);
    EXPECT_NE(b.GetData(), kept);
    EXPECT_EQ(b[100000], 100000);
    EXPECT_EQ(b[99999], 99999);
}

// --- dispatch maps ----------------------------------------------------------------------------

const IID IID_IProbe = {0x6d1d2f10, 0x1111, 0x4a3b, {0x9a, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Counts over the whole process, so the test compares it with an earlier reading and not with a
// fixed number.
int g_finalReleases = 0;

class CProbeTarget : public CCmdTarget {
public:
    CProbeTarget() { EnableAutomation(); }
    void OnFinalRelease() override {
        ++g_finalReleases;
        CCmdTarget::OnFinalRelease();
    }
    // Add(3, 2) gives 32, while swapped arguments would give 23.
    long Add(long a, long b) { return a * 10 + b; }  // order shows which argument is which
    // Tells a null pointer, a pointer to a null BSTR and a real text apart. A string passed by
    // reference is the member's to replace, so the old one is freed before the new one is stored.
    void Rename(BSTR* text) {
        seen = text ? (*text ? *text : L"") : L"<null>";
        if (text) {
            SysFreeString(*text);
            *text = SysAllocString(L"renamed");
        }
    }
    void Fail() { AfxThrowOleDispatchException(5, L"probe failed"); }
    std::wstring seen;
    DECLARE_DISPATCH_MAP()
    DECLARE_INTERFACE_MAP()
};

// Each entry ties a name and a number to a member, and calls arrive by number. The interface map
// below answers both IID_IDispatch and IID_IProbe with the same dispatch part, which is why a
// pointer asked for as IID_IProbe can be used as an IDispatch.
BEGIN_DISPATCH_MAP(CProbeTarget, CCmdTarget)
    DISP_FUNCTION_ID(CProbeTarget, "Add", 1, Add)
    DISP_FUNCTION_ID(CProbeTarget, "Rename", 2, Rename)
    DISP_FUNCTION_ID(CProbeTarget, "Fail", 3, Fail)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CProbeTarget, CCmdTarget)
    INTERFACE_PART(CProbeTarget, IID_IDispatch, Dispatch)
    INTERFACE_PART(CProbeTarget, IID_IProbe, Dispatch)
END_INTERFACE_MAP()

HRESULT Call(IDispatch* d, DISPID id, std::initializer_list<VARIANT> argsInOrder, VARIANT* result,
             EXCEPINFO* info = nullptr, UINT* argErr = nullptr) {
    std::vector<VARIANT> args(argsInOrder.begin(), argsInOrder.end());
    // Invoke expects the last argument first, so callers can list arguments in reading order and
    // have them turned round here.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, info, argErr);
}

VARIANT Long(long v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

TEST(DispatchMap, CallsByIdWithCoercedArgumentsAndReportsErrors) {
    auto* target = new CProbeTarget;  // the creation's reference
    IDispatch* d = nullptr;
    ASSERT_EQ(target->ExternalQueryInterface(&IID_IProbe, reinterpret_cast<void**>(&d)), S_OK);
    // Gives up the creation's reference, leaving the one held by d. The raw target pointer stays
    // usable until d is released.
    target->ExternalRelease();

    VARIANT result;
    VariantInit(&result);
    BSTR two = SysAllocString(L"2");
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = two;
    ASSERT_EQ(Call(d, 1, {Long(3), text}, &result), S_OK);  // "2" coerced to a long
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 32);

    // Add takes two arguments; one too few is refused before the member is called.
    EXPECT_EQ(Call(d, 1, {Long(3)}, &result), DISP_E_BADPARAMCOUNT);
    BSTR word = SysAllocString(L"word");
    text.bstrVal = word;
    // Starts with a value that is no valid index here, so the check below shows that Invoke filled
    // it in.
    UINT argErr = 99;
    // After the reversal the array holds 1 at index 0 and "word" at index 1. The word cannot
    // become a long, so index 1 is reported.
    EXPECT_EQ(Call(d, 1, {text, Long(1)}, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);  // the first argument, counted from the last
    EXPECT_EQ(Call(d, 9, {}, &result), DISP_E_MEMBERNOTFOUND);

    // A BSTR by reference reaches the member, which may replace it.
    BSTR name = SysAllocString(L"old");
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &name;
    ASSERT_EQ(Call(d, 2, {byRef}, &result), S_OK);
    EXPECT_EQ(target->seen, L"old");
    EXPECT_STREQ(name, L"renamed");
    // A null reference is passed on as a null pointer, so the member itself has to cope with it.
    byRef.pbstrVal = nullptr;
    ASSERT_EQ(Call(d, 2, {byRef}, &result), S_OK);
    EXPECT_EQ(target->seen, L"<null>");

    EXCEPINFO info{};
    // The C++ exception thrown in Fail must not cross the COM call; it comes back as a result code
    // with its details in the EXCEPINFO.
    EXPECT_EQ(Call(d, 3, {}, &result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.wCode, 5);
    EXPECT_STREQ(info.bstrDescription, L"probe failed");
    // The strings in an EXCEPINFO belong to the caller, and SysFreeString accepts null for one
    // that was not set.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);

    // Written in lower case although the map says "Rename": names are matched without regard to
    // case.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"rename")};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);

    // This now frees the "renamed" string, since the member already freed "old". The variants only
    // borrowed their strings and are never cleared, so each string is freed once.
    SysFreeString(name);
    SysFreeString(two);
    SysFreeString(word);
    const int before = g_finalReleases;
    // The last reference goes here and OnFinalRelease runs; neither d nor target may be used
    // afterwards.
    EXPECT_EQ(d->Release(), 0u);
    EXPECT_EQ(g_finalReleases, before + 1);
}

// --- threads ----------------------------------------------------------------------------------

LONG g_threadExits = 0;

class CProbeThread : public CWinThread {
    DECLARE_DYNCREATE(CProbeThread)
public:
    BOOL InitInstance() override {
        auto* frame = new CFrameWnd;
        if (!frame->Create(nullptr, L"probe thread frame")) return FALSE;
        // Makes the frame the thread's main window, and it is the closing of this window that ends
        // the thread in the test below.
        m_pMainWnd = frame;
        return TRUE;
    }
    int ExitInstance() override {
        // Runs on the probe thread, while the test reads the counter on its own, hence the
        // interlocked step.
        InterlockedIncrement(&g_threadExits);
        return CWinThread::ExitInstance();
    }
};
IMPLEMENT_DYNCREATE(CProbeThread, CWinThread)

TEST(Thread, FromRuntimeClassEndsWhenItsMainWindowGoes) {
    auto* thread = static_cast<CProbeThread*>(AfxBeginThread(RUNTIME_CLASS(CProbeThread), THREAD_PRIORITY_BELOW_NORMAL,
                                                             0, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    // Switched off while the thread is still suspended. Otherwise the object could delete itself
    // at the thread's end, and the handle waited on below would go with it.
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(GetThreadPriority(thread->m_hThread), THREAD_PRIORITY_BELOW_NORMAL);
    thread->ResumeThread();
    HWND frame = nullptr;
    // The frame is created on the other thread at some later moment, so the test looks for it up
    // to 500 times, 10 ms apart, about five seconds in all.
    for (int i = 0; i < 500 && !frame; ++i) {
        frame = FindWindowW(nullptr, L"probe thread frame");
        if (!frame) Sleep(10);
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame));
    SendMessageW(frame, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    // Safe to compare now, as the wait has shown that the thread is over.
    EXPECT_EQ(g_threadExits, 1);
    EXPECT_FALSE(IsWindow(frame));
    delete thread;
}

// --- document templates -----------------------------------------------------------------------

int g_liveDocs = 0;

// The constructor and destructor keep a live count, so the test can see a document go without
// touching the deleted object.
class CProbeDoc : public CDocument {
    DECLARE_DYNCREATE(CProbeDoc)
public:
    CProbeDoc() { ++g_liveDocs; }
    ~CProbeDoc() override { --g_liveDocs; }
};
IMPLEMENT_DYNCREATE(CProbeDoc, CDocument)

class CProbeView : public CView {
    DECLARE_DYNCREATE(CProbeView)
public:
    void OnDraw(HDC) override {}
};
IMPLEMENT_DYNCREATE(CProbeView, CView)

TEST(DocTemplate, OneDocumentWithItsFrameAndViewClosedTogether) {
    CSingleDocTemplate tmpl(1, RUNTIME_CLASS(CProbeDoc), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CProbeView));
    // The fields are separated by line breaks: counted from 0, field 5 is "probe.Document" and
    // field 6 is "probe Document", with empty fields at 1, 3 and 4.
    tmpl.m_strDocStrings = L"probe\n\nprobe\n\n\nprobe.Document\nprobe Document";
    std::wstring field;
    EXPECT_TRUE(tmpl.GetDocString(field, CDocTemplate::regFileTypeId));
    EXPECT_EQ(field, L"probe.Document");
    EXPECT_TRUE(tmpl.GetDocString(field, CDocTemplate::regFileTypeName));
    EXPECT_EQ(field, L"probe Document");
    // An empty field answers FALSE, just as if there were nothing to find.
    EXPECT_FALSE(tmpl.GetDocString(field, CDocTemplate::docName));

    CDocument* doc = tmpl.OpenDocumentFile(nullptr, FALSE);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(g_liveDocs, 1);
    ASSERT_EQ(doc->GetViews().size(), 1u);
    HWND view = doc->GetViews()[0]->GetSafeHwnd();
    // The view is a child window of the frame, so its parent leads to the frame that the template
    // created.
    HWND frame = GetParent(view);
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_EQ(tmpl.OpenDocumentFile(nullptr, FALSE), doc);  // one document only

    // Closing destroys the frame with its view and deletes the document, so doc must not be used
    // from here on. The saved window handle serves only to ask whether the frame still exists.
    doc->OnCloseDocument();
    EXPECT_EQ(g_liveDocs, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(tmpl.GetDocuments().empty());
}

}  // namespace
