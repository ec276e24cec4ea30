// Folder creation and tree removal. The work is done on UTF-16 paths, so that it names the same
// folders whatever the ANSI code page is.
#include "text/os_folders.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "handles/owners.h"
#include "os_internal.h"

using namespace os_detail;

namespace {

// Whether nothing above the path can be created: "", "\", "C:", "C:\", "\\server", "\\server\share".
bool IsRootPath(std::wstring_view p) {
    while (!p.empty() && p.back() == L'\\') p.remove_suffix(1);
    if (p.empty()) return true;
    if (p.size() == 2 && p[1] == L':') return true;
    if (p.substr(0, 2) == L"\\\\") {
        int separators = 0;
        for (size_t i = 2; i < p.size(); ++i) separators += p[i] == L'\\';
        return separators <= 1;
    }
    return false;
}

bool IsFolder(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY); }

// A reparse point that names another place (junction, symbolic link: the name-surrogate tags,
// or a platform that gives no tag) is a link; other reparse points (placeholders of cloud
// folders) are ordinary entries.
bool IsLinkData(const WIN32_FIND_DATAW& d) {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return d.dwReserved0 == 0 || (d.dwReserved0 & 0x20000000) != 0;
}

// One entry of the listed tree. Siblings share the text of the folder that holds them.
struct TreeNode {
    WIN32_FIND_DATAW data;
    int depth;
    std::shared_ptr<const std::wstring> folder;
    TreeNode* parent;
    std::unique_ptr<TreeNode> firstChild;
    std::unique_ptr<TreeNode> nextSibling;

    // The siblings go one after another: freed through the chain itself, each entry of a
    // folder would take a stack frame, and a folder of many files would overflow the stack.
    ~TreeNode() {
        std::unique_ptr<TreeNode> next = std::move(nextSibling);
        while (next) next = std::move(next->nextSibling);
    }

    std::wstring Path() const { return *folder + L"\\" + data.cFileName; }
    bool IsFolder() const { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // A junction or symbolic link: removed itself, never entered.
    bool IsLink() const { return IsLinkData(data); }
};

struct Removal {
    DWORD lastError = 0;
    bool outOfMemory = false;

    void Fail() { lastError = GetLastError(); }
};

// Lists the children of folder (depth below the root) into a sibling chain.
std::unique_ptr<TreeNode> ListFolder(const std::shared_ptr<const std::wstring>& folder, int depth, TreeNode* parent,
                                     Removal& r) {
    std::unique_ptr<TreeNode> first;
    std::unique_ptr<TreeNode>* tail = &first;
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW((*folder + L"\\*").c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) r.Fail();
        return first;
    }
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        auto node = std::unique_ptr<TreeNode>(new (std::nothrow) TreeNode{data, depth, folder, parent, nullptr, nullptr});
        if (!node) {
            r.outOfMemory = true;
            return first;
        }
        *tail = std::move(node);
        tail = &(*tail)->nextSibling;
    } while (FindNextFileW(find.get(), &data));
    for (TreeNode* n = first.get(); n != nullptr; n = n->nextSibling.get()) {
        if (n->IsFolder() && !n->IsLink()) {
            auto path = std::make_shared<const std::wstring>(n->Path());
            n->firstChild = ListFolder(path, depth + 1, n, r);
        }
    }
    return first;
}

// Deletes a junction or symbolic link itself through a handle to the link, never to what it
// points at (a platform's RemoveDirectory may follow a link and remove an empty target).
void RemoveLink(const std::wstring& path, Removal& r) {
    const UniqueFile link(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!link) return r.Fail();
    HANDLE h = link.get();
    // Only when the handle is the link itself: a platform that opened the target instead would
    // delete the target (when empty) through it.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BOOL ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
              (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (ok) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        ok = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
    }
    if (!ok) r.Fail();
    if (!ok && r.lastError == 0) r.lastError = ERROR_NOT_SUPPORTED;
}

