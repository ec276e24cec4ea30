// LoadRegTree: one key record from a file into the registry, undone when the file is bad.
#include <new>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "reg_tree.h"
#include "registry/raw_key.h"
#include "registry/tree_file.h"
#include "tree_file_io.h"
#include "value_data.h"

namespace regdetail {

namespace {

// What a load changed outside the keys it created, and which keys it created: enough to put
// the registry back as it was when the file turns out to be bad. Paths are relative to the
// key that the load started in (empty: that key itself).
class LoadUndo {
public:
    void KeyCreated(const std::wstring& path) { created_.push_back(path); }

    // Call before a value of a key that existed before the load is set; Keep once it is set.
    void RememberValue(HKEY key, const std::wstring& path, const std::wstring& name) {
        Former former{path, name, false, REG_NONE, {}};
        former.existed = ReadValueWide(key, name.c_str(), &former.type, former.data) == ERROR_SUCCESS;
        pending_ = std::move(former);
    }
    void Keep() { formers_.push_back(std::move(pending_)); }

    void Undo(HKEY top) {
        for (auto it = formers_.rbegin(); it != formers_.rend(); ++it) {
            UniqueKey owned;
            HKEY key = top;
            if (!it->path.empty()) {
                if (RegOpenKeyExW(top, it->path.c_str(), 0, KEY_SET_VALUE, owned.put()) !=
                    ERROR_SUCCESS) {
                    owned.release();
                    continue;
                }
                key = owned.get();
            }
            if (it->existed)
                RegSetValueExW(key, it->name.c_str(), 0, it->type, it->data.data(),
                               static_cast<DWORD>(it->data.size()));
            else
                RegDeleteValueW(key, it->name.c_str());
        }
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            DeleteTreeWide(top, it->c_str());
    }

private:
    struct Former {
        std::wstring path, name;
        bool existed;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<std::wstring> created_;
    std::vector<Former> formers_;
    Former pending_;
};

struct LoadContext {
    TreeReader& reader;
    LoadUndo& undo;
};

bool Expect(TreeReader& reader, DWORD token) {
    DWORD got = 0;
    return reader.ReadTreeToken(&got) && got == token;
}

// A name as the narrow registry functions would take it: up to its first NUL.
std::wstring NameOf(const std::string& bytes) { return WideFromCp932Lossy(bytes.c_str()); }

HRESULT LoadRegValues(LoadContext& context, HKEY key, const std::wstring& path, bool fresh) {
    if (!Expect(context.reader, kTreeValues)) return E_FAIL;
    std::string name, data;
    for (;;) {
        DWORD token = 0;
        if (!context.reader.ReadTreeToken(&token)) return E_FAIL;
        if (token == kTreeValuesEnd) return S_OK;
        if (token != kTreeValue) continue;  // unknown tokens are skipped
        DWORD type = 0;
        if (!context.reader.ReadTreeToken(&type) || !context.reader.ReadCounted(name) ||
            !context.reader.ReadCounted(data))
            return E_FAIL;
        std::wstring wideName = NameOf(name);
        if (!fresh) context.undo.RememberValue(key, path, wideName);
        // A value the registry refuses is skipped and the load goes on.
        if (WriteValueNarrow(key, wideName.c_str(), type, data.data(),
                             static_cast<DWORD>(data.size())) == ERROR_SUCCESS &&
            !fresh)
            context.undo.Keep();
    }
}

// fresh: the key was created by this load, so nothing below it needs remembering.
HRESULT LoadKey(LoadContext& context, HKEY parent, int depth, const std::wstring& parentPath,
                bool fresh) {
    if (depth > kRegTreeMaxDepth) return E_FAIL;
    DWORD token = 0;
    if (!context.reader.ReadTreeToken(&token)) return E_FAIL;
    if (token == kTreeFileEnd) return S_OK;
    if (token != kTreeKey || !Expect(context.reader, kTreeKeyName)) return E_FAIL;
    std::string nameBytes;
    if (!context.reader.ReadCounted(nameBytes)) return E_FAIL;

    // An empty name is the parent key itself; any other names one subkey, never a path.
    std::wstring name = NameOf(nameBytes);
    UniqueKey owned;
    HKEY key = parent;
    // Only keys that were there before the load need their path for the undo; below a created
    // key it stays empty, so that a deep tree does not hold a longer path at every level.
    std::wstring path = fresh ? std::wstring() : parentPath;
    if (!name.empty()) {
        if (name.find(L'\\') != std::wstring::npos) return E_FAIL;
        DWORD disposition = 0;
        if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            kRegWriteAccess, nullptr, owned.put(), &disposition) != ERROR_SUCCESS) {
            owned.release();
            return E_FAIL;
        }
        key = owned.get();
        if (!fresh) {
            path = parentPath.empty() ? name : parentPath + L"\\" + name;
            if (disposition == REG_CREATED_NEW_KEY) {
                context.undo.KeyCreated(path);
                fresh = true;
            }
        }
    }

    HRESULT result = LoadRegValues(context, key, path, fresh);
    if (result != S_OK) return result;
    DWORD count = 0;
    if (!Expect(context.reader, kTreeSubkeys) || !context.reader.ReadTreeToken(&count))
        return E_FAIL;
    for (DWORD i = 0; i < count; ++i) {
        result = LoadKey(context, key, depth + 1, path, fresh);
        if (result < 0) return result;
    }
    return Expect(context.reader, kTreeKeyEnd) ? S_OK : E_FAIL;
}

}  // namespace

}  // namespace regdetail

HRESULT LoadRegTree(HANDLE file, HKEY key) {
    if (!key) return E_FAIL;
    regdetail::TreeReader reader(file);
    regdetail::LoadUndo undo;
    regdetail::LoadContext context{reader, undo};
    HRESULT result;
    try {
        result = regdetail::LoadKey(context, key, 1, std::wstring(), false);
    } catch (const std::bad_alloc&) {
        result = E_FAIL;
    }
    reader.Finish();
    if (result != S_OK) undo.Undo(key);
    return result;
}
