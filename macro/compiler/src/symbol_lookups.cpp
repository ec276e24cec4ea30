// Symbol lookups over the parse tree of the current parse, with a hash index beside the lists
// that grow large (the module's lists and the current procedure's locals).
#include "compiler/symbol_lookups.h"

#include <array>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

#include "list_repeats.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"
#include "text/primitives.h"

namespace {

// The full comparison form of a declared name that holds units from U+0080 on.
[[gnu::noinline]] bool SameNameNormalized(const NodeName& name, const wchar_t* normalized) {
    NormalizedName candidate(name.text->units, name.text->count);
    return CompareWideText(candidate.text(), normalized) == 0;
}

// Declarations keep their names as written: ASCII units are compared upper-cased on the fly,
// anything else through the full comparison form. Most candidates differ in their hash, which
// is told first, in line.
inline bool SameName(const NodeName& name, const wchar_t* normalized, uint32_t hash) {
    if (name.hash != hash || !name.text) return false;
    const wchar_t* written = name.text->units;
    for (uint32_t i = 0;; ++i) {
        wchar_t unit = written[i];
        if (unit >= 0x80) break;
        if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 0x20);
        if (unit != normalized[i]) return false;
        if (unit == 0) return true;
    }
    return SameNameNormalized(name, normalized);
}

// The name of a list's node; declarations, the most looked-up kind, without the switch.
inline const NodeName* NameOfListNode(const ParseNode* node) {
    return node->kind == kNodeDeclaration ? &node->declaration.name : NodeNameOf(node);
}

// The index of one list. Lists only grow at their head, so an index catches up by walking
// from the new head to the head it saw last; a list changed any other way is indexed anew.
//
// The index is an open-addressed table holding, for each distinct name, its newest node (the
// one a walk from the head finds first). It is keyed by a hash of its own over the comparison
// form: the names' stored hash is a few byte sums, and generated names such as G1 ... G16000
// share few of its values, which would make the lookups walk long runs of equal keys.
class ListIndex {
public:
    static constexpr int kWalkedLength = 16;

    void Clear() {
        head_ = nullptr;
        if (count_) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            std::fill(marks_.begin(), marks_.end(), 0u);
            forms_.clear();
        }
        count_ = 0;
    }

    ParseNode* Find(ParseNode* list, const wchar_t* normalized, uint32_t hash) {
        return FindMarked(list, normalized, hash).declaration;
    }

    // The node found, and whether it is known to be a plain declaration (see kPlainDeclaration)
    // without reading it; false tells nothing.
    FoundVariable FindMarked(ParseNode* list, const wchar_t* normalized, uint32_t hash) {
        // A short list is walked: the table pays off only when the list grows.
        if (!head_) {
            int length = 0;
            ParseNode* node = list;
            for (; node && length < kWalkedLength; node = node->next, ++length) {
                const NodeName* name = NameOfListNode(node);
                if (name && SameName(*name, normalized, hash)) return {node, false};
            }
            if (!node) return {nullptr, false};
        }
        return FindIndexed(list, normalized, hash);
    }

    // Whether the list has outgrown what stays in the caches beside the tree being built. It
    // counts the names indexed in this parse: a table keeps its size from a longer list
    // before.
    bool Large() const { return count_ >= kLargeList; }

    // Starts the load of a packed name's slot, without waiting for it and without catching up
    // with the list (a hint: a name declared since is left out). A plain declaration's lookup
    // then reads nothing more; any other found node is read by the lookup's caller.
    void Prefetch(const wchar_t* normalized) const {
        uint32_t low = 0, high = 0;
        if (slots_.empty() || !Pack<false>(normalized, low, high)) return;
        const uint32_t tableHash = MixPacked(low, high);
        if (!Marked(tableHash)) return;
        const Slot* slot = &slots_[tableHash & (static_cast<uint32_t>(slots_.size()) - 1)];
        // A slot may straddle two cache lines.
        __builtin_prefetch(slot);
        __builtin_prefetch(reinterpret_cast<const char*>(slot + 1) - 1);
    }

