#include "classlib/resources.h"

#include "classlib/winapp.h"

int AfxLoadString(UINT nID, wchar_t* lpszBuf, UINT nMaxBuf) {
    if (!lpszBuf || nMaxBuf == 0) return 0;  // LoadStringW with no room answers a pointer instead
    int n = LoadStringW(AfxGetResourceHandle(), nID, lpszBuf, static_cast<int>(nMaxBuf));
    if (n <= 0) {
        lpszBuf[0] = L'\0';
        return 0;
    }
    return n;
}
