// Debug output of values to the debugger. Every line is formatted into fixed buffers with
// bounded formatting: long names and texts are cut, never written past the buffer.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "codepage/cp932.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/value.h"

namespace {

constexpr size_t kValueTextBytes = 128;
constexpr size_t kLineBytes = 256;
constexpr int kTextCut = 128;

// Code page 932 form of a wide text, cut to fit `size` bytes (a double-byte character is never
// split).
void ToCp932(char* out, size_t size, const wchar_t* text, int units) {
    out[0] = '\0';
    if (!text || size == 0) return;
    if (units < 0) units = static_cast<int>(std::wcslen(text));
    int written = 0;
    for (int i = 0; i < units; ++i) {
        char buffer[4];
        const int n = Cp932FromWideLossy(text + i, 1, buffer, sizeof buffer);
        if (n <= 0) continue;
        // One byte stays free for the terminator: with size 128 and 126 bytes written, a
        // double-byte character no longer fits, but a single byte does.
        if (static_cast<size_t>(written + n) >= size) break;
        std::memcpy(out + written, buffer, n);
        written += n;
    }
    out[written] = '\0';
}


// Indexed by type code, so the order must follow the codes. A null entry is shown as 未登録.
constexpr const wchar_t* kLabels[kValueTypeCount] = {
    L"タイプ未定義", L"NIL", L"BOOL", L"char", L"short", L"long", L"float", L"double", L"通貨", L"固定小数点",
    L"CTvmDate", L"CTvmTime", L"CTvmDateTime", L"CTvmInterval", L"CTvmString", L"CTvmBinary", L"オブジェクト",
    L"名前付きオブジェクト", L"固定配列", L"連想配列", nullptr, nullptr, L"参照", L"IUnknown",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Types without a case here leave the text empty, so their line shows only the label.
void FormatValueText(char* out, size_t size, const ValueCell* cell) {
    out[0] = '\0';
    switch (cell->type()) {
    case kTypeBoolean:
        std::snprintf(out, size, "%s", cell->v.boolean ? "TRUE" : "FALSE");
        break;
    case kTypeInt8: {
        // Going through uint8_t keeps negative values to two digits: -1 prints as FF. Control
        // characters are shown in hex only, 0x41 as 41 'A'.
        const unsigned byte = static_cast<uint8_t>(cell->v.i8);
        if (byte < 0x20)
            std::snprintf(out, size, "%02X", byte);
        else
            std::snprintf(out, size, "%02X '%c' ", byte, static_cast<char>(byte));
        break;
    }
    case kTypeInt16:
        // Without the mask, sign extension would show -1 as 0xFFFFFFFF instead of 0xFFFF.
        std::snprintf(out, size, "%ld (0x%04X)", static_cast<long>(cell->v.i16), static_cast<unsigned>(cell->v.i16) & 0xFFFF);
        break;
    case kTypeInt32:
        std::snprintf(out, size, "%ld (0x%08X)", static_cast<long>(cell->v.i32), static_cast<unsigned>(cell->v.i32));
        break;
    case kTypeReal4:
        std::snprintf(out, size, "%f", static_cast<double>(cell->v.r4));
        break;
    case kTypeDecimal:
        std::snprintf(out, size, "%f", g_runtimeHooks.valueToReal8(cell));
        break;
    case kTypeReal8:
        std::snprintf(out, size, "%lf", cell->v.r8);
        break;
    case kTypeString: {
        char text[kTextCut * 2 + 1];
        // The count includes the terminator, which must not be converted.
        ToCp932(text, sizeof text, cell->v.text->units, static_cast<int>(cell->v.text->count) - 1);
        // At most 128 bytes, two quotes and the terminator, 131 in all, which fits the 136-byte
        // buffer of FormatValueDumpLine.
        std::snprintf(out, size, "\"%.128s\"", text);
        break;
    }
    default:
        break;
    }
}

void Emit(const char* line) { OutputDebugStringA(line); }

// Declared ahead because DumpElements and DumpLevel call each other for nested arrays.
void DumpLevel(const ValueCell* cell, const wchar_t* name, int level, const char* prefix);

// Follows the next pointers and passes each key on as a prefix, such as ["abc"] or [5]. A null
// element prints nothing.
void DumpElements(const AssocElement* element, int level) {
    for (; element; element = element->next) {
        char prefix[kValueTextBytes];
        if (element->hasTextKey()) {
            char key[kValueTextBytes];
            ToCp932(key, sizeof key, element->keyText()->units, static_cast<int>(element->keyText()->count) - 1);
            // A key of nearly 127 bytes loses its closing quote and bracket here, as the prefix
            // buffer is no larger than the key buffer.
            std::snprintf(prefix, sizeof prefix, "[\"%s\"] : ", key);
        } else {
            std::snprintf(prefix, sizeof prefix, "[%ld] : ", static_cast<long>(element->key));
        }
        DumpLevel(&element->value, nullptr, level, prefix);
    }
}

// Prints the cell's own line first, then goes one level deeper for the elements of an associative
// array or the target of a reference.
void DumpLevel(const ValueCell* cell, const wchar_t* name, int level, const char* prefix) {
    char line[kLineBytes];
    FormatValueDumpLine(line, sizeof line, cell, name, level, prefix);
    Emit(line);
    if (!cell) return;
    if (cell->type() == kTypeAssocArray) {
        DumpElements(cell->v.assoc.first, level + 1);
    } else if (cell->type() == kTypeReference) {
        // Resolving changes the cell it is given, so it works on a copy and the dumped cell stays
        // a reference. If it fails, only the reference's own line appears.
        ScopedValue target;
        CopyValueShallow(target.get(), cell);
        if (TryResolveValue(target.get(), kResolveIndirect)) {
            MakeValueOwned(target.get());
            DumpLevel(target.get(), L"実体", level + 1, nullptr);
        }
    }
}

}  // namespace

void FormatValueDumpLine(char* out, size_t size, const ValueCell* cell, const wchar_t* name, int level,
                         const char* prefix) {
    if (!out || size == 0) return;
    char label[64];
    char value[kValueTextBytes + 8];  // room for the cut text and its quotes
    value[0] = '\0';
    if (!cell) {
        std::snprintf(label, sizeof label, "NULL pointer");
    } else {
        // Types without a label are still printed, so a dump never drops a cell.
        const wchar_t* wide = kLabels[cell->type()];
        ToCp932(label, sizeof label, wide ? wide : L"未登録", -1);
        FormatValueText(value, sizeof value, cell);
    }
    char nameText[kLineBytes];
    nameText[0] = '\0';
    if (name) ToCp932(nameText, sizeof nameText, name, -1);
    // A negative width would make printf pad on the other side. The upper bound limits the indent
    // to 64 of the line's 256 bytes.
    if (level < 0) level = 0;
    if (level > 32) level = 32;
    // At level 1, a long named x with value 5 gives "  x : long 5 (0x00000005)". A line that is
    // cut also loses its newline.
    std::snprintf(out, size, "%*s%s%s%s%s %s\n", 2 * level, "", nameText, name ? " : " : "", prefix ? prefix : "",
                  label, value);
}

void DumpValue(const ValueCell* cell, const wchar_t* name, int level, const char* prefix) {
    DumpLevel(cell, name, level, prefix);
}

// The list's name gets a line of its own and the elements follow at level 1. A null list is
// reported as such.
void DumpValueList(const AssocElement* list, const wchar_t* name) {
    char line[kLineBytes];
    char nameText[kLineBytes];
    ToCp932(nameText, sizeof nameText, name ? name : L"", -1);
    if (!list) {
        std::snprintf(line, sizeof line, "%s : Null pointer\n", nameText);
        Emit(line);
        return;
    }
    std::snprintf(line, sizeof line, "%s : \n", nameText);
    Emit(line);
    DumpElements(list, 1);
}

void DumpText(const CountedText* text, const wchar_t* name) {
    char line[kLineBytes];
    char nameText[kLineBytes];
    char body[kTextCut * 2 + 1];
    ToCp932(nameText, sizeof nameText, name ? name : L"", -1);
    // A null text prints as an empty pair of quotes.
    ToCp932(body, sizeof body, text ? text->units : L"", text ? static_cast<int>(text->count) - 1 : 0);
    std::snprintf(line, sizeof line, "%s : \"%.128s\"\n", nameText, body);
    Emit(line);
}

void DumpReferenceCount(IUnknown* object, const wchar_t* name) {
    char line[kLineBytes];
    char nameText[kLineBytes];
    ToCp932(nameText, sizeof nameText, name ? name : L"", -1);
    // The count can only be read from what Release returns. The AddRef before it keeps the object
    // alive and the count unchanged; the object must not be null.
    object->AddRef();
    const ULONG count = object->Release();
    std::snprintf(line, sizeof line, "%s : Reference Counter = %d\n", nameText, static_cast<int>(count));
    Emit(line);
}
