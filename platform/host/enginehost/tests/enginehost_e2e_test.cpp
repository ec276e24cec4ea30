// enginehost end to end: each script runs in Wine's VBScript or JScript with the engine's
// objects, and what it prints and its exit code are checked.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ScriptRun {
    std::string output;
    DWORD code = 99;
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring TempPath(const char* name, const char* extension) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + Wide(name) + Wide(extension);
}

std::wstring WriteTemp(const char* name, const char* extension, const std::string& text) {
    const std::wstring path = TempPath(name, extension);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// Runs enginehost with the arguments (each quoted) and collects what it prints.
ScriptRun RunHost(const std::vector<std::wstring>& arguments) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {sizeof start};
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"Z:" + Wide(ENGINEHOST_EXE) + L"\"";
    for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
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
    return run;
}

// Writes the script into a temporary file of its own and runs enginehost on it with the items.
ScriptRun RunScript(const char* name, const char* extension, const std::string& script,
                    const std::vector<std::wstring>& items = {}) {
    const std::wstring path = WriteTemp(name, extension, script);
    std::vector<std::wstring> arguments = {path};
    arguments.insert(arguments.end(), items.begin(), items.end());
    ScriptRun run = RunHost(arguments);
    DeleteFileW(path.c_str());
    return run;
}

// Writes the module's source into a temporary file, runs the script with it as the item named
// `item`, and deletes the module again.
ScriptRun RunScriptWithModule(const char* moduleName, const std::string& source, const wchar_t* item,
                              const char* scriptName, const char* extension, const std::string& script) {
    const std::wstring module = WriteTemp(moduleName, ".mac", source);
    ScriptRun run = RunScript(scriptName, extension, script, {std::wstring(item) + L"=" + module});
    DeleteFileW(module.c_str());
    return run;
}

