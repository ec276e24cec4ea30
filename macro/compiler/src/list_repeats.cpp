#include "list_repeats.h"

#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "compiler/parse_tree.h"
#include "text/primitives.h"

namespace list_repeats {
namespace {

// Lists up to this long are walked: nearly all lists are, and they pay nothing more.
constexpr int kWalkedLength = 16;

// The keys of one long list, up to its element `last`. The list's first node and `last` are
// known by their addresses and source offsets: a list freed during the parse may leave its nodes
// to a later list, which then does not pass for this one.
struct ListKeys {
    const ParseNode* last = nullptr;
    uint32_t firstOffset = 0;
    uint32_t lastOffset = 0;
    std::unordered_set<std::wstring> keys;
};

std::unordered_map<const ParseNode*, ListKeys>* g_lists = nullptr;

// Enters the keys of the list's elements before `end` (null: all of them) anew.
void IndexFrom(ListKeys& entry, const ParseNode* list, const ParseNode* end, KeyOf keyOf) {
    entry.keys.clear();
    entry.last = nullptr;
    std::wstring key;
    for (const ParseNode* p = list; p && p != end; p = p->next) {
        if (keyOf(p, &key)) entry.keys.insert(key);
        entry.last = p;
    }
    entry.firstOffset = list->offset;
    entry.lastOffset = entry.last ? entry.last->offset : 0;
}

bool RepeatsIndexed(const ParseNode* list, const ParseNode* added, bool joined, KeyOf keyOf) {
    if (!g_lists) g_lists = new std::unordered_map<const ParseNode*, ListKeys>;
    ListKeys& entry = (*g_lists)[list];
    // The element the set ends at: the one before `added`, or the list's last one.
    const bool current = entry.last && entry.firstOffset == list->offset && entry.lastOffset == entry.last->offset &&
                         (joined ? entry.last->next == added : entry.last == (list->tail ? list->tail : list));
    if (!current) IndexFrom(entry, list, joined ? added : nullptr, keyOf);
    std::wstring key;
    if (!keyOf(added, &key)) {
        if (joined) {
            entry.last = added;
            entry.lastOffset = added->offset;
        }
        return false;
    }
    const bool repeated = !entry.keys.insert(key).second;
    // A repeat that stays out of the list leaves the set as it was (its key is in it already).
    if (joined || !repeated) {
        entry.last = added;
        entry.lastOffset = added->offset;
    }
    return repeated;
}

// The libraries by name, up to `seen` (the list's head when last looked at).
struct LibraryIndex {
    const ParseNode* root = nullptr;
    const ParseNode* seen = nullptr;
    uint32_t count = 0;
    std::unordered_map<std::wstring, ParseNode*> byName;
};

LibraryIndex* g_libraries = nullptr;

// Enters the libraries added at the head since, oldest first (a name given twice is found at
// its newest, as a walk from the head finds it); a list that no longer leads to the library
// seen is indexed anew.
void CatchUp(LibraryIndex& index, const ParseNode* root) {
    ParseNode* const head = root->root.libraries;
    if (index.root == root && index.seen == head) return;
    std::vector<ParseNode*> added;
    const ParseNode* seen = index.root == root ? index.seen : nullptr;
    const ParseNode* l = head;
    for (; l && l != seen; l = l->next) added.push_back(const_cast<ParseNode*>(l));
    if (!l) {
        index.byName.clear();
        index.count = 0;
    }
    for (auto at = added.rbegin(); at != added.rend(); ++at)
        if ((*at)->library.name) index.byName[(*at)->library.name->units] = *at;
    index.count += static_cast<uint32_t>(added.size());
    index.root = root;
    index.seen = head;
}

}  // namespace

ParseNode* FindLibrary(const ParseNode* root, const wchar_t* name, uint32_t* count) {
    uint32_t length = 0;
    for (ParseNode* l = root->root.libraries; l; l = l->next) {
        if (++length > kWalkedLength) {
            if (!g_libraries) g_libraries = new LibraryIndex;
            CatchUp(*g_libraries, root);
            *count = g_libraries->count;
            const auto found = g_libraries->byName.find(name);
            return found == g_libraries->byName.end() ? nullptr : found->second;
        }
        if (l->library.name && CompareWideText(l->library.name->units, name) == 0) return l;
    }
    *count = length;
    return nullptr;
}

bool RepeatsEarlier(const ParseNode* list, const ParseNode* added, bool joined, Same same, KeyOf keyOf) {
    if (!added) return false;
    int length = 0;
    for (const ParseNode* p = list; p; p = p->next) {
        if (joined && p == added) return false;
        if (++length > kWalkedLength) return RepeatsIndexed(list, added, joined, keyOf);
        if (same(p, added)) return true;
    }
    return false;
}

void Reset() {
    delete g_lists;
    g_lists = nullptr;
    delete g_libraries;
    g_libraries = nullptr;
}

}  // namespace list_repeats
