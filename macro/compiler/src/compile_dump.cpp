/*
 * Compiles a text into a fresh test module and renders the outcome as text: line table,
 * declaration block, option words and generated records, or the error if compiling throws.
 * DumpCompile drives this, and ModulePicture walks the finished module and passes stretches of
 * code to Records. Records steps through them by each record's own size and asks Reached to name
 * what a pointer word leads to. Pointer words are also printed as raw numbers, so those columns
 * can differ between runs.
 */
#include "compiler/compile_dump.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "compiler/compilation_driver.h"
#include "compiler/line_table.h"
#include "macro/test_module.h"
#include "runtime/error.h"

namespace {

// The width pads but does not cut: Hex(0x1234, 2) still gives four digits. The buffer limits the
// width to 15.
std::wstring Hex(uint32_t v, int digits = 8) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%0*X", digits, v);
    return buffer;
}

// Sixteen bytes to a row: the break comes before byte 16, 32 and so on, and the indent lines up
// rows under a heading. Zero bytes give an empty text.
std::wstring Bytes(const uint8_t* bytes, uint32_t n) {
    std::wstring out;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) out += (i % 16 == 0) ? L"\n    " : L" ";
        out += Hex(bytes[i], 2);
    }
    return out;
}

// The count takes in one unit past the text, so a count of 4 prints three units; it must be at
// least 1.
std::wstring Text(const CountedText* t) { return t ? L"\"" + std::wstring(t->units, t->count - 1) + L"\"" : L"null"; }

std::wstring Name(const NameRecord* n) { return n ? (n->written ? Text(n->written) : Text(&n->normalised)) : L"null"; }

// What the pointer words of a record reach.
std::wstring Reached(const uint8_t* record, uint32_t kind) {
    // Offsets are in bytes from the record's start, where the header takes the first four, so
    // word(4) is the first thing after it.
    auto word = [record](uint32_t at) { return *reinterpret_cast<void* const*>(record + at); };
    // The range relies on the numeric order of the kinds; the two result kinds lie outside the
    // variable treatment and fall through to the switch.
    if ((kind >= kExParameter && kind <= kExModuleVariableTypedRef) && kind != kExResult && kind != kExResultRef) {
        const auto* entry = static_cast<const VariableEntry*>(word(4));
        if (!entry) return L"";
        return L" -> " + Name(entry->name) + L" #" + std::to_wstring(entry->number & kNumberMask) +
               ((entry->number & kDeclaredBit) ? L" declared" : L"");
    }
    switch (kind) {
    case kExCallName: return L" -> " + Name(static_cast<const NameRecord*>(word(20)));
    case kExCallMember:
    case kExCallMemberTarget: return L" -> member " + Name(static_cast<const NameRecord*>(word(20)));
    case kExNamePair:
    case kExNameKey: return L" -> " + Text(static_cast<const CountedText*>(word(4)));
    // The value cell lies inside the record itself, right after the header, so only a string needs
    // a pointer followed.
    case kExLiteral: {
        const auto* cell = reinterpret_cast<const ValueCell*>(record + 4);
        std::wstring out = L" -> tag " + Hex(cell->tag);
        if (cell->type() == kTypeString) out += L" " + Text(cell->v.text);
        return out;
    }
    case kStScopeHeader: return L" -> procedure " + Name(static_cast<const NameRecord*>(word(32)));
    default: return L"";
    }
}

std::wstring Records(const uint8_t* code, uint32_t bytes) {
    std::wstring out;
    for (uint32_t at = 0; at < bytes;) {
        const uint8_t* record = code + at;
        const uint32_t header = *reinterpret_cast<const uint32_t*>(record);
        const uint32_t kind = RecordKindOf(header);
        const uint32_t size = RecordSize(record);
        out += L"  " + Hex(at, 4) + L" kind " + std::to_wstring(kind) + L" at " +
               std::to_wstring(RecordPositionOf(header)) + L":";
        // Starts at 4 because the header has already been shown as kind and position.
        for (uint32_t w = 4; w < size; w += 4) out += L" " + Hex(*reinterpret_cast<const uint32_t*>(record + w));
        out += Reached(record, kind) + L"\n";
        // A size of zero would keep the walk on the same record for good, so the dump ends after
        // printing it.
        if (size == 0) break;
        at += size;
    }
    return out;
}

std::wstring ModulePicture(const TestModule& module) {
    std::wstring out;
    uint8_t image[4 + 4 * 64];
    const uint32_t count = module.lineTable.count;
    out += L"line table (" + std::to_wstring(count) + L" lines):";
    for (uint32_t i = 0; i < count; ++i) out += L" " + std::to_wstring(module.lineTable.offsets[i]);
    out += L"\n";
    // The image buffer is sized for 64 lines (4 + 4 * 64 = 260 bytes); a longer table shows its
    // offsets only.
    if (count <= 64) {
        const uint32_t n = WriteLineTable(image, count, module.lineTable.offsets);
        out += L"line table image: " + Bytes(image, n) + L"\n";
    }
    if (module.declarationBlock) {
        uint32_t size;
        // The leading size does not count its own four bytes, hence 4 + size below: a size of 12
        // prints 16 bytes.
        std::memcpy(&size, module.declarationBlock, 4);
        out += L"declaration block (size " + std::to_wstring(size) + L"): " + Bytes(module.declarationBlock, 4 + size) + L"\n";
    }
    out += L"options " + Hex(module.optionWords.options) + L" units " + Hex(module.optionWords.units) + L"\n";
    uint32_t number = 0;
    for (auto* s = static_cast<const MainBlockRecord*>(module.scopes.chainHead); s;
         s = static_cast<const MainBlockRecord*>(s->nextSegment), ++number) {
        out += L"segment " + std::to_wstring(number) + L"\n";
        // The end distance stops four bytes short of the segment's end: a distance of 32 means 36
        // bytes to walk.
        out += Records(reinterpret_cast<const uint8_t*>(s), s->endDistance + 4);
    }
    const bool inChain = [&] {
        for (auto* s = static_cast<const MainBlockRecord*>(module.scopes.chainHead); s;
             s = static_cast<const MainBlockRecord*>(s->nextSegment))
            if (s == module.compiledCode) return true;
        return false;
    }();
    // Code that is no segment of the chain was not printed above. It has no end distance to go by,
    // so it runs to the end of the used part of the buffer, once its start is known to lie inside.
    if (module.compiledCode && !inChain && module.code) {
        const auto* start = static_cast<const uint8_t*>(module.compiledCode);
        const uint8_t* end = module.code->data() + module.code->used;
        if (start >= module.code->data() && start < end) {
            out += L"expression\n";
            out += Records(start, static_cast<uint32_t>(end - start));
        }
    }
    return out;
}

}  // namespace

std::wstring DumpCompile(const wchar_t* text, uint32_t mode, bool* failed) {
    TestModule module;
    CountedText* source = CountedTextFromWide(text);
    *failed = false;
    std::wstring out;
    try {
        IUnknown* result = CompileModule(&module, source, mode);
        if (result) result->Release();
        out = ModulePicture(module);
    } catch (CTvmException* e) {
        // This refers into the thrown object, so the text is built before the pending error is
        // cleared.
        const ErrorRecord& r = e->m_record;
        out = L"error row " + std::to_wstring(r.innerCode) + L" hresult " + Hex(static_cast<uint32_t>(r.code)) +
              L" line " + std::to_wstring(r.line) + L" column " + std::to_wstring(r.column) + L"\n";
        ClearPendingError();
        *failed = true;
    }
    FreeCountedText(source);
    return out;
}
