// The one owner of an open registry key handle: closed when the owner goes, on every path.
#pragma once

#include <windows.h>

#include <utility>

class UniqueKey {
public:
    UniqueKey() = default;
    explicit UniqueKey(HKEY key) : key_(key) {}
    ~UniqueKey() { reset(); }

    UniqueKey(UniqueKey&& other) noexcept : key_(other.release()) {}
    UniqueKey& operator=(UniqueKey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

    HKEY release() { return std::exchange(key_, nullptr); }
    void reset(HKEY key = nullptr) {
        HKEY old = std::exchange(key_, key);
        if (old) RegCloseKey(old);
    }
    // For the Windows functions that hand back a new handle through an out argument.
    HKEY* put() {
        reset();
        return &key_;
    }

private:
    HKEY key_ = nullptr;
};
