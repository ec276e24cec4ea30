// Member tables of engine classes: every class that scripts and automation clients can see
// describes its members in one static NativeMemberTable (names sorted for lookup, a role map,
// descriptors with the getter and setter and how their arguments are prepared), and
// CallMember runs a member from it with its arguments prepared in place on the value stack.
//
//   constexpr MemberNameEntryOf<5> kNameCount(L"COUNT");
//   const MemberDescriptor kMembers[] = {{kNameCount.get(), nullptr, &kGetCount, nullptr, 0}};
//   const auto kIndex = SortedMemberIndex<1>({{{kNameCount.get(), 1}}});
#pragma once

#include <array>
#include <cstdint>

#include "runtime/decimal.h"
#include "runtime/currency.h"
#include "runtime/engine_object.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

// The class record: the class's dispatch IID (CTvmObject's record continues with the name
// it is registered under).
struct EngineClassRecord {
    IID dispatchIid;
    const CountedText* registeredName;  // null for every class but the engine object
};

// A member name: the NameHash of the upper-case name, the count of units with the NUL, the
// units.
struct MemberNameEntry {
    uint32_t hash;
    uint32_t count;
    wchar_t units[1];  // really `count` units
};

// A MemberNameEntry laid out at compile time from an upper-case literal.
template <size_t N>
struct MemberNameEntryOf {
    uint32_t hash;
    uint32_t count;
    wchar_t units[N];

    constexpr MemberNameEntryOf(const wchar_t (&text)[N]) : hash(0), count(N), units{} {
        uint8_t bytes[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < N; ++i) units[i] = text[i];
        for (size_t i = 0; i + 1 < N; ++i) bytes[i & 3] = static_cast<uint8_t>(bytes[i & 3] + (text[i] & 0xFF));
        hash = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24)) +
               static_cast<uint32_t>(N - 1);
    }
    const MemberNameEntry* get() const { return reinterpret_cast<const MemberNameEntry*>(this); }
};

struct MemberIndexEntry {
    const MemberNameEntry* name;
    int32_t member;
};

// The order of the name index: the hash as a signed number, then the units.
inline int CompareMemberNames(const MemberNameEntry* a, const MemberNameEntry* b) {
    const int32_t ha = static_cast<int32_t>(a->hash);
    const int32_t hb = static_cast<int32_t>(b->hash);
    if (ha != hb) return ha < hb ? -1 : 1;
    for (uint32_t i = 0;; ++i) {
        if (a->units[i] != b->units[i]) return a->units[i] < b->units[i] ? -1 : 1;
        if (a->units[i] == 0) return 0;
    }
}

// Sorts a class's name index once, while the program starts (insertion sort: the tables are
// small); nothing changes it afterwards.
template <size_t N>
std::array<MemberIndexEntry, N> SortedMemberIndex(std::array<MemberIndexEntry, N> entries) {
    for (size_t i = 1; i < N; ++i)
        for (size_t j = i; j > 0 && CompareMemberNames(entries[j - 1].name, entries[j].name) > 0; --j) {
            const MemberIndexEntry t = entries[j];
            entries[j] = entries[j - 1];
            entries[j - 1] = t;
        }
    return entries;
}

// A member handler: called on the whole object with the prepared frame; writes its result
// into the result cell (leaving it nil when it has none). The object pointer is the start of
// the object (engine classes derive from the command target alone).
using MemberHandler = int32_t (*)(void* object, ArgumentFrame* frame, ValueCell* result);
// Adapts a member function of a class to a MemberHandler.
template <class C, int32_t (C::*F)(ArgumentFrame*, ValueCell*)>
int32_t MemberHandlerOf(void* object, ArgumentFrame* frame, ValueCell* result) {
    return (static_cast<C*>(object)->*F)(frame, result);
}

// Argument preparations (the low nibble of a ParameterSpec's mode) and options (high nibble).
enum : uint8_t {
    kPrepareConvert = 0x01,         // convert to the parameter's type
    kPrepareIntegerOrText = 0x02,   // numbers become integer(4), other values text
    kPrepareConvertRanged = 0x03,   // convert, then check against the ranges
    kPrepareRoutine = 0x04,         // any other low nibble: the ParameterSpec's own routine
    kParamOptional = 0x20,          // a missing or nil argument stays nil
    kParamDefault = 0x30,           // a missing or nil argument takes the default
};

