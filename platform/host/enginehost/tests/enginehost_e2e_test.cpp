// enginehost end to end: each script runs in Wine's VBScript or JScript with the engine's
// objects, and what it prints and its exit code are checked.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

struct ScriptRun {
    std::string output;
    DWORD code = 99;
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Writes the script into a temporary file of its own and runs enginehost on it.
ScriptRun RunScript(const char* name, const char* extension, const std::string& script) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + Wide(name) + Wide(extension);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, script.data(), DWORD(script.size()), &written, nullptr);
    CloseHandle(file);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {sizeof start};
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"Z:" + Wide(ENGINEHOST_EXE) + L"\" \"" + path + L"\"";
    PROCESS_INFORMATION process = {};
    ScriptRun run;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return run;
    }
    CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) run.output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    DeleteFileW(path.c_str());
    return run;
}

struct Case {
    const char* name;
    const char* extension;
    const char* script;
    const char* output;
    DWORD code;
};

const Case kCases[] = {
    {"AFreshErrorObjectDescribesTheUserErrorRow", ".vbs",
     "Set e = Engine.NEWERROR()\n"
     "Echo e.INNERCODE, e.CATEGORY, Hex(e.CODE), Hex(e.TOPICID), e.NVCODE\n"
     "Echo e.MESSAGE\n",
     "180|UserError|8001FFFF|300B4|800\n\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC\xE3\x82\xA8\xE3\x83\xA9\xE3"
     "\x83\xBC\xE3\x81\x8C\xE7\x99\xBA\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\n",
     0},
    {"RaisingAChangedErrorObjectReachesTheScriptAsItsError", ".vbs",
     "Set e = Engine.NEWERROR()\n"
     "e.CODE = &H80040203\n"
     "e.MESSAGE = \"boom\"\n"
     "On Error Resume Next\n"
     "e.RAISE\n"
     "Echo Hex(Err.Number), Err.Description\n"
     "Err.Clear\n"
     "e.LINE = 1\n"
     "Echo Err.Number\n",
     "80040203|boom\n383\n", 0},
    {"ForEachWalksAnEngineArray", ".vbs",
     "For Each x In Engine.EVAL(\"{10, 20, 30}\")\n  Echo x\nNext\n", "10\n20\n30\n", 0},
    {"AnArrayVariablePassedToTheEngineStaysAnArray", ".vbs",
     "Sub T\n  Dim a(2)\n  a(0) = 1\n  Engine.ECHO a(0), 7\n  Engine.ECHO a\n  Echo IsArray(a), a(0)\nEnd Sub\nT\n",
     "1|7\nobject\nTrue|1\n", 0},
    {"AnEngineErrorNotHandledEndsTheScript", ".vbs", "Echo Engine.EVAL(\"5 DIV 0\")\nEcho \"not reached\"\n", nullptr, 1},
    {"SerialisedValuesHaveTheirLength", ".js", "Echo(Engine.EVAL(\"{}\")._XNVGETTVMCODE.length);\n", "14\n", 0},
    {"OutboundCallsReachAForeignObject", ".js",
     "var d = new ActiveXObject(\"Scripting.Dictionary\");\n"
     "Engine.CALLOUT(d, \"Add\", \"k\", 5);\n"
     "Echo(d.Item(\"k\"));\n",
     "5\n", 0},
    {"JScriptCatchesAnEngineError", ".js",
     "var e = Engine.NEWERROR();\ne.MESSAGE = \"boom\";\n"
     "try { e.RAISE(); } catch (x) { Echo(x.message, (x.number >>> 0).toString(16)); }\n",
     "boom|8001ffff\n", 0},
};

class EngineHost : public ::testing::TestWithParam<Case> {};

TEST_P(EngineHost, Script) {
    const Case& c = GetParam();
    const ScriptRun run = RunScript(c.name, c.extension, c.script);
    EXPECT_EQ(run.code, c.code) << run.output;
    if (c.output) EXPECT_EQ(run.output, c.output);
    else EXPECT_NE(run.output.find("script error: line 1:"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, EngineHost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
