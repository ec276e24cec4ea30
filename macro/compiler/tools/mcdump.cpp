// mcdump: shows what the macro compiler's front end makes of a source file.
//   mcdump tokens|parse|tree [--mode N] [--options HEX] FILE
// "tokens" lists every token as the parser pulls it, then the result; "parse" only the result;
// "tree" the result and then the parse tree.
// The file is read as UTF-16 (with its byte-order mark), UTF-8, or else code page 932.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "compiler/compile_dump.h"
#include "compiler/front_end_dump.h"
#include "compiler/parse_tree.h"
#include "codepage/cp932.h"
#include "handles/owners.h"

namespace {

// Turns the command line into a request, decodes the source file into wide text and prints the
// resulting dump as UTF-8 on standard output. Arguments are checked before the file is opened, and
// the decoded text stays in memory while the front end or the compiler reads it. The exit code is
// 0 on success, 1 when the source has an error and 2 for wrong usage or an unreadable file.
void Write(const std::wstring& text) {
    // This first call only measures; the second fills a buffer of exactly that size. Empty text
    // measures 0 and writes no bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int Usage() {
    Write(L"usage: mcdump tokens|parse|tree [--mode N] [--options HEX] FILE\n");
    return 2;
}

bool ReadSource(const wchar_t* path, std::wstring* text) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    std::vector<char> bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    file.reset();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Two bytes make one unit after the mark, and an odd last byte is dropped: 7 bytes give (7
        // - 2) / 2 = 2 units.
        text->assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
        return true;
    }
    size_t start = 0;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) start = 3;
    const char* data = bytes.data() + start;
    const int size = static_cast<int>(bytes.size() - start);
    // The strict flag makes malformed UTF-8 return 0 instead of replacement characters, and that
    // is what selects the code page 932 reading. Plain ASCII passes as UTF-8.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    // An empty file, or one with only the mark, also returns 0; the size test keeps it out of the
    // fallback and it becomes empty text.
    if (n == 0 && size > 0) {
        *text = WideFromCp932Lossy(data, static_cast<size_t>(size));
        return true;
    }
    text->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, data, size, text->data(), n);
    return true;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Program name, command and at least one more argument are needed, so argv[1] and argv[2]
    // exist below.
    if (!argv || argc < 3) return Usage();
    DumpRequest request;
    bool compile = false;
    if (std::wcscmp(argv[1], L"compile") == 0) {
        compile = true;
    } else if (std::wcscmp(argv[1], L"tokens") == 0) {
        request.tokens = true;
    } else if (std::wcscmp(argv[1], L"parse") == 0) {
        request.tokens = false;
    } else if (std::wcscmp(argv[1], L"tree") == 0) {
        request.tokens = false;
        request.tree = true;
    } else {
        return Usage();
    }
    const wchar_t* path = nullptr;
    for (int i = 2; i < argc; ++i) {
        // An option takes the next argument as its value, and the increment of i keeps that value
        // from being read as the path.
        if (std::wcscmp(argv[i], L"--mode") == 0 && i + 1 < argc) {
            request.mode = static_cast<uint32_t>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (std::wcscmp(argv[i], L"--options") == 0 && i + 1 < argc) {
            // Base 16 accepts the digits with or without 0x, so 10 means 16 here but ten after
            // --mode.
            request.options = static_cast<uint32_t>(std::wcstoul(argv[++i], nullptr, 16));
        } else if (!path) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();
    std::wstring text;
    if (!ReadSource(path, &text)) {
        Write(L"mcdump: cannot read the file\n");
        return 2;
    }
    if (compile) {
        bool failed = false;
        Write(DumpCompile(text.c_str(), request.mode, &failed));
        return failed ? 1 : 0;
    }
    // The request only points into text, which must therefore outlive the dump.
    request.text = text.c_str();
    ParseContext context{};
    Write(DumpFrontEnd(request, &context));
    // The context is filled while dumping, so its error row has a meaning only after that call.
    return context.errorRow ? 1 : 0;
}