// Bounds of a ranged parameter: bit 0 the lower bound is inclusive, bit 1 the upper; for reals
// bit 2 there is a lower bound, bit 3 an upper one.
enum : uint32_t {
    kRangeLowerInclusive = 1,
    kRangeUpperInclusive = 2,
    kRangeHasLower = 4,
    kRangeHasUpper = 8,
};
struct ValueRange {
    uint32_t flags;
    union {
        int32_t integers[2];
        double reals[2];
        const CurrencyRange* currency;  // its own flags and bounds
        const DecimalRange* decimal;
    };
};

using PrepareRoutine = void (*)(ValueCell* cell, ArgumentFrame* frame);
using DefaultFiller = void (*)(ValueCell* cell);

struct ParameterSpec {
    uint8_t mode;
    uint8_t type;        // ValueType of the parameter
    uint16_t position;   // 0-based
    // The default of mode 0x3n: booleans and integers an int32_t, reals a double, currency 8
    // bytes, decimal a DecimalNumber, dates and times their words, a string the CountedText.
    const void* defaultData;
    DefaultFiller defaultFiller;  // binary, objects, arrays, structures, iunknown
    PrepareRoutine routine;       // the modes with a routine
    const ValueRange* const* ranges;  // mode 3: null-terminated
};

struct ArgumentList {
    uint16_t minimum;
    uint16_t maximum;  // 65535: no upper limit
    const ParameterSpec* const* specs;  // null-terminated; null or empty: arguments untouched
};
constexpr uint16_t kNoArgumentLimit = 65535;

struct MemberAccessor {
    MemberHandler handler;
    const uint32_t* requiredCount;
    const ArgumentList* arguments;
    const uint8_t* typeString;  // result type, then one code per parameter (25: any value)
};

enum : uint32_t { kMemberIsMethod = 1 };

struct MemberDescriptor {
    const MemberNameEntry* name;            // null: an unused number
    const MemberNameEntry* const* parameterNames;  // named arguments of GetIDsOfNames
    const MemberAccessor* getter;           // also the method
    const MemberAccessor* setter;
    uint32_t kind;                          // bit 0: method
};

// Members numbered below the first member number.
struct ExtraMember {
    int32_t member;
    MemberDescriptor descriptor;
};
static_assert(sizeof(ExtraMember) == 24);

struct NativeMemberTable {
    const EngineClassRecord* classRecord;
    int32_t firstMember;
    const MemberIndexEntry* names;
    uint32_t nameCount;
    const int32_t* roles;
    uint32_t roleCount;
    const MemberDescriptor* members;
    uint32_t memberCount;
    const ExtraMember* extras;
    uint32_t extraCount;
};

// Lookups of a table. By number: the descriptor, null when the number has none.
const MemberDescriptor* FindMemberDescriptor(const NativeMemberTable* table, int32_t member);
int32_t FindTableMemberHashed(const NativeMemberTable* table, const wchar_t* normalized, uint32_t hash);
int32_t FindTableMember(const NativeMemberTable* table, const wchar_t* name);
int32_t TableRoleMember(const NativeMemberTable* table, int32_t role);
int32_t CheckTableMemberName(const NativeMemberTable* table, int32_t member, const wchar_t* normalized);

// The accessor that the call flags select; raises rows 113, 87 or 86 as CallMember does.
const MemberAccessor* SelectMemberAccessor(const MemberDescriptor* descriptor, uint32_t flags);
const uint32_t* TableMemberSignature(const NativeMemberTable* table, int32_t member, uint32_t flags, int* isMethod);

// The member call of an object whose class has the table. `allowed` is the class library's
// verdict on invoking the member (row 15 when false).
int32_t CallTableMember(EngineObjectInterface* self, void* object, const NativeMemberTable* table, bool allowed,
                        int32_t member, uint32_t flags, ArgumentFrame* frame, ValueCell* result);

// Prepares one argument as its ParameterSpec says (the frame may grow for a default).
void PrepareArgument(const ParameterSpec* spec, ArgumentFrame* frame);

// GetIDsOfNames over a table; `typeInfo` answers the class's type information (index 0) or
// fails. Never raises.
using TypeInfoSource = HRESULT (*)(void* context, ITypeInfo** out);
HRESULT TableGetIDsOfNames(const NativeMemberTable* table, const IID& iid, LPOLESTR* names, UINT count, LCID locale,
                           DISPID* ids, TypeInfoSource typeInfo, void* context);
