// Modules as items of the script host, and images written from sources.
#include "module_items.h"

#include <cstring>

#include "handles/owners.h"
#include "host_engine.h"
#include "macro/lzss.h"
#include "macro/module_classes.h"
#include "macro/reference_list.h"
#include "runtime/error.h"

namespace {

// Loads macro modules from source or image files into the shared root object table, and writes
// compiled modules back as images. File bytes are read whole, decoded or unpacked, and given to a
// module that a scoped holder owns. Engine errors travel as CException up to the functions that
// callers use, which print them, clear the pending error and report failure where they have a
// result. ReadBytes accepts an empty file, refuses one above 0x40000000 bytes (1 GiB), and cuts
// the buffer to what was actually read.
bool ReadBytes(const wchar_t* path, std::vector<uint8_t>* bytes) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x40000000) return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes->empty() && !ReadFile(file.get(), bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr))
        return false;
    bytes->resize(got);
    return true;
}

// An existing file is replaced. A write that stores fewer bytes than asked counts as a failure.
bool WriteBytes(const wchar_t* path, const uint8_t* bytes, size_t length) {
    UniqueFile file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

// The engine's error as one line: the row, where it was found and its message. A class-library
// exception (an image's format error) is put as the engine's error first.
void PrintEngineError(const std::wstring& what, CException* e) {
    // The engine's own exception is one shared object with its record already filled in, so it is
    // neither translated nor deleted. Any other exception is turned into a record first, with
    // kErrInternal when that fails, and deleted only afterwards.
    if (e != TheTvmException()) {
        if (TranslateMfcException(e) != 0) SetErrorByIndex(kErrInternal);
        e->Delete();
    }
    const ErrorRecord& r = *PendingErrorRecord();
    std::wstring line = what + L": row " + std::to_wstring(r.innerCode);
    // The place where the error was raised is preferred to the general one; a line of 0 means that
    // no position is known, and none is printed.
    if (r.raisedLine) line += L" line " + std::to_wstring(r.raisedLine) + L" column " + std::to_wstring(r.raisedColumn);
    else if (r.line) line += L" line " + std::to_wstring(r.line) + L" column " + std::to_wstring(r.column);
    if (r.message) line += std::wstring(L": ") + r.message;
    PrintLine(line);
}

// A byte buffer of the LZSS coder, freed with the scope.
struct OwnedBytes {
    ByteBuffer buffer{0, nullptr};
    // Runs on an exception as well, so a coder call that fails midway does not leak its buffer.
    ~OwnedBytes() { FreeByteBuffer(&buffer); }
};

// Owns one reference to a module while it is made.
struct ModuleHolder {
    // The holder's reference goes when the scope ends, on success too, so whoever keeps the module
    // must have taken a reference by then.
    ModuleItemInterface* module = NewScriptModule(nullptr, false, RootObjectTable());
    ~ModuleHolder() {
        if (module) module->Release();
    }
};

void CompileSource(ModuleItemInterface* module, const std::wstring& text) {
    const ScopedCountedText source(CountedTextFromWide(text.c_str()));
    if (IUnknown* names = module->Compile(source.text, 0)) names->Release();
}

// An image as the file holds it: packed blocks ("TvmP") are unpacked first.
void LoadImageBytes(ModuleItemInterface* module, const std::vector<uint8_t>& bytes) {
    ModuleImageBuffer image;
    // The size is tested first, so that a file shorter than the header is never compared past its
    // end.
    if (bytes.size() >= kPackedHeaderSize && std::memcmp(bytes.data(), kPackedMagic, sizeof kPackedMagic) == 0) {
        const ByteBuffer packed{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        OwnedBytes unpacked;
        LzssExpand(&unpacked.buffer, &packed);
        // The bytes are copied out because the unpacked buffer is freed at the end of this block.
        image.assign(unpacked.buffer.bytes, unpacked.buffer.bytes + unpacked.buffer.length);
    } else {
        image = bytes;
    }
    module->LoadImage(&image);
}

// Compares without regard to case: "x.IMG" matches ".img" from offset 1. The length test keeps the
// start of the comparison inside the text.
bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    return text.size() >= n && lstrcmpiW(text.c_str() + text.size() - n, tail) == 0;
}

}  // namespace