private:
    static constexpr size_t kLargeList = 4096;
    // Plain declarations are marked from this many names of the parse on: in a shorter list
    // the declarations stay in the caches, and making the mark costs more than it saves.
    static constexpr size_t kMarkedList = 1024;
    bool Marking() const { return count_ >= kMarkedList; }

    // A slot tells its name without the node or the name's text: in a long list both are mostly
    // out of the caches. A comparison form of at most ten units, each a digit, a letter, "_" or
    // "?" (most names), is packed whole into the slot, six bits a unit, with kPacked set: two
    // such names are the same exactly when their packed words are. Any other name keeps its
    // table hash in `low` and, in `high`, where its entry lies in forms_. A listed node keeps
    // its name, so what is taken when it is indexed stays right.
    //
    // A packed name's slot also tells, by kPlainDeclaration, that its node is a plain
    // declaration (see FindVariableOf) whose stored hash is its comparison form's: its lookup
    // and its caller need not read the node (a declaration's type and flags are set before it
    // joins a list, and stay).
    struct Slot {
        uint32_t low = 0;
        uint32_t high = 0;
        ParseNode* node = nullptr;
    };
    static constexpr uint32_t kPacked = 0x80000000u;
    static constexpr uint32_t kPlainDeclaration = 0x40000000u;  // with kPacked; above the packed units
    static constexpr uint32_t kUnitsPerWord = 5;

    static bool IsPlain(uint32_t slotHigh) {
        return (slotHigh & (kPacked | kPlainDeclaration)) == (kPacked | kPlainDeclaration);
    }
    // Whether a node is a plain declaration, its stored hash aside.
    static bool IsPlainDeclaration(const ParseNode* node) {
        return node->kind == kNodeDeclaration && node->declaration.flags == kDeclarationPlainName &&
               std::memcmp(&node->declaration.type, &kPlainDeclarationType, sizeof(TypeDescriptor)) == 0;
    }

    // The six-bit code of a unit of a packed form (0: the unit does not pack).
    static constexpr std::array<uint8_t, 128> kUnitCodes = [] {
        std::array<uint8_t, 128> codes{};
        uint8_t code = 1;
        for (int unit = '0'; unit <= '9'; ++unit) codes[unit] = code++;
        for (int unit = 'A'; unit <= 'Z'; ++unit) codes[unit] = code++;
        codes['_'] = code++;
        codes['?'] = code++;
        return codes;
    }();

    // The packed words of a comparison form, or false when it does not pack. An ASCII name as
    // written is packed with its letters upper-cased (its comparison form); the units of a
    // comparison form are taken as they are.
    template <bool kAsWritten>
    static bool Pack(const wchar_t* units, uint32_t& low, uint32_t& high) {
        uint32_t words[2] = {0, kPacked};
        for (uint32_t word = 0; word < 2; ++word) {
            for (uint32_t shift = 0; shift < 6 * kUnitsPerWord; shift += 6, ++units) {
                wchar_t unit = *units;
                if (unit == 0) {
                    low = words[0];
                    high = words[1];
                    return true;
                }
                if (kAsWritten && unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 0x20);
                if (unit >= 0x80 || !kUnitCodes[unit]) return false;
                words[word] |= static_cast<uint32_t>(kUnitCodes[unit]) << shift;
            }
        }
        if (*units) return false;
        low = words[0];
        high = words[1];
        return true;
    }

    // The table hash of a packed name.
    static uint32_t MixPacked(uint32_t low, uint32_t high) {
        uint32_t h = low + high * 0x9E3779B1u;
        h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
        h = (h ^ (h >> 13)) * 0xC2B2AE35u;
        return h ^ (h >> 16);
    }
    static uint32_t TableHashOf(const Slot& slot) {
        return (slot.high & kPacked) ? MixPacked(slot.low, slot.high & ~kPlainDeclaration) : slot.low;
    }

    // An entry of forms_: the name's stored hash as two units, low half first, then its
    // comparison form with its NUL.
    bool SameEntry(uint32_t form, const wchar_t* normalized, uint32_t hash) const {
        const wchar_t* entry = forms_.data() + form;
        if ((static_cast<uint32_t>(static_cast<uint16_t>(entry[0])) |
             static_cast<uint32_t>(static_cast<uint16_t>(entry[1])) << 16) != hash)
            return false;
        entry += 2;
        for (uint32_t i = 0;; ++i) {
            if (entry[i] != normalized[i]) return false;
            if (normalized[i] == 0) return true;
        }
    }

    // Appends room for an entry of `units` units (its NUL included) with the hash written;
    // answers where its comparison form goes.
    wchar_t* AppendEntry(uint32_t units, uint32_t hash) {
        const size_t form = forms_.size();
        forms_.resize(form + 2 + units);
        wchar_t* entry = forms_.data() + form;
        entry[0] = static_cast<wchar_t>(hash & 0xFFFF);
        entry[1] = static_cast<wchar_t>(hash >> 16);
        return entry + 2;
    }

    // Appends the entry of a name that does not pack, from its full comparison form.
    uint32_t AddEntry(const wchar_t* normalized, uint32_t length, uint32_t hash) {
        const uint32_t form = static_cast<uint32_t>(forms_.size());
        std::memcpy(AppendEntry(length + 1, hash), normalized, sizeof(wchar_t) * (length + 1));
        return form;
    }

    // Whether a slot holds the name looked up. A packed name's stored hash is the node's, read
    // unless the slot's plain mark tells it (`hash` being the comparison form's, as a lookup's
    // is; a node being indexed may carry another, so Place reads it).
    template <bool kTrustMark>
    bool Holds(const Slot& slot, bool packed, uint32_t high, const wchar_t* normalized, uint32_t hash) const {
        if (packed)
            return (slot.high & ~kPlainDeclaration) == high &&
                   ((kTrustMark && (slot.high & kPlainDeclaration)) || NameOfListNode(slot.node)->hash == hash);
        return !(slot.high & kPacked) && SameEntry(slot.high, normalized, hash);
    }

    // Out of line: most lookups end in the short walk above, which then needs no stack frame
    // for the table's work.
    [[gnu::noinline]] FoundVariable FindIndexed(ParseNode* list, const wchar_t* normalized, uint32_t hash) {
        Sync(list);
        if (slots_.empty()) return {nullptr, false};
        uint32_t low = 0, high = 0;
        const bool packed = Pack<false>(normalized, low, high);
        const uint32_t tableHash = packed ? MixPacked(low, high) : (low = KeyOf(normalized));
        const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
        if (!Marked(tableHash)) {
            // A name looked up and not found is often declared next (a new procedure after
            // the check for a duplicate): its insertion will probe from this slot.
            __builtin_prefetch(&slots_[tableHash & mask], 1);
            return {nullptr, false};
        }
        for (uint32_t i = tableHash & mask; slots_[i].node; i = (i + 1) & mask) {
            if (slots_[i].low != low) continue;
            // The caller reads the node found next: its load overlaps the entry's.
            if (!packed) __builtin_prefetch(slots_[i].node);
            if (Holds<true>(slots_[i], packed, high, normalized, hash)) return {slots_[i].node, IsPlain(slots_[i].high)};
        }
        return {nullptr, false};
    }

    // Four bits a slot, each for the table hashes of its own top bits: a name whose bit is
    // clear is in no slot, which is told without reading the table (mostly out of the caches
    // once the list is long; the bits stay in).
    uint32_t MarkOf(uint32_t tableHash) const { return tableHash >> markShift_; }
    bool Marked(uint32_t tableHash) const {
        return (marks_[MarkOf(tableHash) / 32] >> (MarkOf(tableHash) % 32)) & 1;
    }
    void Mark(uint32_t tableHash) { marks_[MarkOf(tableHash) / 32] |= 1u << (MarkOf(tableHash) % 32); }

    static uint32_t KeyOf(const wchar_t* normalized) {
        uint32_t key = 2166136261u;
        for (; *normalized; ++normalized) key = (key ^ static_cast<uint16_t>(*normalized)) * 16777619u;
        return key ^ (key >> 15);
    }

    // The NameHash of the comparison form of an ASCII name as written (its letters upper-cased).
    // The sums of the even and of the odd positions share a word each, in 16-bit halves (the
    // half of positions 2 and 3 modulo 4 above), and the loop takes two units a turn.
    static uint32_t AsciiFormHash(const wchar_t* units) {
        uint32_t even = 0, odd = 0, shift = 0;
        const wchar_t* unit = units;
        for (;; shift ^= 16) {
            uint32_t u = static_cast<uint32_t>(*unit);
            if (!u) break;
            even += (u - L'a' < 26u ? u - 0x20 : u) << shift;
            u = static_cast<uint32_t>(*++unit);
            if (!u) break;
            odd += (u - L'a' < 26u ? u - 0x20 : u) << shift;
            ++unit;
        }
        return NameHashOfSums(even, odd, even >> 16, odd >> 16, static_cast<uint32_t>(unit - units));
    }

    void Sync(ParseNode* list) {
        if (list == head_) return;
        fresh_.clear();
        ParseNode* node = list;
        for (; node && node != head_; node = node->next) fresh_.push_back(node);
        if (!node && head_) Clear();  // the old head is gone: index the whole list again
        // Oldest first, so that a newer node of an equal name takes its slot over.
        for (auto it = fresh_.rbegin(); it != fresh_.rend(); ++it) {
            const NodeName* name = NodeNameOf(*it);
            if (name && name->text) Insert(*it, *name);
        }
        head_ = list;
    }

    void Insert(ParseNode* node, const NodeName& name) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        const CountedText* text = name.text;
        uint32_t low = 0, high = 0;
        if (text->count != 0 && text->units[text->count - 1] == 0 && Pack<true>(text->units, low, high))
            return Place(node, name.hash, low, high, nullptr,
                         Marking() && IsPlainDeclaration(node) && name.hash == AsciiFormHash(text->units)
                             ? kPlainDeclaration
                             : 0);
        InsertWithEntry(node, name);
    }

    // A name that does not pack as written: an ASCII one's comparison form is the name with
    // its letters upper-cased, written straight into its entry; any other name goes through
    // its full comparison form, which may pack after all (a full-width name).
    [[gnu::noinline]] void InsertWithEntry(ParseNode* node, const NodeName& name) {
        uint32_t form = static_cast<uint32_t>(forms_.size());
        if (!AddAsciiEntry(name)) {
            NormalizedName normalized(name.text->units, name.text->count);
            uint32_t low = 0, high = 0;
            if (Pack<false>(normalized.text(), low, high))
                return Place(node, name.hash, low, high, nullptr,
                             Marking() && IsPlainDeclaration(node) && name.hash == normalized.hash()
                                 ? kPlainDeclaration
                                 : 0);
            form = AddEntry(normalized.text(), normalized.length(), name.hash);
        }
        const wchar_t* entryForm = forms_.data() + form + 2;
        Place(node, name.hash, KeyOf(entryForm), form, entryForm, 0);
    }

    // Appends the entry of an ASCII name as written; false, with nothing appended, for any
    // other name.
    bool AddAsciiEntry(const NodeName& name) {
        const uint32_t form = static_cast<uint32_t>(forms_.size());
        const wchar_t* units = name.text->units;
        const uint32_t count = name.text->count;  // the NUL included
        if (count == 0) return false;
        wchar_t* entry = AppendEntry(count, name.hash);
        uint32_t i = 0;
        for (; i + 1 < count; ++i) {
            wchar_t unit = units[i];
            if (unit == 0) break;
            if (unit >= 0x80) {
                forms_.resize(form);
                return false;
            }
            if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 0x20);
            entry[i] = unit;
        }
        entry[i] = 0;
        forms_.resize(form + 2 + i + 1);
        return true;
    }

    // Puts a node in the slot of its name, with its plain mark (packed names only); an equal
    // name already indexed gives its slot (and the entry just made, if any) over to it.
    void Place(ParseNode* node, uint32_t hash, uint32_t low, uint32_t high, const wchar_t* entryForm, uint32_t plain) {
        const bool packed = entryForm == nullptr;
        const uint32_t tableHash = packed ? MixPacked(low, high) : low;
        const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
        uint32_t i = tableHash & mask;
        for (; slots_[i].node; i = (i + 1) & mask) {
            if (slots_[i].low == low && Holds<false>(slots_[i], packed, high, entryForm, hash)) {
                slots_[i].node = node;
                if (packed) slots_[i].high = high | plain;
                else forms_.resize(high);  // the slot keeps the older, equal entry
                return;
            }
        }
        slots_[i] = Slot{low, high | plain, node};
        Mark(tableHash);
        ++count_;
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
        old.swap(slots_);
        const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
        marks_.assign(slots_.size() * 4 / 32, 0u);
        markShift_ = 32 - static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(slots_.size()) * 4));
        for (const Slot& slot : old) {
            if (!slot.node) continue;
            const uint32_t tableHash = TableHashOf(slot);
            uint32_t i = tableHash & mask;
            while (slots_[i].node) i = (i + 1) & mask;
            slots_[i] = slot;
            Mark(tableHash);
        }
    }

    ParseNode* head_ = nullptr;
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::vector<uint32_t> marks_;  // four bits a slot
    uint32_t markShift_ = 32;
    size_t count_ = 0;
    std::vector<wchar_t> forms_;  // the entries of the names that do not pack, in the order of insertion
    std::vector<ParseNode*> fresh_;
};

