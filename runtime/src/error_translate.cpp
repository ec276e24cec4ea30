// Errors that arrive from outside the engine: system message texts for HRESULTs, automation
// EXCEPINFOs and the class library's exceptions.
#include <cstring>
#include <cwchar>

#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

// A system message with an insert ("%" then a digit) cannot be shown as it stands.
bool HasInsert(const wchar_t* text) {
    // The scan ends at the terminator, and p[1] can at most be that terminator, so looking one
    // unit ahead never leaves the text. "%1" counts as an insert; "100%" and "%%" do not.
    for (const wchar_t* p = text; *p; ++p)
        if (p[0] == L'%' && p[1] >= L'0' && p[1] <= L'9') return true;
    return false;
}

// Owns the buffer that FormatMessageW allocates, so that the early returns of SetSystemMessageText
// free it as well.
struct LocalText {
    wchar_t* text = nullptr;
    ~LocalText() {
        if (text) LocalFree(text);
    }
};

// The class library's automation message ids and the status each one stands for.
struct AutomationMessage {
    WORD id;
    SCODE scode;
};
// ScodeFromDispatchMessage stops at the first row with a matching id, so the ids here must stay
// unique.
constexpr AutomationMessage kAutomationMessages[] = {
    {0xF18C, static_cast<SCODE>(0x800A018A)},
    {0xF18D, static_cast<SCODE>(0x800A017F)},
    {0xF10A, static_cast<SCODE>(0x8007000E)},
    {0xF108, static_cast<SCODE>(0x8001FFFF)},
};

}  // namespace

// Returns false with the record untouched when the system has no text for the code, the text has
// an insert, or nothing but line breaks and spaces is in it.
bool SetSystemMessageText(ErrorRecord* record, HRESULT code) {
    LocalText message;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast. Ignoring inserts leaves a "%1" in the text, where HasInsert can find it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&message.text),
        0, nullptr);
    if (length == 0 || !message.text || HasInsert(message.text)) return false;
    // Line breaks and spaces go; full-width characters stay whole.
    uint32_t kept = 0;
    // Compacts in place: kept never runs ahead of i, so a unit is read before its slot is
    // overwritten. "A B\r\n" has length 5 and ends with kept at 2.
    for (DWORD i = 0; i < length; ++i) {
        const wchar_t c = message.text[i];
        if (c != L'\r' && c != L'\n' && c != L' ') message.text[kept++] = c;
    }
    if (kept == 0) return false;
    CountedText* text = TryAllocCountedText(kept + 1);
    if (!text) {
        // Memory is short: giving back the text reserve may let the second attempt succeed.
        FreeTextReserve();
        text = AllocCountedText(kept + 1);
    }
    std::memcpy(text->units, message.text, 2 * static_cast<size_t>(kept));
    text->units[kept] = L'\0';
    // Replace the message, freeing one the record owned.
    if (record->message) {
        // The flags say how the old text is freed. With neither set the record does not own it,
        // and the pointer is just replaced.
        if (record->flags & kErrorMessageBstr) SysFreeString(const_cast<BSTR>(record->message));
        if (record->flags & kErrorMessageOwned) FreeCountedText(CountedTextFromUnits(record->message));
    }
    record->message = text->units;
    // The flags must change along with the pointer: a BSTR bit left over would send this text to
    // SysFreeString at the next replacement.
    record->flags = (record->flags & ~kErrorMessageBstr) | kErrorMessageOwned;
    return true;
}

// Both the id and the text must match, since the same number could belong to another component's
// own message.
void ScodeFromDispatchMessage(EXCEPINFO* info) {
    if (!info->bstrDescription) return;
    for (const AutomationMessage& message : kAutomationMessages) {
        if (info->wCode != message.id) continue;
        // The library's text read wide, so that it compares the same whatever the system's
        // code page.
        wchar_t wide[256];
        // A null module name means the program's own executable, so the strings are looked up in
        // its resources. A result of 0 means no such string, and scode stays as it came.
        const int units = LoadStringW(GetModuleHandleW(nullptr), message.id, wide, 256);
        if (units <= 0) return;
        if (std::wcscmp(wide, info->bstrDescription) == 0) info->scode = message.scode;
        return;
    }
}

// Returns 0 once an error has been set, and -1 with nothing set for null or for a class not
// handled here. The exception object is not deleted.
int TranslateMfcException(CException* e) {
    if (!e) return -1;
    if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) {
        SetErrorByIndex(kErrNotImplemented);
    } else if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) {
        SetErrorByIndex(kErrOutOfMemory);
    } else if (e->IsKindOf(RUNTIME_CLASS(CFileException))) {
        const LONG os = static_cast<CFileException*>(e)->m_lOsError;
        // A positive value is a Win32 code and is packed into an HRESULT: 5 becomes 0x80070005.
        // Zero and negative values pass through unchanged.
        const HRESULT code = os <= 0 ? static_cast<HRESULT>(os) : static_cast<HRESULT>(0x80070000u | (os & 0xFFFF));
        SetErrorFromHResult(code);
    } else if (e->IsKindOf(RUNTIME_CLASS(COleException))) {
        SetErrorFromHResult(static_cast<COleException*>(e)->m_sc);
    } else if (e->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
        switch (static_cast<CArchiveException*>(e)->m_cause) {
        case CArchiveException::readOnly: SetErrorByIndex(kErrReadOnly); break;
        case CArchiveException::endOfFile: SetErrorByIndex(kErrInfoNotFound); break;
        case CArchiveException::writeOnly: SetErrorByIndex(kErrWriteOnly); break;
        default: SetErrorByIndex(kErrFileIo); break;
        }
    } else if (e->IsKindOf(RUNTIME_CLASS(COleDispatchException))) {
        auto* dispatch = static_cast<COleDispatchException*>(e);
        // Zeroed first, so that strings skipped below are null, not stray pointers, when
        // FreeExcepInfoStrings gets the structure.
        EXCEPINFO info = {};
        info.wCode = dispatch->m_wCode;
        info.scode = dispatch->m_scError;
        info.dwHelpContext = dispatch->m_dwHelpContext;
        if (!dispatch->m_strDescription.empty()) info.bstrDescription = SysAllocString(dispatch->m_strDescription.c_str());
        if (!dispatch->m_strHelpFile.empty()) info.bstrHelpFile = SysAllocString(dispatch->m_strHelpFile.c_str());
        if (!dispatch->m_strSource.empty()) info.bstrSource = SysAllocString(dispatch->m_strSource.c_str());
        SetErrorFromExcepInfo(DISP_E_EXCEPTION, &info);
        FreeExcepInfoStrings(&info);
    } else {
        return -1;
    }
    return 0;
}
