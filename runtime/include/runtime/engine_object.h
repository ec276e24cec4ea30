// The interface that every script-visible engine object implements: the seven IUnknown and
// IDispatch operations followed by fifteen engine operations, in this slot order.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

struct CountedText;
struct ValueCell;
struct ValueFrame;
class CObject;

// The argument frame a member handler receives is the value-stack frame its caller reserved.
using ArgumentFrame = ValueFrame;

// {22E5FCA0-03B6-11CF-96D6-0020AFD806F4}
extern const IID IID_EngineObjectInterface;
// {22E5FCB0-03B6-11CF-96D6-0020AFD806F4}
extern const IID IID_EngineEnumInterface;
// {22E5FC90-03B6-11CF-96D6-0020AFD806F4}
extern const GUID LIBID_EngineTypeLibrary;

// Automation call flags of CallMember.
enum : uint32_t {
    kCallMethod = 1,
    kCallGet = 2,
    kCallPut = 4,
    kCallPutRef = 8,
    kCallValue = 3,  // value get or call
};

// Roles of the role map (GetRoleMember).
enum MemberRole : int32_t {
    kRoleDefaultCollections = 0,
    kRoleCurrent = 1,
    kRoleItem = 2,
    kRoleRaise = 3,
    kRoleNewEnum = 4,
    kRoleDuplicator = 5,
    kRoleIsExistIn = 6,
};

struct EngineObjectInterface : public IDispatch {
    // 7
    virtual HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) = 0;
    // 8: role map entry, -1 when the class has none
    virtual int32_t STDMETHODCALLTYPE GetRoleMember(int32_t role) = 0;
    // 9: normalises and hashes the name, then asks FindMemberHashed; -1 when absent
    virtual int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) = 0;
    // 10
    virtual int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalized, uint32_t hash) = 0;
    // 11: 0 when the member's name equals the normalised name, else -1
    virtual int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalized) = 0;
    // 12: the required-parameter count of the accessor the flags select, null when unknown
    virtual const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t member, uint32_t flags, int* isMethod) = 0;
    // 13
    virtual int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags,
                                                 ArgumentFrame* frame, ValueCell* result) = 0;
    // 14: resolves a run of member-path components into a routine; null when not
    virtual void* STDMETHODCALLTYPE ReservedOperation(uint32_t count, const wchar_t* const* names,
                                                      uint32_t* consumed) = 0;
    // 15: CallMember with the first five arguments
    virtual int32_t STDMETHODCALLTYPE CallMemberEx(int32_t member, const wchar_t* name, uint32_t flags,
                                                   ArgumentFrame* frame, ValueCell* result, void* extra) = 0;
    // 16: a structure value's structure type, else null
    virtual void* STDMETHODCALLTYPE GetTypeDefinition() = 0;
    // 17
    virtual int32_t STDMETHODCALLTYPE KeepAsObject() = 0;
    // 18: 1 when GetTypeDefinition is non-null and the duplicator role is mapped
    virtual int32_t STDMETHODCALLTYPE IsNamedObject() = 0;
    // 19: the IDispatch for automation clients (no new reference)
    virtual IDispatch* STDMETHODCALLTYPE GetDispatch() = 0;
    // 20: the object's engine value
    virtual void STDMETHODCALLTYPE GetValue(ValueCell* result) = 0;
    // 21: the class-library object that holds the interface (null when none)
    virtual CObject* STDMETHODCALLTYPE GetOwnerObject() = 0;
};

// The operations 14-21 that engine objects share unless a class brings its own: no path
// routines, CallMemberEx as CallMember, no type definition, kept as an object, named only with
// a type definition and a duplicator, the object itself for automation clients and as its
// engine value, and no class-library owner.
class EngineObjectDefaults : public EngineObjectInterface {
public:
    void* STDMETHODCALLTYPE ReservedOperation(uint32_t count, const wchar_t* const* names, uint32_t* consumed) override;
    int32_t STDMETHODCALLTYPE CallMemberEx(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                           ValueCell* result, void* extra) override;
    void* STDMETHODCALLTYPE GetTypeDefinition() override;
    int32_t STDMETHODCALLTYPE KeepAsObject() override;
    int32_t STDMETHODCALLTYPE IsNamedObject() override;
    IDispatch* STDMETHODCALLTYPE GetDispatch() override;
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override;  // an owned object value, new reference
    CObject* STDMETHODCALLTYPE GetOwnerObject() override;
};

// The engine's enumerator: the IEnumVARIANT operations, then the two the engine's own loops
// use.
struct EngineEnumInterface : public IEnumVARIANT {
    // 7: 0 with the next element in the cell, -1 at the end
    virtual int32_t STDMETHODCALLTYPE FetchNextValue(ValueCell* cell) = 0;
    // 8: the scan statement's cursor (every enumerator here refuses it: row 112, -1)
    virtual int32_t STDMETHODCALLTYPE BeginScan() = 0;
};

// Reals compared with a tolerance of the last mantissa bits: -1, 0 or 1. Zeros and
// denormals are all equal; NaN is below everything else and equal to NaN.
int CompareRealsNearlyEqual(double a, double b);

// The OLE format error (SCODE 0x800A0141) as the default entry of a reader's dispatch table.
[[noreturn]] void RaiseRecordFormatError(const void* record);
[[noreturn]] void RaiseInstructionFormatError(const void* record);

// An argument of a call record: the static nil cell without arguments, the cell at the
// position among several; with exactly one argument, that argument (a reference without
// index path followed to its target) for position 0, or, when it is an associative array,
// its element keyed by the position's argument name (the static nil cell when absent).
struct CallArguments {
    uint32_t firstCell;
    uint32_t count;
    const CountedText* const* names;  // one per position, may be null
};
const ValueCell* CallArgumentAt(const CallArguments* call, uint32_t position);