// Catalogue messages in UTF-8: rows 110 and 111.
#define ROW_110 "\xE7\x94\x9F\xE6\x88\x90\xE3\x81\x97\xE3\x81\x9F\xE3\x82\xAA\xE3\x83\x96\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88\xE3\x81\x8C OLE \xE3\x82\xAA\xE3\x83\x96\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88\xE3\x81\xA7\xE3\x81\xAF\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"
#define ROW_111 "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x83\xA9\xE3\x83\xAA\xE3\x81\x8C\xE7\x99\xBB\xE9\x8C\xB2\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"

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
    {"MacroEngineErrorsReachTheScriptWithTheirCodes", ".vbs",
     "On Error Resume Next\n"
     "MacroEngine.LOADLIBRARY \"x\", 3\n"
     "Echo Hex(Err.Number), Err.Description\n"
     "Err.Clear\n"
     "MacroEngine.LOADLIBRARY \"x\"\n"
     "Echo Hex(Err.Number), MacroEngine.LASTERROR.INNERCODE, Err.Description\n"
     "Err.Clear\n"
     "Set o = MacroEngine.CREATEOBJECT(\"No.Such.ProgId\")\n"
     "Echo Hex(Err.Number), MacroEngine.LASTERROR.INNERCODE, Err.Description\n",
     // Wine has no system texts for these codes: the messages stay the catalogue's.
     "80070057|\xE5\x80\xA4\xE3\x81\x8C\xE4\xB8\x8D\xE6\xAD\xA3\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\n"
     "80040154|111|" ROW_111 "\n800401F3|110|" ROW_110 "\n",
     0},
    {"SerialisedValuesHaveTheirLength", ".js", "Echo(Engine.EVAL(\"{}\")._XNVGETTVMCODE.length);\n", "14\n", 0},
    {"OutboundCallsReachAForeignObject", ".js",
     "var d = new ActiveXObject(\"Scripting.Dictionary\");\n"
     "Engine.CALLOUT(d, \"Add\", \"k\", 5);\n"
     "Echo(d.Item(\"k\"));\n",
     "5\n", 0},
    // The root table's listing asks each item for its value, which runs the object's own code.
    {"ObjectsLoadedWhileTheItemsAreListedAreNotListed", ".js",
     "var listing = false;\n"
     "var adder = {_xnvGetTvmCode: function () {\n"
     "  if (!listing) return;\n"
     "  listing = false;\n"
     "  for (var i = 0; i < 40; i++) MacroEngine.LOADOBJECT({n: i});\n"
     "}};\n"
     "MacroEngine.LOADOBJECT(adder);\n"
     "MacroEngine.LOADOBJECT({n: -1});\n"
     "listing = true;\n"
     "var listed = MacroEngine.GETLOADEDOBJECT();\n"
     "Echo(listed.Count, MacroEngine.GETLOADEDOBJECT().Count);\n"
     "MacroEngine.DELETEALLLOADEDOBJECT();\n",
     "2|42\n", 0},
    // Objects the script leaves in the engine's root table go before the script engine does.
    {"ObjectsLeftInTheRootTableGoWhileTheirScriptEngineRuns", ".js",
     "MacroEngine.LOADOBJECT({k: 1});\nMacroEngine.REGISTERFIXEDSYSTEMOBJECT(\"X\", {k: 2});\nEcho(\"done\");\n",
     "done\n", 0},
    // A definition's objects come from the script's own code, which may register names (moving
    // the table's entries) or clear the table while the definition is resolved.
    {"DefinitionsSurviveTheTableChangingWhileTheyResolve", ".js",
     "var n = 0, calls = 0;\n"
     "var adder = {P: function () {\n"
     "  calls++;\n"
     "  for (var i = 0; i < 40; i++) MacroEngine.REGISTERSYSTEMOBJECT(\"N\" + n++, \"A\", \"B\");\n"
     "  return {k: 1};\n"
     "}};\n"
     "MacroEngine.REGISTERFIXEDSYSTEMOBJECT(\"ADDER\", adder);\n"
     "MacroEngine.REGISTERSYSTEMOBJECT(\"X\", \"ADDER.P\", \"\");\n"
     "Engine.EVAL(\"X\");\nEngine.EVAL(\"X\");\n"
     "Echo(calls);\n"
     "MacroEngine.REGISTERFIXEDSYSTEMOBJECT(\"CLEARER\",\n"
     "  {P: function () { MacroEngine.DELETEALLSYSTEMOBJECTS(); return {k: 3}; }});\n"
     "MacroEngine.REGISTERSYSTEMOBJECT(\"Z\", \"CLEARER.P\", \"\");\n"
     "Echo(typeof Engine.EVAL(\"Z\"));\n",
     "1\nobject\n", 0},
    // The listing of system objects asks a registered object for its value, which runs its code.
    {"AnObjectThatClearsTheSystemObjectsWhileTheyAreListed", ".js",
     "var armed = false;\n"
     "var clearer = {_xnvGetTvmCode: function () {\n"
     "  if (!armed) return;\n"
     "  armed = false;\n"
     "  MacroEngine.DELETEALLSYSTEMOBJECTS();\n"
     "  for (var i = 0; i < 30; i++) MacroEngine.REGISTERSYSTEMOBJECT(\"Q\" + i, \"A\", \"B\");\n"
     "}};\n"
     "MacroEngine.REGISTERFIXEDSYSTEMOBJECT(\"X\", clearer);\n"
     "armed = true;\n"
     "Echo(MacroEngine.DEFINEDOBJECTLIST.Count);\n",
     "30\n", 0},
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

// ---- modules as items -------------------------------------------------------------------------

// A module whose functions the scripts below call.
const char* const kSumsModule =
    "PUBLIC FUNCTION TOTAL(N)\n"
    "DECLARE VARIABLE I, S\n"
    "S = 0\n"
    "FOR I = 1 TO N\n"
    "S = S + I\n"
    "NEXT\n"
    "TOTAL = S\n"
    "END FUNCTION\n"
    "PUBLIC SUB FILL(D)\n"
    "D.ADD(\"k\", 5)\n"
    "END SUB\n"
    "PRIVATE FUNCTION HIDDEN\n"
    "END FUNCTION\n";