struct SymbolIndex {
    const ParseNode* root = nullptr;
    const ParseNode* procedure = nullptr;  // whose locals `locals` indexes
    ListIndex globals, types, constants, declared, defined, locals;

    // Out of line: every lookup may start a new index, and the list of the six indexes made
    // in line cost each lookup a stack frame of its own.
    [[gnu::noinline]] void Clear() {
        root = nullptr;
        procedure = nullptr;
        for (ListIndex* index : {&globals, &types, &constants, &declared, &defined, &locals}) index->Clear();
        g_compilerHooks.nameScanned = nullptr;
    }
};
SymbolIndex g_index;

ParseNode* Root();

// A module variable's lookup reads its slot, then its declaration; with many variables both
// are mostly out of the caches, and each waits for the other. Told of a name as the scanner
// makes its token, the slot is read and the declaration's load started then, so that it
// overlaps the scan of the next token and the grammar's steps before the lookup.
void PrefetchModuleVariable(const wchar_t* normalized) {
    if (g_index.root && g_index.root == Root()) g_index.globals.Prefetch(normalized);
}

// The scanner asks for aliases and the own function name, and the parse driver frees the
// aliases, through its hook slots (constant-initialised, so this runs after they exist).
const bool g_hooksInstalled = [] {
    g_compilerHooks.withAliasLevel = WithAliasLevel;
    g_compilerHooks.isOwnProcedureName = IsOwnProcedureNameOf;
    g_compilerHooks.freeWithNames = FreeWithNames;
    return true;
}();

