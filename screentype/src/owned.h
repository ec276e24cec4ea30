// One owner for every kind of system handle: the traits say what an empty handle is and how
// to let it go.
#pragma once

#include <windows.h>

namespace pelmbc {

template <class Traits>
class Owned {
public:
    using Handle = typename Traits::Handle;
    // Takes over the handle, which the caller must not close as well. Copying is disabled so that
    // two owners can't close the same one.
    explicit Owned(Handle h = Traits::Empty()) : m_h(h) {}
    ~Owned() {
        if (valid()) Traits::Close(m_h);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle get() const { return m_h; }
    bool valid() const { return m_h != Traits::Empty(); }

private:
    Handle m_h;
};

// FindFirstFileW signals failure with INVALID_HANDLE_VALUE, not null, and its handle needs
// FindClose instead of CloseHandle.
struct FindTraits {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindClose(h); }
};
// Suits calls such as OpenProcess that return null on failure. CreateFileW does not fit, as its
// INVALID_HANDLE_VALUE would count as valid here.
struct KernelTraits {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};
// For contexts made with CreateCompatibleDC; one obtained from GetDC needs ReleaseDC instead.
struct MemoryDCTraits {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { DeleteDC(h); }
};
// The object must be out of every device context before its owner goes.
struct GdiTraits {
    using Handle = HGDIOBJ;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};

using FindHandle = Owned<FindTraits>;
using KernelHandle = Owned<KernelTraits>;
using MemoryDC = Owned<MemoryDCTraits>;
using GdiObject = Owned<GdiTraits>;

}  // namespace pelmbc
