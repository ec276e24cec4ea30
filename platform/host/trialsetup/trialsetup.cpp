// The trial setup's stand-in:
//   trialsetup FOLDER [UILEVEL] [/noparent]
// loads FOLDER\PELM26.dll, calls its export of ordinal 10 with the installer UI level
// (default 5, full UI) and the setup's own window as the owner of any warning (none with
// /noparent), and prints the answer: "answer 6 (continue)", "answer 7 (stop)" or
// "answer -1 (exception)". Exit code 0 when the call was made, 2 for bad arguments, 3 when
// the library does not load, 4 when it has no ordinal 10.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "handles/owners.h"

namespace {

using CheckFn = int(WINAPI*)(UINT uiLevel, HWND parent);

const wchar_t* Meaning(int answer) {
    switch (answer) {
    case IDYES: return L"continue";
    case IDNO: return L"stop";
    case -1: return L"exception";
    default: return L"unexpected";
    }
}

// The setup's main window, as the real setup would pass its own.
HWND CreateSetupWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PelmTrialSetupStandIn";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"Pelmark2016 体験版 セットアップ", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 4) {
        std::fwprintf(stderr, L"usage: trialsetup FOLDER [UILEVEL] [/noparent]\n");
        return 2;
    }
    UINT uiLevel = 5;
    bool withParent = true;
    for (int i = 2; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/noparent") == 0) {
            withParent = false;
            continue;
        }
        wchar_t* end = nullptr;
        unsigned long level = std::wcstoul(argv[i], &end, 0);
        if (!*argv[i] || *end) {
            std::fwprintf(stderr, L"trialsetup: bad UI level %ls\n", argv[i]);
            return 2;
        }
        uiLevel = static_cast<UINT>(level);
    }

    std::wstring path = argv[1];
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += L"PELM26.dll";
    UniqueModule lib(LoadLibraryW(path.c_str()));
    if (!lib) {
        std::fwprintf(stderr, L"trialsetup: cannot load %ls (error %lu)\n", path.c_str(), GetLastError());
        return 3;
    }
    auto check = reinterpret_cast<CheckFn>(GetProcAddress(lib.get(), MAKEINTRESOURCEA(10)));
    if (!check) {
        std::fwprintf(stderr, L"trialsetup: %ls has no ordinal 10\n", path.c_str());
        return 4;
    }
    HWND parent = withParent ? CreateSetupWindow() : nullptr;
    int answer = check(uiLevel, parent);
    if (parent) DestroyWindow(parent);
    lib.reset();
    std::wprintf(L"answer %d (%ls)\n", answer, Meaning(answer));
    std::fflush(stdout);
    return 0;
}