SymbolIndex& IndexFor(const ParseNode* root) {
    if (g_index.root != root) {
        g_index.Clear();
        g_index.root = root;
    }
    return g_index;
}

ParseNode* Root() { return g_parseContext ? g_parseContext->root : nullptr; }
ParseNode* CurrentProcedure() { return g_parseContext ? g_parseContext->currentProcedure : nullptr; }

FoundVariable FindLocal(ParseNode* procedure, const wchar_t* normalized, uint32_t hash) {
    SymbolIndex& index = IndexFor(Root());
    if (index.procedure != procedure) {
        index.locals.Clear();
        index.procedure = procedure;
    }
    return index.locals.FindMarked(procedure->procedure.locals, normalized, hash);
}

// Prepends a node to a list whose first node keeps the list's tail.
void Prepend(ParseNode** list, ParseNode* node) {
    node->next = *list;
    node->tail = *list ? (*list)->tail : node;
    if (*list) (*list)->tail = nullptr;
    *list = node;
}

}  // namespace

const NodeName* NodeNameOf(const ParseNode* node) {
    switch (node->kind) {
    case kNodeDeclaration: return &node->declaration.name;
    case kNodeTypeDefinition: return &node->typeDefinition.name;
    case kNodeConstant: return &node->constant.name;
    case kNodeProcedure:
    case kNodeDeclaredProcedure: return &node->procedure.name;
    case kNodeTypeField: return &node->typeField.name;
    default: return nullptr;
    }
}