// What the module and the engine object give a VBScript script.
const char* const kModuleScript =
    "Set x = MacroEngine.CREATEOBJECT(\"Scripting.Dictionary\")\n"
    "x.Add \"a\", 1\n"
    "Echo x.Exists(\"a\") & \"|\" & x.Count\n"
    "Echo Sums.TOTAL(100)\n"
    "Set d = CreateObject(\"Scripting.Dictionary\")\n"
    "Sums.FILL d\n"
    "Echo d.Item(\"k\")\n"
    "On Error Resume Next\n"
    "MacroEngine.LASTERROR = 1\n"
    "Echo Err.Number\n"
    "Err.Clear\n"
    "Sums.HIDDEN\n"
    "Echo Hex(Err.Number)\n";
const char* const kModuleOutput = "True|1\n5050\n5\n383\n1B6\n";

TEST(EngineHostModules, ScriptsCallTheModulesPublicProceduresWithTheirOwnObjects) {
    const ScriptRun run = RunScriptWithModule("sums", kSumsModule, L"Sums", "module_script", ".vbs", kModuleScript);
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, kModuleOutput);
}

// A module's procedure calls another module's public procedure by its name, or through the
// other module's name.
TEST(EngineHostModules, AModuleCallsAnotherModulesPublicProcedure) {
    const std::wstring sums = WriteTemp("sums_called", ".mac", kSumsModule);
    const std::wstring twice = WriteTemp("twice", ".mac",
                                         "PUBLIC FUNCTION TWICE(N)\nTWICE = 2 * TOTAL(N)\nEND FUNCTION\n"
                                         "PUBLIC FUNCTION VIA(N)\nVIA = SUMS.TOTAL(N) + 1\nEND FUNCTION\n");
    const ScriptRun run = RunScript("calls_script", ".vbs", "Echo B.TWICE(10), B.TWICE(100), B.VIA(4)\n",
                                    {L"Sums=" + sums, L"B=" + twice});
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, "110|10100|11\n") << "by its name, and as a member of the module named";
    DeleteFileW(sums.c_str());
    DeleteFileW(twice.c_str());
}

