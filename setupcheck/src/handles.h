// Owners of the handles the check opens: each closes its handle on every way out.
#pragma once

#include <windows.h>
#include <msi.h>

namespace pelm26 {

template <typename Handle, auto Close>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : h_(h) {}
    ~UniqueHandle() {
        if (h_) Close(h_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    Handle get() const { return h_; }
    Handle* out() { return &h_; }  // for a function that opens one; only on an empty owner

private:
    Handle h_{};
};

using UniqueHkey = UniqueHandle<HKEY, &RegCloseKey>;
using UniqueMsiHandle = UniqueHandle<MSIHANDLE, &MsiCloseHandle>;

}  // namespace pelm26