ParseNode* WalkListForName(ParseNode* list, const wchar_t* normalized, uint32_t hash) {
    for (ParseNode* node = list; node; node = node->next) {
        const NodeName* name = NameOfListNode(node);
        if (name && SameName(*name, normalized, hash)) return node;
    }
    return nullptr;
}

void ResetSymbolIndex() {
    g_index.Clear();
    list_repeats::Reset();
}

ParseNode* FindVariable(const wchar_t* name, uint32_t flags) {
    if (flags & kRoleResult) {
        ParseNode* procedure = CurrentProcedure();
        return procedure ? procedure->procedure.result : nullptr;
    }
    return FindVariable(NameKey(name), flags);
}

ParseNode* FindVariable(const NameKey& key, uint32_t flags) { return FindVariableOf(key, flags).declaration; }

FoundVariable FindVariableOf(const NameKey& key, uint32_t flags) {
    ParseNode* procedure = CurrentProcedure();
    if (flags & kRoleResult) return {procedure ? procedure->procedure.result : nullptr, false};
    const uint32_t hash = key.hash;
    if (procedure && (flags & kRoleLocal))
        if (const FoundVariable found = FindLocal(procedure, key.text(), hash); found.declaration) return found;
    if (procedure && (flags & kRoleParameter))
        if (ParseNode* found = WalkListForName(procedure->procedure.parameters, key.text(), hash))
            return {found, false};
    ParseNode* root = Root();
    if (root && (flags & kRoleGlobal)) {
        SymbolIndex& index = IndexFor(root);
        const FoundVariable found = index.globals.FindMarked(root->root.globals, key.text(), hash);
        if (!g_compilerHooks.nameScanned && index.globals.Large()) g_compilerHooks.nameScanned = PrefetchModuleVariable;
        return found;
    }
    return {nullptr, false};
}

