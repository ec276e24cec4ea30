// The owners of system handles and COM pointers: one small type per kind of handle, each letting
// its handle go when the owner goes, on every path. Header-only, so that every program and DLL
// uses the same owners without linking to one another.
#pragma once

#include <windows.h>

#include <utility>

// Traits say what an empty handle of a kind is and how to let one go.
template <class Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : h_(h) {}  // takes over the handle
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::Empty(); }

    Handle release() { return std::exchange(h_, Traits::Empty()); }
    // Lets the old handle go now; false when the system reports that closing it failed.
    bool reset(Handle h = Traits::Empty()) {
        Handle old = std::exchange(h_, h);
        return old == Traits::Empty() || Traits::Close(old);
    }
    // For the functions that hand back a new handle through an out argument.
    Handle* put() {
        reset();
        return &h_;
    }

private:
    Handle h_ = Traits::Empty();
};

namespace handle_traits {

struct RegistryKey {
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
// Processes, threads, events, mutexes, mappings: empty is null.
struct Kernel {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return CloseHandle(h) != FALSE; }
};
// Files from CreateFile: empty is INVALID_HANDLE_VALUE.
struct File {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle h) { return CloseHandle(h) != FALSE; }
};
struct Find {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle h) { return FindClose(h) != FALSE; }
};
struct Module {
    using Handle = HMODULE;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return FreeLibrary(h) != FALSE; }
};
struct GlobalMemory {
    using Handle = HGLOBAL;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return GlobalFree(h) == nullptr; }
};
struct MemoryDC {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return DeleteDC(h) != FALSE; }
};
struct GdiObject {
    using Handle = HGDIOBJ;
    static Handle Empty() { return nullptr; }
    static bool Close(Handle h) { return DeleteObject(h) != FALSE; }
};

}  // namespace handle_traits

using UniqueKey = UniqueHandle<handle_traits::RegistryKey>;
using UniqueKernelHandle = UniqueHandle<handle_traits::Kernel>;
using UniqueFile = UniqueHandle<handle_traits::File>;
using UniqueFind = UniqueHandle<handle_traits::Find>;
using UniqueModule = UniqueHandle<handle_traits::Module>;
using UniqueGlobal = UniqueHandle<handle_traits::GlobalMemory>;
using UniqueMemoryDC = UniqueHandle<handle_traits::MemoryDC>;
using UniqueGdiObject = UniqueHandle<handle_traits::GdiObject>;

// A COM interface pointer: one reference, released when the owner goes.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}  // takes over a reference
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    T* release() { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) {
        T* old = std::exchange(p_, p);
        if (old) old->Release();
    }
    // For the functions that hand back a new reference through an out argument.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // A reference of its own to a pointer that someone else keeps owning.
    static ComPtr Share(T* p) {
        if (p) p->AddRef();
        return ComPtr(p);
    }

private:
    T* p_ = nullptr;
};
