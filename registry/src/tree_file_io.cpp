/*
 * Moves registry-tree records between memory and a file handle, with a buffer on each side. The
 * writer gathers tokens and length-prefixed strings and passes them on in chunks; a failed write
 * is remembered, so callers can leave the check to a last Flush, which they need anyway to get the
 * tail out. The reader reads ahead, so the handle stands past the consumed bytes until Finish
 * moves it back.
 */
#include "tree_file_io.h"

#include <algorithm>
#include <cstring>

#include "registry/tree_file.h"

namespace regdetail {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

void TreeWriter::Append(const void* bytes, size_t length) {
    buffer_.append(static_cast<const char*>(bytes), length);
    if (buffer_.size() >= kChunk) Flush();
}

void TreeWriter::AppendCounted(const std::string& bytes) {
    DWORD length = static_cast<DWORD>(bytes.size());
    Append(&length, sizeof length);
    Append(bytes.data(), bytes.size());
}

void TreeWriter::WriteTreeKeyName(const std::string& name) {
    WriteTreeToken(kTreeKeyName);
    AppendCounted(name);
}

void TreeWriter::WriteTreeValue(DWORD type, const std::string& name, const std::string& data) {
    WriteTreeToken(kTreeValue);
    WriteTreeToken(type);
    AppendCounted(name);
    AppendCounted(data);
}

bool TreeWriter::Flush() {
    size_t done = 0;
    while (!failed_ && done < buffer_.size()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so large buffers go out in pieces of at most 1 GiB; a short
        // write just advances done.
        DWORD length = static_cast<DWORD>(std::min(buffer_.size() - done, size_t{1} << 30));
        // Success with zero bytes written must count as failure, or the loop would never end.
        if (!WriteFile(file_, buffer_.data() + done, length, &written, nullptr) || written == 0)
            failed_ = true;
        done += written;
    }
    // Emptied after a failure too, so later appends do not pile up data that can no longer be
    // written.
    buffer_.clear();
    return !failed_;
}

// Counts from the current position: a 100-byte file opened at offset 40 leaves 60. For a pipe,
// left_ keeps UINT64_MAX, meaning unknown.
TreeReader::TreeReader(HANDLE file) : file_(file), buffer_(kChunk) {
    LARGE_INTEGER size, position, zero{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
        SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        left_ = size.QuadPart > position.QuadPart ? uint64_t(size.QuadPart - position.QuadPart) : 0;
}

// Overwrites the buffer from its start, so call it only once pos_ has reached end_.
bool TreeReader::Refill() {
    DWORD got = 0;
    if (!ReadFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr) ||
        got == 0)
        return false;
    pos_ = 0;
    end_ = got;
    return true;
}

bool TreeReader::ReadExact(void* out, size_t length) {
    if (left_ != UINT64_MAX) {
        if (length > left_) return false;
        left_ -= length;
    }
    char* target = static_cast<char*>(out);
    while (length) {
        if (pos_ == end_ && !Refill()) return false;
        size_t take = std::min(length, end_ - pos_);
        memcpy(target, buffer_.data() + pos_, take);
        pos_ += take;
        target += take;
        length -= take;
    }
    return true;
}

bool TreeReader::ReadTreeToken(DWORD* token) { return ReadExact(token, sizeof *token); }

bool TreeReader::ReadCounted(std::string& bytes) {
    DWORD length = 0;
    if (!ReadTreeToken(&length)) return false;
    // Refused before any allocation when the file cannot hold it; where the size is unknown
    // the bytes are taken as they arrive, so memory never runs ahead of the data.
    if (left_ != UINT64_MAX) {
        if (length > left_) return false;
        bytes.resize(length);
        return ReadExact(bytes.data(), length);
    }
    bytes.clear();
    char chunk[4096];
    while (length) {
        DWORD take = std::min<DWORD>(length, sizeof chunk);
        if (!ReadExact(chunk, take)) return false;
        bytes.append(chunk, take);
        length -= take;
    }
    return true;
}

void TreeReader::Finish() {
    if (pos_ == end_) return;
    LARGE_INTEGER back;
    // With 65536 bytes buffered and 100 consumed, this moves back 65436.
    back.QuadPart = -static_cast<LONGLONG>(end_ - pos_);
    SetFilePointerEx(file_, back, nullptr, FILE_CURRENT);
    pos_ = end_ = 0;
}

}  // namespace regdetail
