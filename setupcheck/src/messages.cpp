// The warnings of the check, shown only as far as the setup's UI level allows.
#include <windows.h>

#include <array>
#include <cwchar>

#include "classlib/classlib.h"
#include "setupcheck.h"

namespace pelm26 {
namespace {

constexpr wchar_t kCaption[] = L"Pelmark2016 体験版";
// The low three bits hold the level itself and higher bits are flags, so 0x43 is level 3 with the
// progress-only flag.
constexpr UINT kLevelMask = 0x7;
constexpr UINT kLevelNone = 2;          // INSTALLUILEVEL_NONE
constexpr UINT kLevelBasic = 3;         // INSTALLUILEVEL_BASIC
constexpr UINT kProgressOnly = 0x40;    // INSTALLUILEVEL_PROGRESSONLY
constexpr UINT kStringCapacity = 1024;
constexpr DWORD kFormattedCapacity = 2048;
constexpr size_t kInsertSlots = 9;      // %1 to %9; slots not given are empty texts

}  // namespace

int IsMessageUiAllowed(UINT uiLevel) {
    UINT level = uiLevel & kLevelMask;
    if (level == kLevelNone) return 0;
    // Progress-only silences level 3 alone: 0x43 gives 0, while 0x44 still gives 1.
    if (level == kLevelBasic && (uiLevel & kProgressOnly)) return 0;
    return 1;
}

void ShowWarning(UINT uiLevel, HWND parent, const wchar_t* text) {
    if (!IsMessageUiAllowed(uiLevel) || !text) return;
    MessageBoxW(parent, text, kCaption, MB_OK | MB_ICONWARNING);
}

void ShowResourceMessage(UINT uiLevel, HWND parent, UINT stringId, std::initializer_list<const wchar_t*> inserts) {
    wchar_t pattern[kStringCapacity];
    if (AfxLoadString(stringId, pattern, kStringCapacity) == 0) return;
    std::array<DWORD_PTR, kInsertSlots> args;
    // A pattern that names an insert the caller did not give reads an empty text here instead of a
    // stray pointer.
    args.fill(reinterpret_cast<DWORD_PTR>(L""));
    size_t i = 0;
    for (const wchar_t* insert : inserts) {
        if (i == args.size()) break;
        args[i++] = reinterpret_cast<DWORD_PTR>(insert ? insert : L"");
    }
    wchar_t text[kFormattedCapacity];
    // With the argument array flag the last parameter is read as an array of pointers, hence the
    // cast. A text too long for the buffer yields 0 and no box appears; the caller's answer does
    // not depend on it.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, pattern, 0,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, kFormattedCapacity,
                             reinterpret_cast<va_list*>(args.data()));
    if (n == 0) return;
    ShowWarning(uiLevel, parent, text);
}

void ShowExceptionMessage(UINT uiLevel, HWND parent, const CException* exception) {
    // The texts are tried from the least to the most specific, each overwriting the one before, so
    // a missing resource or a null exception still leaves something to show.
    wchar_t text[kStringCapacity] = L"Unknown Error";
    wchar_t loaded[kStringCapacity];
    if (AfxLoadString(AFX_IDP_NO_ERROR_AVAILABLE, loaded, kStringCapacity) > 0) std::wcscpy(text, loaded);
    wchar_t own[kStringCapacity];
    if (exception && exception->GetErrorMessage(own, kStringCapacity)) std::wcscpy(text, own);
    ShowWarning(uiLevel, parent, text);
}

}  // namespace pelm26
