// The mcdump tool run as a program: its arguments, the file encodings it reads, its output
// and its exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The tool's path as this process sees it (a Unix path of the build names drive Z: in Wine).
std::wstring ToolPath() {
    // Every byte is widened on its own, which is right only while the build's path is plain ASCII.
    std::string path = MCDUMP_EXE;
    std::wstring wide(path.begin(), path.end());
    // A leading slash marks a Unix path: /build/mcdump becomes Z:\build\mcdump. A path that starts
    // with a drive letter is returned unchanged.
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
        wide = L"Z:" + wide;
    }
    return wide;
}

// Writes the bytes exactly as given, so each test decides the encoding the tool meets. The file
// stays on disk until the caller deletes it by the returned path.
std::wstring TempFile(const std::string& bytes) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as its number this call picks an unused name and creates the empty file to reserve
    // it, so the open below has to accept an existing file.
    GetTempFileNameW(folder, L"mcd", 0, path);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// The starting exit code is none of the 0, 1 and 2 the tests expect, so a tool that never started
// cannot pass for one that ran.
struct ToolRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs the tool to its end and gathers standard output and standard error in one string, in the
// order written. The arguments are appended as they stand, so callers quote paths themselves.
ToolRun RunTool(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // The pipe was made with both ends inheritable; the child needs only the write end, so the
    // read end is taken back.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The quotes keep a tool path with spaces in one piece. CreateProcessW may write into its
    // command line, so it gets this string's own buffer and not a literal.
    std::wstring command = L"\"" + ToolPath() + L"\" " + arguments;
    ToolRun run;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start mcdump: " << GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return run;
    }
    // Must come before the reading: ReadFile reports the end of a pipe only once all write handles
    // are closed, and with this copy open the loop would never finish.
    CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    CloseHandle(readEnd);
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
    // exit. The exit code is final only after the wait.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

// Offsets count UTF-16 units, not bytes: the name at 7 takes six bytes in the file but two units,
// so the end token stands at 9. H1F at offset 1 yields 31.
TEST(Mcdump, TokensOfAnExpressionFromAUtf8File) {
    const std::wstring file = TempFile("&H1F + \xE5\x90\x8D\xE5\x89\x8D");  // 名前
    const ToolRun run = RunTool(L"tokens --mode 2 \"" + file + L"\"");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output,
              "0 273 2 0\n0 38 2 0 '&'\n1 260 8 0 31\n5 43 2 0 '+'\n7 268 2 0 \"\xE5\x90\x8D\xE5\x89\x8D\"\n"
              "9 0 2 0\nresult 0 row 0 line 0 column 0\n");
    DeleteFileW(file.c_str());
}

TEST(Mcdump, ParseReportsTheErrorPositionFromAUtf16File) {
    const std::wstring text = L"%A = 1\r\n%B = 2\r\n%C = (1 + )\r\n";
    std::string bytes = "\xFF\xFE";
    // A wchar_t is two bytes here, stored low byte first, which matches the FF FE mark put in
    // front.
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    const std::wstring file = TempFile(bytes);
    const ToolRun run = RunTool(L"parse \"" + file + L"\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.output, "result 1 row 122 line 3 column 11\n");
    DeleteFileW(file.c_str());
}

// The whole of R[-1]C comes back as a single cell token (265), and the end token at 6 is the
// length of the text.
TEST(Mcdump, OptionsReachTheScanner) {
    const std::wstring file = TempFile("R[-1]C");
    const ToolRun run = RunTool(L"tokens --mode 2 --options 1000 \"" + file + L"\"");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "0 273 2 0\n0 265 2 0 cell 7 0 -1\n6 0 2 0\nresult 0 row 0 line 0 column 0\n");
    DeleteFileW(file.c_str());
}

TEST(Mcdump, TreeListsTheFoldedExpressionAfterTheResult) {
    const std::wstring file = TempFile("1 + 2 * 3");
    const ToolRun run = RunTool(L"tree --mode 2 \"" + file + L"\"");
    EXPECT_EQ(run.exitCode, 0u);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the output free.
    EXPECT_EQ(run.output.rfind("result 0 row 0 line 0 column 0\nroot @0 options=00000000\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("  expression:\n    expression.constant @0 type=5/0/0/0 flags=1 value=integer(4):7\n"),
              std::string::npos)
        << run.output;
    DeleteFileW(file.c_str());
}

// Exit code 2 stands for a run that could not begin, through its arguments or its file, and so
// differs from the 1 of a text with a syntax error.
TEST(Mcdump, BadArgumentsShowTheUsage) {
    const ToolRun noFile = RunTool(L"tokens --mode 2");
    EXPECT_EQ(noFile.exitCode, 2u);
    EXPECT_EQ(noFile.output.rfind("usage: mcdump", 0), 0u);
    const ToolRun missing = RunTool(L"parse Z:\\no\\such\\file.mac");
    EXPECT_EQ(missing.exitCode, 2u);
}

}  // namespace
