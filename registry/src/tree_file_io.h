// Buffered token and byte I/O of registry-tree files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace regdetail {

class TreeWriter {
public:
    explicit TreeWriter(HANDLE file) : file_(file) {}
    void WriteTreeToken(DWORD token) { Append(&token, sizeof token); }
    void WriteTreeKeyName(const std::string& name);
    void WriteTreeValue(DWORD type, const std::string& name, const std::string& data);
    // Hands the buffered bytes to the file; false when any write so far failed.
    bool Flush();

private:
    void Append(const void* bytes, size_t length);
    void AppendCounted(const std::string& bytes);

    HANDLE file_;
    std::string buffer_;
    bool failed_ = false;
};

class TreeReader {
public:
    explicit TreeReader(HANDLE file);
    // False when the file cannot give all 4 bytes.
    bool ReadTreeToken(DWORD* token);
    // A u32 length and that many bytes; false when the length is larger than what the file has
    // left or the bytes cannot all be read.
    bool ReadCounted(std::string& bytes);
    // Puts the file position back to just after the bytes consumed.
    void Finish();

private:
    bool ReadExact(void* out, size_t length);
    bool Refill();

    HANDLE file_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;
    uint64_t left_ = UINT64_MAX;  // bytes not yet consumed, when the file's size is known
};

}  // namespace regdetail