ParseNode* DeclareVariable(CountedText* name, uint32_t role, uint32_t scope, const TypeDescriptor* type,
                           ParseNode* dimensions) {
    return DeclareVariable(name, NormalizedName(name->units, name->count).hash(), role, scope, type, dimensions);
}

ParseNode* DeclareVariable(CountedText* name, uint32_t hash, uint32_t role, uint32_t scope, const TypeDescriptor* type,
                           ParseNode* dimensions) {
    ParseNode* node = NewParseNode();
    if (!node) {
        FreeCountedText(name);
        return nullptr;
    }
    node->kind = kNodeDeclaration;
    node->declaration.name.text = name;
    node->declaration.name.hash = hash;
    node->declaration.role = role;
    node->declaration.scope = scope;
    if (type) node->declaration.type = *type;
    else node->declaration.type.valueType = kTypeAny;
    node->declaration.dimensions = dimensions;
    if (dimensions) node->declaration.flags |= kDeclarationArray;
    ParseNode* procedure = CurrentProcedure();
    ParseNode* root = Root();
    if (role == kRoleLocal && procedure) Prepend(&procedure->procedure.locals, node);
    else if (role == kRoleGlobal && root) Prepend(&root->root.globals, node);
    return node;
}

ParseNode* FindConstant(const wchar_t* name, bool alsoImported) { return FindConstant(NameKey(name), alsoImported); }

ParseNode* FindConstant(const NameKey& key, bool alsoImported) {
    ParseNode* root = Root();
    if (root)
        if (ParseNode* found = IndexFor(root).constants.Find(root->root.constants, key.text(), key.hash)) return found;
    return alsoImported ? LookupImportedConstant(key.text(), key.hash) : nullptr;
}

ParseNode* FindProcedure(const wchar_t* name, ParseNode* container) { return FindProcedure(NameKey(name), container); }

ParseNode* FindProcedure(const NameKey& key, ParseNode* container) {
    struct {
        const NameKey& key;
        const wchar_t* text() const { return key.text(); }
        uint32_t hash() const { return key.hash; }
    } normalized{key};
    ParseNode* root = Root();
    if (container && container != root) {
        if (ParseNode* found = WalkListForName(container->root.procedures, normalized.text(), normalized.hash()))
            return found;
        return WalkListForName(container->root.declaredProcedures, normalized.text(), normalized.hash());
    }
    if (!root) return nullptr;
    SymbolIndex& index = IndexFor(root);
    if (ParseNode* found = index.defined.Find(root->root.procedures, normalized.text(), normalized.hash())) return found;
    return index.declared.Find(root->root.declaredProcedures, normalized.text(), normalized.hash());
}

