// A child process of the test with pipes on its standard input and output.
#pragma once

#include <windows.h>

#include <string>

namespace text_test {

// The path of a program built beside the test program.
inline std::wstring BesideTest(const wchar_t* program) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + program;
}

class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::wstring& arguments) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE outRead, outWrite, inRead, inWrite;
        CreatePipe(&outRead, &outWrite, &sa, 0);
        CreatePipe(&inRead, &inWrite, &sa, 0);
        // Both pipes were made inheritable, so the parent's ends are taken out again. A child that
        // inherited inWrite would hold its own input open and never see it end.
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{sizeof si};
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // The quotes keep a program path with spaces as one argument. CreateProcessW may write to
        // the command line, so it needs this modifiable string.
        std::wstring cmd = L"\"" + program + L"\" " + arguments;
        PROCESS_INFORMATION pi{};
        started_ = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        // The child has its own copies by now. If outWrite stayed open here, ReadLine would block
        // after the child exits instead of seeing the end.
        CloseHandle(outWrite);
        CloseHandle(inRead);
        out_ = outRead;
        in_ = inWrite;
        process_ = started_ ? pi.hProcess : nullptr;
        if (started_) CloseHandle(pi.hThread);
    }
    ~ChildProcess() {
        // Closing the input first lets a child that reads until the end finish by itself; one
        // still running after 30 seconds is terminated.
        CloseInput();
        CloseHandle(out_);
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_ != FALSE; }
    // One line of the child's output, without its end; empty when the output ends.
    std::string ReadLine() {
        std::string line;
        char c;
        DWORD n;
        // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
        // A blank line also gives an empty string, just like the end of the output.
        while (ReadFile(out_, &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }
    void WriteLine(const std::string& text) {
        DWORD n;
        const std::string line = text + "\n";
        WriteFile(in_, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    }
    void CloseInput() {
        if (in_ != nullptr) CloseHandle(in_);
        // The null keeps the destructor from closing the handle a second time.
        in_ = nullptr;
    }
    DWORD Wait() {
        // The 1 stays when the child did not start or is still running after 30 seconds, so it
        // cannot be told from a child that exits with 1.
        DWORD code = 1;
        if (process_ != nullptr && WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    BOOL started_;
    HANDLE out_ = nullptr, in_ = nullptr, process_ = nullptr;
};

}  // namespace text_test