// A key that is a script's function gets its value by calling it, and the call lets go of the
// associative array that the path walks: the walk goes on from what is there after the call
// (a read keeps the array it had read, a store takes its path again from the variable, a
// callee's wrapper of the caller's element finds the element again after taking its keys).
TEST(EngineHostModules, AKeyWhoseValueLetsGoOfTheArrayBeingWalked) {
    const ScriptRun run = RunScriptWithModule(
        "keys",
        "DECLARE VARIABLE G\n"
        "PUBLIC SUB FILL\nG = {.A = 1, .B = {.C = 2}}\nEND SUB\n"
        "PUBLIC SUB CLEAR\nG = NIL\nEND SUB\n"
        "PUBLIC FUNCTION READ(K)\nREAD = G(\"B\", K)\nEND FUNCTION\n"
        "PUBLIC FUNCTION READ2(K)\nREAD2 = G(\"B\")(K)\nEND FUNCTION\n"
        "PUBLIC FUNCTION WRITE(K)\nG(\"B\", K) = 5\nWRITE = G(\"B\", \"C\")\nEND FUNCTION\n"
        "PUBLIC SUB RENEW\nG = {.B = {.X = 1}}\nEND SUB\n"
        "PUBLIC FUNCTION PASS(O)\nPASS = O.F(G(\"B\"))\nEND FUNCTION\n"
        "PUBLIC FUNCTION WRITEREF(K)\nWRITEREF = INTO(G(\"B\"), K)\nEND FUNCTION\n"
        "FUNCTION INTO(BYREF X, K)\nX(K) = 7\nINTO = X(\"C\") & \"|\" & X(\"X\")\nEND FUNCTION\n"
        "PUBLIC SUB RENEWLIST\nG = {.B = {.C = {9, 8}}}\nEND SUB\n"
        "PUBLIC FUNCTION SORTREF(K)\nG = {.B = {.C = {3, 1, 2}}}\nSORTREF = SORTIN(G(\"B\"), K)\nEND FUNCTION\n"
        "FUNCTION SORTIN(BYREF X, K)\nMACROENGINE.SORTARRAY(X(K), \"CMP\")\n"
        "SORTIN = X(\"C\")(1) & \"|\" & X(\"C\")(2)\nEND FUNCTION\n"
        "FUNCTION CMP(P, Q)\nCMP = P - Q\nEND FUNCTION\n",
        L"M", "keys_script", ".js",
        "var cleared = function () { M.CLEAR(); return 'C'; };\n"
        "M.FILL(); Echo(M.READ(cleared));\n"
        "M.FILL(); Echo(M.READ2(cleared));\n"
        "M.FILL(); Echo(M.WRITE(cleared));\n"
        "var renewed = function () { M.RENEW(); return 'C'; };\n"
        "var callee = {F: function (b) { b.Item(renewed) = 9; return b.Item('C') + '|' + b.Item('X'); }};\n"
        "M.FILL(); Echo(M.PASS(callee));\n"
        "M.FILL(); Echo(M.WRITEREF(renewed));\n"
        "var w, removed = function () { w.REMOVE('B'); return 'C'; };\n"
        "function fresh() { w = Engine.EVAL('{.A = 1, .B = {.C = 2}}'); }\n"
        "fresh(); try { w.Item('B', removed); } catch (x) { Echo((x.number >>> 0).toString(16)); }\n"
        "fresh(); try { w.REMOVE('B', removed); } catch (x) { Echo((x.number >>> 0).toString(16)); }\n"
        "fresh(); w.Item('B', removed) = 6; Echo(w.Item('B', 'C'));\n"
        "fresh(); w.ADD(7, 'B', removed); Echo(w.Item('B', 'C'), w.Count);\n"
        // A reference along two lists, resolved for a call, reaches the array anew.
        "var once = 0;\n"
        "Echo(M.SORTREF(function () { if (once++ == 0) M.RENEWLIST(); return 'C'; }));\n");
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, "2\n2\n5\n9|1\n7|1\n8002000b\n8002000b\n6\n7|2\n8|9\n");
}

// A procedure that passes its parameter on as the index of its next call's argument, call after
// call, nests each key in the next one: a reference in the path of a reference, or, with a
// collection object, in the arguments of a pending ITEM access. Copying and freeing that nesting
// ends in the stack shortage, as the recursion alone does, where the process ended in a stack
// overflow.
TEST(EngineHostModules, KeysNestedCallAfterCallEndInTheStackShortage) {
    const ScriptRun run = RunScriptWithModule(
        "nested_keys",
        "DECLARE VARIABLE G, D\n"
        "FUNCTION F(BYREF P)\nF = F(G(P))\nEND FUNCTION\n"
        "FUNCTION H(BYREF P)\nH = H(D(P))\nEND FUNCTION\n"
        "PUBLIC FUNCTION VIAPATH()\nVIAPATH = F(1)\nEND FUNCTION\n"
        "PUBLIC FUNCTION VIAITEM(O)\nSET D = O\nVIAITEM = H(1)\nEND FUNCTION\n",
        L"M", "nested_keys_script", ".vbs",
        "On Error Resume Next\n"
        "M.VIAPATH\nEcho Hex(Err.Number)\nErr.Clear\n"
        "M.VIAITEM CreateObject(\"Scripting.Dictionary\")\nEcho Hex(Err.Number)\n");
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, "800703E9\n800703E9\n");
}