void RemoveFolder(const std::wstring& path, DWORD attributes, bool link, Removal& r) {
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (link) return RemoveLink(path, r);
    if (!RemoveDirectoryW(path.c_str())) r.Fail();
}

// Removes each entry of the chain: a folder's children first, then the folder itself.
void RemoveNodes(const TreeNode* n, Removal& r) {
    for (; n != nullptr; n = n->nextSibling.get()) {
        const std::wstring path = n->Path();
        if (n->IsFolder()) {
            RemoveNodes(n->firstChild.get(), r);  // none listed below a link
            RemoveFolder(path, n->data.dwFileAttributes, n->IsLink(), r);
        } else if (n->IsLink()) {
            RemoveLink(path, r);
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(path.c_str())) r.Fail();
        }
    }
}

}  // namespace

HRESULT os_detail::CreateDirectoryPathWide(const std::wstring& path) {
    // Up from the path to the first folder that is there or can be made, then down again
    // making the ones below it. Each level is the text up to one of its backslashes, ended by
    // a NUL put in for the call, so that a path of many levels takes neither a copy of itself
    // nor a stack frame per level.
    std::wstring text = path + L'\\';
    std::vector<size_t> missing;  // the ends of the folders still to make, the deepest first
    SECURITY_ATTRIBUTES sa = InheritableAttributes();
    auto call = [&text](size_t end, auto platform) {
        text[end] = 0;
        const auto result = platform(text.c_str());
        text[end] = L'\\';
        return result;
    };
    auto create = [&sa](const wchar_t* folder) { return CreateDirectoryW(folder, &sa); };
    for (size_t end = path.size();;) {
        const DWORD a = call(end, GetFileAttributesW);
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (!IsFolder(a)) return E_FAIL;
            break;
        }
        if (call(end, create)) break;
        RecordLastError();
        const size_t slash = end == 0 ? std::wstring::npos : text.find_last_of(L'\\', end - 1);
        if (slash == std::wstring::npos || IsRootPath(std::wstring_view(text.data(), slash))) return E_FAIL;
        missing.push_back(end);
        end = slash;
    }
    while (!missing.empty()) {
        const size_t end = missing.back();
        missing.pop_back();
        if (call(end, create)) continue;
        RecordLastError();
        if (!IsFolder(call(end, GetFileAttributesW))) return E_FAIL;  // made meanwhile
    }
    return S_OK;
}

HRESULT CreateDirectoryPath(const char* path) {
    ScratchWideName w(path);
    if (w.failed() || path == nullptr) return E_FAIL;
    return CreateDirectoryPathWide(w.get());
}

HRESULT RemoveDirectoryTree(const char* path) {
    ScratchWideName w(path);
    if (path == nullptr) return E_FAIL;
    if (w.failed()) return HresultOf(LastErrorCode());
    std::wstring root = w.get();
    while (root.size() > 1 && root.back() == L'\\' && !IsRootPath(root)) root.pop_back();
    const DWORD a = GetFileAttributesW(root.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return S_OK;
        SetLastErrorCode(e);
        return HresultOf(e);
    }
    if (!IsFolder(a)) return E_FAIL;

    // The folder itself may be a link: then only the link goes.
    bool rootIsLink = false;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW self;
        UniqueFind find(FindFirstFileW(root.c_str(), &self));
        rootIsLink = find.get() == INVALID_HANDLE_VALUE || IsLinkData(self);
    }
    Removal r;
    if (!rootIsLink) {
        std::unique_ptr<TreeNode> tree;
        try {
            tree = ListFolder(std::make_shared<const std::wstring>(root), 1, nullptr, r);
        } catch (const std::bad_alloc&) {
            r.outOfMemory = true;
        }
        if (r.outOfMemory) return E_OUTOFMEMORY;
        RemoveNodes(tree.get(), r);
    }
    RemoveFolder(root, a, rootIsLink, r);
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) return S_OK;
    if (r.lastError == 0) r.lastError = ERROR_DIR_NOT_EMPTY;
    SetLastErrorCode(r.lastError);
    return HresultOf(r.lastError);
}
