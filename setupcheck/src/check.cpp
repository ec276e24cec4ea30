#include <cwchar>

#include "classlib/classlib.h"
#include "setupcheck.h"
#include "resource.h"
#include "setupcheck/upgrade_codes.h"

namespace pelm26 {
namespace {

struct RelatedProductRow {
    const wchar_t* upgradeCode;
    const wchar_t* minimum;  // inclusive
    const wchar_t* maximum;  // exclusive
};

// Searched in this order; the first conflict stops the check.
constexpr RelatedProductRow kRelatedProducts[] = {
    {kUpgradeCodeA, L"26.0.0", L"27.0.0"},
    {kUpgradeCodeA, L"0.0.0", L"1.0.0"},
    {kUpgradeCodeB, L"0.0.0", L"1.0.0"},
};

int RunConditionSteps(UINT uiLevel, HWND parent) {
    int result = kContinue;
    wchar_t productCode[kProductCodeCapacity] = L"";
    wchar_t productName[kProductNameCapacity] = L"";
    wchar_t productVersion[kProductVersionCapacity] = L"";
    wchar_t upgradeCode[kUpgradeCodeCapacity] = L"";
    wchar_t revision[kRevisionCapacity] = L"";
    if (!ReadPackageProperties(kPackageFileName, productCode, productName, productVersion, upgradeCode, revision)) {
        ShowResourceMessage(uiLevel, parent, IDS_PACKAGE_UNREADABLE);
        result = kStop;
    }
    // The old runtime is reported even when the package could not be read.
    if (!CheckOldEnvironment(uiLevel, parent)) result = kStop;
    if (result != kContinue) return result;

    for (const RelatedProductRow& row : kRelatedProducts) {
        wchar_t foundCode[kProductCodeCapacity] = L"";
        wchar_t foundName[kProductNameCapacity] = L"";
        if (!FindRelatedProduct(row.upgradeCode, row.minimum, row.maximum, foundCode, foundName)) continue;
        // Our own product installed already is no conflict (a repair or an upgrade in place).
        if (_wcsicmp(foundCode, productCode) == 0) continue;
        ShowResourceMessage(uiLevel, parent, IDS_RELATED_PRODUCT_FOUND, {foundName, productName});
        return kStop;
    }
    return result;
}

}  // namespace

int GuardChecks(UINT uiLevel, HWND parent, int (*steps)(UINT, HWND)) {
    try {
        return steps(uiLevel, parent);
    } catch (CException* e) {
        ShowExceptionMessage(uiLevel, parent, e);
        e->Delete();
    } catch (...) {
        ShowExceptionMessage(uiLevel, parent, nullptr);
    }
    return kException;
}

int CheckConditions(UINT uiLevel, HWND parent) { return GuardChecks(uiLevel, parent, RunConditionSteps); }

}  // namespace pelm26
