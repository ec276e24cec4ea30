// Lookups in a class's member table: by number, by normalised name and hash, by role, and the
// automation clients' GetIDsOfNames.
#include "macro/member_table.h"

#include <vector>

#include "classlib/exceptions.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"

namespace {

// The count-aware comparison of a normalised name with an entry's units.
int CompareWithEntry(const wchar_t* normalized, const MemberNameEntry* entry) {
    // The result orders names unit by unit, with the smaller unit first. FindTableMemberHashed
    // searches by this order, so a table's names must be sorted the same way.
    for (uint32_t i = 0; i < entry->count; ++i) {
        if (normalized[i] != entry->units[i]) return normalized[i] < entry->units[i] ? -1 : 1;
        // Both units are equal here, so a zero ends both names together. For the entry A, B, 0
        // with count 3, the name AB answers 0 at i = 2, while ABC differs from the zero there and
        // answers 1.
        if (normalized[i] == 0) return 0;
    }
    return normalized[entry->count - 1] == 0 ? 0 : 1;
}

}  // namespace

// Numbers from firstMember upwards index the dense array, and lower ones are looked up in extras,
// which must be sorted by ascending number. With firstMember 1 and memberCount 3, member 3 gives
// index 2, while member 4 gives index 3 and so null, without a look at extras.
const MemberDescriptor* FindMemberDescriptor(const NativeMemberTable* table, int32_t member) {
    if (member >= table->firstMember) {
        const uint32_t i = static_cast<uint32_t>(member - table->firstMember);
        return i < table->memberCount ? &table->members[i] : nullptr;
    }
    uint32_t low = 0;
    uint32_t high = table->extraCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int32_t number = table->extras[middle].member;
        if (number == member) return &table->extras[middle].descriptor;
        if (number < member) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

// Names must be sorted by hash as a signed number, then by their units where hashes are equal.
// Hash 0x80000000 therefore comes before hash 0, and a table sorted by unsigned hashes would lose
// entries here.
int32_t FindTableMemberHashed(const NativeMemberTable* table, const wchar_t* normalized, uint32_t hash) {
    // The bounds are signed because high falls to -1 for an empty table or a name before the first
    // entry.
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(table->nameCount) - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const MemberIndexEntry& entry = table->names[middle];
        const int32_t h = static_cast<int32_t>(entry.name->hash);
        int c = static_cast<int32_t>(hash) < h ? -1 : static_cast<int32_t>(hash) > h ? 1 : 0;
        if (c == 0) c = CompareWithEntry(normalized, entry.name);
        if (c == 0) return entry.member;
        if (c < 0) high = middle - 1;
        else low = middle + 1;
    }
    return -1;
}

// The name is normalised and hashed here, so a caller may pass it as written. No match, a null
// name and an empty table all answer -1.
int32_t FindTableMember(const NativeMemberTable* table, const wchar_t* name) {
    if (table->nameCount == 0 || !name) return -1;
    NormalizedName normal(name);
    return FindTableMemberHashed(table, normal.text(), normal.hash());
}

int32_t TableRoleMember(const NativeMemberTable* table, int32_t role) {
    if (role < 0 || static_cast<uint32_t>(role) >= table->roleCount) return -1;
    return table->roles[role];
}

// Answers 0 for a match and -1 otherwise, the convention CachedMember tests before it reuses a
// number. A descriptor without a name never matches.
int32_t CheckTableMemberName(const NativeMemberTable* table, int32_t member, const wchar_t* normalized) {
    const MemberDescriptor* d = FindMemberDescriptor(table, member);
    if (!d || !d->name || !normalized) return -1;
    return CompareWithEntry(normalized, d->name) == 0 ? 0 : -1;
}

// The getter serves both calls and reads and wins when flags mix reading and writing. A put on a
// member with only a getter raises "not writable", a get on one with only a setter "not readable",
// and a method call on the latter ends at "no such member".
const MemberAccessor* SelectMemberAccessor(const MemberDescriptor* d, uint32_t flags) {
    if ((flags & (kCallMethod | kCallGet)) && d->getter) return d->getter;
    if ((flags & (kCallPut | kCallPutRef)) && d->setter) return d->setter;
    if ((flags & 0xF) && d->getter) RaiseError(kErrPropertyNotWritable);
    if (d->setter && !(flags & kCallMethod)) RaiseError(kErrPropertyNotReadable);
    RaiseError(kErrNoSuchMember);
}

// A null answer means an unknown or unnamed member and leaves isMethod unwritten. A known member
// without a fitting accessor raises from SelectMemberAccessor instead.
const uint32_t* TableMemberSignature(const NativeMemberTable* table, int32_t member, uint32_t flags, int* isMethod) {
    const MemberDescriptor* d = FindMemberDescriptor(table, member);
    if (!d || !d->name) return nullptr;
    if (isMethod) *isMethod = static_cast<int>(d->kind & kMemberIsMethod);
    return SelectMemberAccessor(d, flags)->requiredCount;
}

HRESULT TableGetIDsOfNames(const NativeMemberTable* table, const IID&, LPOLESTR* names, UINT count, LCID locale,
                           DISPID* ids, TypeInfoSource typeInfo, void* context) {
    // Exceptions must not cross into the automation client, so everything after this check runs
    // inside the try and leaves as an HRESULT.
    if (!names || count == 0 || !ids || !names[0]) return E_INVALIDARG;
    try {
        NormalizedName first(names[0]);
        const int32_t member = FindTableMemberHashed(table, first.text(), first.hash());
        ids[0] = member;
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (member == -1) return DISP_E_UNKNOWNNAME;
        if (count == 1) return S_OK;
        const MemberDescriptor* d = FindMemberDescriptor(table, member);
        if (d && d->parameterNames) {
            for (UINT i = 1; i < count; ++i) {
                if (!names[i]) continue;
                NormalizedName name(names[i]);
                const uint32_t hash = name.hash();
                for (int32_t p = 0; d->parameterNames[p]; ++p) {
                    const MemberNameEntry* entry = d->parameterNames[p];
                    if (entry->hash == hash && CompareWithEntry(name.text(), entry) == 0) {
                        // A parameter's id is its position in the null-terminated parameterNames
                        // list, so the first parameter gets 0.
                        ids[i] = p;
                        break;
                    }
                }
            }
            return S_OK;
        }
        ITypeInfo* info = nullptr;
        if (!typeInfo || FAILED(typeInfo(context, &info)) || !info) return S_OK;
        // The caller's names stay as they are (they may be read-only): the type information
        // is asked with a copy of the array whose first name is the normalised one.
        std::vector<LPOLESTR> asked(names, names + count);
        asked[0] = const_cast<LPOLESTR>(first.text());
        info->GetIDsOfNames(asked.data(), count, ids);
        info->Release();
        // The type information may have written its own number for the first name; the table's
        // number is the one that counts.
        ids[0] = member;
        return S_OK;
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
