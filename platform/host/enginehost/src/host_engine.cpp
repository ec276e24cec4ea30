// The host engine class: EVAL compiles a macro expression into a plain module and answers its
// value, NEWERROR makes an error object, ECHO prints a value as the engine writes it, CALLOUT
// calls a member of any object by name through the engine's outbound call.
#include "host_engine.h"

#include <string>

#include "compiler/compilation_driver.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "macro/executor.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "runtime/convert.h"

// Gives scripts a COM object whose four methods reach the macro engine, and prints lines for it
// and for the script's echo. A call arrives by name through the tables at the end, which lead to
// an accessor with the handler, argument limits and types; the handler then runs a CHostEngine
// method with the argument frame and the result cell. Arguments are resolved into scoped copies
// before use. PrintLine converts to UTF-8 in two passes, the first only to size the buffer, and
// writes text and line end together.
void PrintLine(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

namespace {

const IID IID_HostEngine = {0x3F0D6A52, 0x7B1C, 0x4E29, {0x9A, 0x40, 0x5D, 0x61, 0x2E, 0x07, 0x8C, 0x13}};

// Declared ahead because the constructor needs its address, while its definition needs the
// handlers of the class.
extern const NativeMemberTable kHostEngineTable;

// The value of a cell with references and expressions followed.
struct Resolved {
    ScopedValue cell;
    // The source cell is only read. Pointers taken from the resolved copy are good only as long as
    // this object lives.
    explicit Resolved(const ValueCell* source) { CopyAndResolveIfNeeded(cell.get(), source, kResolveIndirect); }
    ValueCell* get() { return cell.get(); }
};

class CHostEngine final : public EngineAutomationClass {
    DECLARE_DYNCREATE(CHostEngine)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CHostEngine() : EngineAutomationClass(&kHostEngineTable) { m_engine.setFlags(kPartNoTypeInfo); }

    // Wraps the expression in an assignment, runs it as a small module and reads the variable
    // back. The text 1 + 2 becomes the lines "DECLARE VARIABLE R" and "R = 1 + 2".
    int32_t Eval(ArgumentFrame* f, ValueCell* r) {
        Resolved text(f->arg(0));
        ScopedTextHolder holder;
        ValueToText(text.get(), holder.get());
        const std::wstring source = L"DECLARE VARIABLE R\nR = " + std::wstring(holder.h.text->units) + L"\n";
        TestModule module;
        const ScopedCountedText counted(CountedTextFromWide(source.c_str()));
        // The compiler may answer an object that is of no use here; its reference is dropped at
        // once so that it does not leak.
        if (IUnknown* names = CompileModule(&module, counted.text, 0)) names->Release();
        RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
        for (uint32_t i = 0; i < module.variables.count; ++i) {
            const VariableEntry* entry = module.variables.entries[i];
            if (std::wstring(entry->name->normalised.units) == L"R") {
                // The entry's number holds more than the index, so it is masked before it selects
                // the cell.
                CopyValue(r, &module.variableCells[entry->number & kNumberMask]);
                r->tag &= ~kFlagTyped;
                // The module is destroyed when this method returns, so the result must own its
                // value by then. The typed flag is taken off first because the result is no longer
                // a declared variable.
                MakeValueOwned(r);
            }
        }
        return 0;
    }
    int32_t NewError(ArgumentFrame*, ValueCell* r) {
        // The tag is set after the object exists, so an exception from NewErrorObject leaves no
        // cell that claims to own one.
        r->v.object = NewErrorObject();
        r->tag = kTagObject | kFlagOwned;
        return 0;
    }
    // Arguments 1 and "a" print as 1|a, and a call without arguments prints an empty line.
    int32_t Echo(ArgumentFrame* f, ValueCell*) {
        std::wstring line;
        for (uint32_t i = 0; i < f->count; ++i) {
            if (i) line += L"|";
            Resolved value(f->arg(i));
            const uint32_t type = value.get()->type();
            // Objects and arrays are shown by the name of their type and never reach ValueToText.
            if (type == kTypeObject || type == kTypeNamedObject || type == kTypeArray || type == kTypeAssocArray ||
                type == kTypeIUnknown) {
                line += ValueTypeName(type)->units;
                continue;
            }
            ScopedTextHolder holder;
            ValueToText(value.get(), holder.get());
            line += holder.h.text->units;
        }
        PrintLine(line);
        return 0;
    }
    // Argument 0 is the target, argument 1 the member name, and the rest are passed on to the
    // target.
    int32_t CallOut(ArgumentFrame* f, ValueCell* r) {
        Resolved target(f->arg(0));
        // The object pointer may be read from the cell only once the tag shows that it holds an
        // object.
        if (!(target.get()->tag & (kKindObject | kKindNamed))) RaiseError(kErrNotObjectExpression);
        Resolved name(f->arg(1));
        ScopedTextHolder holder;
        ValueToText(name.get(), holder.get());
        const std::wstring member(holder.h.text->units);
        EngineObjectInterface* object = target.get()->v.object;
        const int32_t number = object->FindMember(member.c_str());
        if (number == -1) RaiseError(kErrNoSuchMember);
        // The count is unsigned, so the minimum of 2 in kCallArguments is what keeps this from
        // wrapping. With 5 arguments n is 3, and positions 2 to 4 become 0 to 2.
        const uint32_t n = f->count - 2;
        ScopedValueFrame arguments(n);
        // Borrowed: the frame's release frees only what a callee made its own in it.
        for (uint32_t i = 0; i < n; ++i) CopyValueShallow(arguments.arg(i), f->arg(i + 2));
        object->CallMember(number, member.c_str(), kCallMethod, arguments.get(), r);
        return 0;
    }
};
IMPLEMENT_DYNCREATE(CHostEngine, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CHostEngine, IID_HostEngine)

constexpr MemberNameEntryOf kEval(L"EVAL");
constexpr MemberNameEntryOf kNewError(L"NEWERROR");
constexpr MemberNameEntryOf kEcho(L"ECHO");
constexpr MemberNameEntryOf kCallOut(L"CALLOUT");
const uint32_t kNone = 0;
const uint32_t kOne = 1;
const uint32_t kTwo = 2;
// In these type arrays the result type comes first and the parameter types follow: EVAL answers a
// variant and takes a string.
const uint8_t kAnyOfText[] = {kTypeVariant, kTypeString};
const uint8_t kObjectType[] = {kTypeObject};
const uint8_t kVoidOfAny[] = {kTypeVoid, kTypeVariant};
const uint8_t kAnyOfCall[] = {kTypeVariant, kTypeObject, kTypeString};
const ArgumentList kOneArgument = {1, 1, nullptr};
const ArgumentList kNoArguments = {0, 0, nullptr};
const ArgumentList kAnyArguments = {0, kNoArgumentLimit, nullptr};
const ArgumentList kCallArguments = {2, kNoArgumentLimit, nullptr};
#define H(f) MemberHandlerOf<CHostEngine, &CHostEngine::f>
const MemberAccessor kEvalCall = {H(Eval), &kOne, &kOneArgument, kAnyOfText};
const MemberAccessor kNewErrorCall = {H(NewError), &kNone, &kNoArguments, kObjectType};
const MemberAccessor kEchoCall = {H(Echo), &kNone, &kAnyArguments, kVoidOfAny};
const MemberAccessor kCallOutCall = {H(CallOut), &kTwo, &kCallArguments, kAnyOfCall};
#undef H
// The numbers in kIndex are positions in this table counted from 1, so EVAL at position 0 has
// number 1. A new member needs an entry in both tables and larger counts in the index template and
// in kHostEngineTable.
const MemberDescriptor kMembers[] = {
    {kEval.get(), nullptr, &kEvalCall, nullptr, kMemberIsMethod},
    {kNewError.get(), nullptr, &kNewErrorCall, nullptr, kMemberIsMethod},
    {kEcho.get(), nullptr, &kEchoCall, nullptr, kMemberIsMethod},
    {kCallOut.get(), nullptr, &kCallOutCall, nullptr, kMemberIsMethod},
};
const auto kIndex = SortedMemberIndex<4>({{{kEval.get(), 1}, {kNewError.get(), 2}, {kEcho.get(), 3},
                                           {kCallOut.get(), 4}}});
const int32_t kRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kClass = {IID_HostEngine, nullptr};
const NativeMemberTable kHostEngineTable = {&kClass, 1, kIndex.data(), 4, kRoles, 7, kMembers, 4, nullptr, 0};

}  // namespace

IDispatch* NewHostEngine() { return (new CHostEngine)->engineInterface(); }