ParseNode* FindDeclaredProcedure(const wchar_t* name, ParseNode* container) {
    NormalizedName normalized(name);
    ParseNode* root = Root();
    if (container && container != root)
        return WalkListForName(container->root.declaredProcedures, normalized.text(), normalized.hash());
    if (!root) return nullptr;
    return IndexFor(root).declared.Find(root->root.declaredProcedures, normalized.text(), normalized.hash());
}

int IsOwnProcedureName(const wchar_t* name) {
    NormalizedName normalized(name);
    return IsOwnProcedureNameOf(normalized.text(), normalized.hash());
}

int IsOwnProcedureNameOf(const wchar_t* normalizedName, uint32_t hash) {
    // The scanner asks this for every name inside a function: most are told by the hash alone.
    const ParseNode* procedure = CurrentProcedure();
    if (!procedure) return 0;
    const uint32_t kind = procedure->procedure.procedureKind;
    if (kind != 0 && kind != 2 && kind != 3) return 0;
    return SameName(procedure->procedure.name, normalizedName, hash) ? 1 : 0;
}

ParseNode* FindLibrary(const wchar_t* name) {
    ParseNode* root = Root();
    uint32_t count = 0;
    return root ? list_repeats::FindLibrary(root, name, &count) : nullptr;
}

ParseNode* FindType(const wchar_t* name) {
    NormalizedName normalized(name);
    ParseNode* root = Root();
    if (!root) return nullptr;
    return IndexFor(root).types.Find(root->root.types, normalized.text(), normalized.hash());
}

ParseNode* FindTypeByIndex(uint32_t index) {
    ParseNode* root = Root();
    for (ParseNode* node = root ? root->root.types : nullptr; node; node = node->next)
        if (node->typeDefinition.index == index) return node;
    return nullptr;
}

uint32_t WithAliasLevel(const wchar_t* name) {
    if (!g_parseContext) return 0;
    NormalizedName normalized(name);
    for (WithAlias* alias = g_parseContext->withAliases; alias; alias = alias->next)
        if (CompareWideText(alias->name->units, normalized.text()) == 0) return alias->depth;
    return 0;
}

uint32_t PushWithName(CountedText* name) {
    if (WithAliasLevel(name->units)) {
        ReportParseError(37);
        FreeCountedText(name);
        return 0;
    }
    name->count = static_cast<uint32_t>(NormalizeTextForCompare(name->units, name->units)) + 1;
    auto* alias = static_cast<WithAlias*>(TryAllocRuntimeBlock(sizeof(WithAlias)));
    if (!alias) {
        ReportParseError(61);
        FreeCountedText(name);
        return 0;
    }
    *alias = WithAlias{g_parseContext->withAliases, g_parseContext->withDepth, name};
    g_parseContext->withAliases = alias;
    return alias->depth;
}

void PopWithName() {
    WithAlias* head = g_parseContext ? g_parseContext->withAliases : nullptr;
    if (!head) return;
    g_parseContext->withAliases = head->next;
    FreeCountedText(head->name);
    FreeRuntimeBlock(head);
}

void FreeWithNames() {
    while (g_parseContext && g_parseContext->withAliases) PopWithName();
    ResetSymbolIndex();
}

ParseNode* JoinNodeLists(TokenValue* first, const TokenValue* second) {
    if (first->literalKind() == kLiteralEmpty) {
        *first = *second;
        return second->literalKind() == kLiteralNode && second->payload.node ? second->payload.node->tail : nullptr;
    }
    if (second->literalKind() != kLiteralNode || !second->payload.node) return nullptr;
    if (first->literalKind() != kLiteralNode || !first->payload.node) {
        *first = *second;
        return second->payload.node->tail;
    }
    ParseNode* head = first->payload.node;
    ParseNode* added = second->payload.node;
    ParseNode* last = added->tail ? added->tail : added;
    ParseNode* oldTail = head->tail ? head->tail : head;
    oldTail->next = added;
    added->tail = nullptr;
    head->tail = last;
    return last;
}