bool ReadTextFile(const wchar_t* path, std::wstring* text) {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) return false;
    // A UTF-16 little-endian mark means that the rest is taken as it stands. A file of 8 bytes
    // gives (8 - 2) / 2 = 3 characters, and an odd last byte is dropped.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text->assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
        return true;
    }
    // Without that mark the text is read as UTF-8, and a UTF-8 mark of three bytes is skipped so
    // that it does not become the first character.
    const size_t start = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const auto* utf8 = reinterpret_cast<const char*>(bytes.data() + start);
    const int length = static_cast<int>(bytes.size() - start);
    // The first call only measures. An empty file gives 0 and so an empty text, which still counts
    // as read.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    text->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, length, text->data(), n);
    return true;
}

IDispatch* MacroEngineItem() {
    try {
        return RootObjectTable()->systemObjects()->LookupText(L"MacroEngine");
    } catch (CException* e) {
        PrintEngineError(L"MacroEngine", e);
        ClearPendingError();
        return nullptr;
    }
}

// Splits at the first equals sign, so "M=a=b.mac" is the name M with the path a=b.mac. "=x" and
// "M=" are refused, and spec is then left untouched.
bool ParseModuleItem(const wchar_t* argument, ModuleItemSpec* spec) {
    const wchar_t* equals = wcschr(argument, L'=');
    if (!equals || equals == argument || !equals[1]) return false;
    spec->name.assign(argument, equals);
    spec->path = equals + 1;
    return true;
}

IDispatch* LoadModuleItem(const ModuleItemSpec& spec) {
    try {
        ModuleHolder holder;
        // The extension alone decides: .img is loaded as an image, and any other file is compiled
        // as source.
        if (EndsWith(spec.path, L".img")) {
            std::vector<uint8_t> bytes;
            if (!ReadBytes(spec.path.c_str(), &bytes)) {
                PrintLine(L"cannot read " + spec.path);
                return nullptr;
            }
            LoadImageBytes(holder.module, bytes);
        } else {
            std::wstring text;
            if (!ReadTextFile(spec.path.c_str(), &text)) {
                PrintLine(L"cannot read " + spec.path);
                return nullptr;
            }
            CompileSource(holder.module, text);
        }
        // The same text is used again as the key in AddItem below, where it is still valid because
        // the holder keeps the module, its owner, alive.
        CountedText* name = CountedTextFromWide(spec.name.c_str());
        holder.module->SetName(name, TRUE);  // the module owns its name now
        EngineObjectInterface* dispatch = ModuleDispatchPart(holder.module);
        // Gives back the reference from ModuleDispatchPart even when AddItem throws. The AddRef
        // before the return is therefore the one that the caller receives and must release.
        struct Release {
            EngineObjectInterface* o;
            ~Release() { o->Release(); }
        } release{dispatch};
        RootObjectTable()->AddItem(name, dispatch);
        dispatch->AddRef();
        return dispatch;
    } catch (CException* e) {
        PrintEngineError(spec.name + L"=" + spec.path, e);
        ClearPendingError();
        return nullptr;
    }
}

// The steps share one try block, so an error in one skips those after it; it is printed but does
// not change the exit code.
void ReleaseRootTable() {
    try {
        ReferenceList* root = RootObjectTable();
        root->ReleaseAllItems();
        root->RemoveAllReferences();
        root->systemObjects()->Clear();
    } catch (CException* e) {
        PrintEngineError(L"release", e);
        ClearPendingError();
    }
}

// The output file is opened only after compiling and packing have succeeded, so an error in the
// source leaves an earlier image as it was.
int SaveModuleImageFile(const wchar_t* source, const wchar_t* image, bool packed) {
    std::wstring text;
    if (!ReadTextFile(source, &text)) {
        PrintLine(std::wstring(L"cannot read ") + source);
        return 1;
    }
    try {
        ModuleHolder holder;
        CompileSource(holder.module, text);
        ModuleImageBuffer bytes;
        holder.module->SaveImage(&bytes);
        if (packed) {
            // The input borrows the storage of bytes, so the packed result goes to a separate
            // buffer and replaces bytes only when the coder is done with it.
            const ByteBuffer input{static_cast<uint32_t>(bytes.size()), bytes.data()};
            OwnedBytes output;
            LzssCompress(&output.buffer, &input);
            bytes.assign(output.buffer.bytes, output.buffer.bytes + output.buffer.length);
        }
        if (!WriteBytes(image, bytes.data(), bytes.size())) {
            PrintLine(std::wstring(L"cannot write ") + image);
            return 1;
        }
        return 0;
    } catch (CException* e) {
        PrintEngineError(source, e);
        ClearPendingError();
        return 1;
    }
}
