// The wide string read of both key wrappers: names through code page 932 down, text back up.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "codepage/cp932.h"
#include "registry/status.h"

namespace regdetail {

// narrowQuery(buffer, size) is the narrow string read; a null buffer asks for the size.
template <class NarrowQuery>
HRESULT QueryStringAsWide(NarrowQuery narrowQuery, wchar_t* buffer, DWORD* count) {
    if (!count) return E_FAIL;
    DWORD size = 0;
    HRESULT first = narrowQuery(nullptr, &size);
    if (first < 0) return first;
    std::string data(size, '\0');
    HRESULT read = narrowQuery(data.data(), &size);
    if (read < 0) return read;
    std::wstring text = WideFromCp932Lossy(data.c_str());  // up to the terminator the read guarantees
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (buffer && *count >= needed) memcpy(buffer, text.c_str(), needed * sizeof(wchar_t));
    HRESULT result = (!buffer || *count >= needed) ? first : kRegMoreData;
    *count = needed;
    return result;
}

// A wide name handed to a narrow operation: null stays null.
class NarrowName {
public:
    explicit NarrowName(const wchar_t* text) : null_(text == nullptr) {
        if (text) text_ = Cp932FromWideLossy(text);
    }
    const char* get() const { return null_ ? nullptr : text_.c_str(); }

private:
    bool null_;
    std::string text_;
};

// The wide read of a wrapper that has the narrow QueryString (subkey, name, buffer, size).
template <class Wrapper>
HRESULT WrapperQueryStringWide(Wrapper& wrapper, const wchar_t* subkey, const wchar_t* name,
                               wchar_t* buffer, DWORD* count) {
    NarrowName narrowSubkey(subkey), narrowName(name);
    return QueryStringAsWide(
        [&](char* data, DWORD* size) {
            return wrapper.QueryString(narrowSubkey.get(), narrowName.get(), data, size);
        },
        buffer, count);
}

}  // namespace regdetail
