// A narrow code page 932 path built in a caller buffer with bounds (internal).
#pragma once

#include <cstring>

#include "codepage/cp932.h"

namespace text_detail {

class PathBuffer {
public:
    PathBuffer(char* out, int capacity) : out_(out), cap_(capacity) {
        if (cap_ > 0) out_[0] = 0;
    }
    // Goes on from the text that out holds already.
    static PathBuffer Continue(char* out, int capacity) {
        PathBuffer b(out, capacity, strnlen(out, capacity));
        return b;
    }
    // Whether the last character (not the last byte) is a backslash.
    bool EndsWithSlash() const {
        if (len_ == 0) return false;
        const char* last = Cp932Prev(out_, out_ + len_);
        return Cp932CharBytes(last) == 1 && *last == '\\';
    }
    bool Append(const char* text) {
        const size_t n = strlen(text);
        if (!ok_ || len_ + n + 1 > static_cast<size_t>(cap_)) return Fail();
        memcpy(out_ + len_, text, n + 1);
        len_ += n;
        return true;
    }
    // A backslash and part, without doubling a backslash at the seam.
    bool AppendPart(const char* part) {
        const bool slash = EndsWithSlash();
        if (part[0] == '\\') return Append(slash ? part + 1 : part);
        return (slash || Append("\\")) && Append(part);
    }
    bool EndWithSlash() { return EndsWithSlash() || Append("\\"); }
    // A failed build leaves the empty text, never a cut path.
    bool Fail() {
        ok_ = false;
        if (cap_ > 0) out_[0] = 0;
        len_ = 0;
        return false;
    }
    bool ok() const { return ok_; }

private:
    PathBuffer(char* out, int capacity, size_t len) : out_(out), cap_(capacity), len_(len) {
        if (len_ >= static_cast<size_t>(cap_)) Fail();
    }
    char* out_;
    int cap_;
    size_t len_ = 0;
    bool ok_ = true;
};

}  // namespace text_detail