// Saved by one process, plain and packed, and loaded by another, the module answers the same.
TEST(EngineHostModules, ASavedImageAnswersAsItsSourceInAnotherProcess) {
    const std::wstring module = WriteTemp("sums_saved", ".mac", kSumsModule);
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        const std::wstring image = TempPath(packed ? "sums_packed" : "sums_plain", ".img");
        std::vector<std::wstring> save = {L"/save", module, image};
        if (packed) save.push_back(L"/packed");
        const ScriptRun saved = RunHost(save);
        ASSERT_EQ(saved.code, 0u) << saved.output;
        EXPECT_EQ(saved.output, "");
        HANDLE file = CreateFileW(image.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        char magic[4] = {};
        DWORD got = 0;
        ReadFile(file, magic, 4, &got, nullptr);
        CloseHandle(file);
        EXPECT_EQ(std::string(magic, 4) == "TvmP", packed);

        const ScriptRun run = RunScript("image_script", ".vbs", kModuleScript, {L"Sums=" + image});
        EXPECT_EQ(run.code, 0u) << run.output;
        EXPECT_EQ(run.output, kModuleOutput);
        DeleteFileW(image.c_str());
    }
    DeleteFileW(module.c_str());
}

// Clearing the references releases a script object, whose terminate handler adds references
// while the clearing goes on: those stay, and nothing freed is read.
TEST(EngineHostModules, ReferencesAddedWhileTheReferencesAreClearedStay) {
    const ScriptRun run = RunScriptWithModule(
        "refs",
        "PUBLIC SUB ADDOBJREF(O)\nMACROENGINE.ADDREFERENCELIST({{.(1) = O}})\nEND SUB\n"
        "PUBLIC SUB ADDMANY\nDECLARE VARIABLE L, I\nL = {}\nFOR I = 1 TO 40\n"
        "L(I) = {.(1) = \"{00020430-0000-0000-C000-000000000046}\", .(2) = 2, .(3) = 0}\n"
        "NEXT\nMACROENGINE.ADDREFERENCELIST(L)\nEND SUB\n",
        L"R", "refs_script", ".vbs",
        "Class T\n  Private Sub Class_Terminate\n    R.ADDMANY\n  End Sub\nEnd Class\n"
        "Sub Setup\n  Dim o\n  Set o = New T\n  R.ADDOBJREF o\n  R.ADDOBJREF MacroEngine\nEnd Sub\n"
        "Setup\nEcho MacroEngine.REFERENCELIST.Count\n"
        "MacroEngine.REFERENCELIST = Empty\nEcho MacroEngine.REFERENCELIST.Count\n");
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, "2\n40\n");
}

TEST(EngineHostModules, AModuleThatCannotBeMadeStopsTheHost) {
    const std::wstring broken = WriteTemp("broken", ".mac", "PUBLIC FUNCTION F(\nEND FUNCTION\n");
    const ScriptRun compiled = RunScript("broken_script", ".vbs", "Echo 1\n", {L"M=" + broken});
    EXPECT_EQ(compiled.code, 1u);
    EXPECT_NE(compiled.output.find(": row 122 line 1"), std::string::npos) << compiled.output;
    EXPECT_EQ(compiled.output.find("1\n"), std::string::npos) << "the script does not run";

    const std::wstring image = WriteTemp("broken", ".img", "TvmP not an image at all");
    const ScriptRun loaded = RunScript("broken_script", ".vbs", "Echo 1\n", {L"M=" + image});
    EXPECT_EQ(loaded.code, 1u);
    EXPECT_NE(loaded.output.find("M="), std::string::npos) << loaded.output;

    const std::wstring fine = WriteTemp("fine", ".mac", kSumsModule);
    const ScriptRun taken = RunScript("taken_script", ".vbs", "Echo 1\n", {L"M=" + fine, L"m=" + fine});
    EXPECT_EQ(taken.code, 1u);
    EXPECT_NE(taken.output.find("is taken"), std::string::npos) << taken.output;
    const ScriptRun engine = RunScript("taken_script", ".vbs", "Echo 1\n", {L"MacroEngine=" + fine});
    EXPECT_NE(engine.output.find("is taken"), std::string::npos) << engine.output;
    DeleteFileW(fine.c_str());

    const ScriptRun twice = RunScript("twice_script", ".vbs", "Echo 1\n", {L"M=" + broken + L"x", L"bad"});
    EXPECT_EQ(twice.code, 1u) << "an argument that names no module";
    EXPECT_NE(twice.output.find("usage"), std::string::npos) << twice.output;
    DeleteFileW(broken.c_str());
    DeleteFileW(image.c_str());
}

}  // namespace
