// Makes the sample documents of the server's resources in the current folder: compound files
// in the document control's format (a stream that names the sample).
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "doccontrol/doc_control.h"

namespace {

struct Sample {
    const wchar_t* file;
    const wchar_t* name;
};

constexpr Sample kSamples[] = {
    {L"STYLEYV.KVD", L"横書き見本 STYLEYV"},
    {L"STYLEYH.KVD", L"横書き見本 STYLEYH"},
    {L"STYLETV.KVD", L"縦書き見本 STYLETV"},
    {L"STYLETH.KVD", L"縦書き見本 STYLETH"},
};

bool Make(const Sample& sample) {
    IStorage* root = nullptr;
    // STGM_CREATE replaces a file left by an earlier run. On failure there is no root storage to
    // release, so returning at once leaks nothing.
    if (FAILED(StgCreateDocfile(sample.file, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root))) return false;
    IStream* stream = nullptr;
    bool ok = SUCCEEDED(root->CreateStream(kSampleNameStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                           &stream));
    if (ok) {
        // The length leaves out the NUL, so a reader must take it from the stream's size: "横書き見本
        // STYLEYV" is 13 units, 26 bytes.
        const ULONG bytes = static_cast<ULONG>(wcslen(sample.name) * sizeof(wchar_t));
        ULONG written = 0;
        ok = SUCCEEDED(stream->Write(sample.name, bytes, &written)) && written == bytes;
        stream->Release();
    }
    // Skipped after an earlier failure, while the root below is released either way.
    ok = ok && SUCCEEDED(root->Commit(STGC_DEFAULT));
    root->Release();
    return ok;
}

}  // namespace

int main() {
    if (FAILED(CoInitialize(nullptr))) return 2;
    int failed = 0;
    // One failed sample does not stop the rest; any failure makes the exit code 1, against 2 when
    // COM does not start.
    for (const Sample& s : kSamples)
        if (!Make(s)) {
            std::fprintf(stderr, "cannot write %ls\n", s.file);
            ++failed;
        }
    CoUninitialize();
    return failed ? 1 : 0;
}
