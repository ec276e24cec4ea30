// The category texts of script errors and the lookup of the catalogue by HRESULT.
#include "runtime/error.h"

namespace {

StaticCountedText<12> kSystem(L"SystemError");
StaticCountedText<13> kTimeOut(L"TimeOutError");
StaticCountedText<13> kProgram(L"ProgramError");
StaticCountedText<16> kArithmetic(L"ArithmeticError");
StaticCountedText<13> kStorage(L"StorageError");
StaticCountedText<16> kConstraint(L"ConstraintError");
StaticCountedText<14> kSecurity(L"SecurityError");
StaticCountedText<11> kShare(L"ShareError");
StaticCountedText<12> kSearch(L"SearchError");
StaticCountedText<12> kSyntax(L"SyntaxError");
StaticCountedText<11> kBreak(L"BreakError");
StaticCountedText<12> kVendor(L"VendorError");
StaticCountedText<10> kUser(L"UserError");

}  // namespace

const CountedText* ErrorCategoryText(ErrorCategory category) {
    // Made on first use, not by this file's start-up: the prepared stack-overflow record asks
    // for its category while the process starts, possibly before this file's turn.
    static const CountedText* const categories[kErrorCategoryCount] = {
        kSystem.get(), kTimeOut.get(), kProgram.get(), kArithmetic.get(), kStorage.get(), kConstraint.get(),
        kSecurity.get(), kShare.get(), kSearch.get(), kSyntax.get(), kBreak.get(), kVendor.get(), kUser.get(),
    };
    return categories[category < kErrorCategoryCount ? category : kCatSystem];
}

uint32_t RowForHResult(HRESULT code) {
    uint32_t count = 0;
    const HResultRowPair* map = HResultRowMap(&count);
    const uint32_t key = static_cast<uint32_t>(code);
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (map[middle].code == key) return map[middle].row;
        if (map[middle].code < key)
            low = middle + 1;
        else
            high = middle;
    }
    return kErrUnexpectedAutomation;
}
