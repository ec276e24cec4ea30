// Related products already installed, found through Windows Installer by upgrade code.
#include <windows.h>
#include <msi.h>

#include <cwchar>

#include "setupcheck.h"

namespace pelm26 {

int FindRelatedProduct(const wchar_t* upgradeCode, const wchar_t* minimum, const wchar_t* maximum,
                       wchar_t* productCode, wchar_t* installedName) {
    if (!upgradeCode || !*upgradeCode) return 0;
    for (DWORD index = 0;; ++index) {
        wchar_t product[39];  // a braced product code and its terminator, as the installer writes it
        if (MsiEnumRelatedProductsW(upgradeCode, 0, index, product) != ERROR_SUCCESS) return 0;
        wchar_t version[256];
        DWORD cch = 256;
        if (MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &cch) != ERROR_SUCCESS) continue;
        if (CompareVersions(version, minimum) < 0 || CompareVersions(version, maximum) >= 0) continue;
        // The first product inside the window ends the search, whether its name reads or not.
        cch = kProductNameCapacity;
        if (MsiGetProductInfoW(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, installedName, &cch) != ERROR_SUCCESS)
            return 0;
        std::wcsncpy(productCode, product, kProductCodeCapacity - 1);
        productCode[kProductCodeCapacity - 1] = L'\0';
        return 1;
    }
}

}  // namespace pelm26
