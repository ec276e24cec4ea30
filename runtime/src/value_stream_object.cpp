// Object records of the value stream: an object is persisted through IPersistMemory, else
// IPersistStream, else IPersistStreamInit, as its class identifier, a size and the bytes it
// wrote; reading creates the object again with CoCreateInstance and lets it load those bytes.
#include <cstring>

#include <objidl.h>
#include <ocidl.h>

#include "classlib/exceptions.h"
#include "handles/owners.h"
#include "runtime/com_values.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "stream_adapters.h"

namespace {

// Only failure codes throw; a success code such as S_FALSE passes and its value is dropped.
void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) AfxThrowOleException(hr);
}

// A stream over a fixed block of memory: the object's bytes land exactly in the block; it
// never grows. Closed when the save or load is over, so that an object that keeps a
// reference cannot reach the block afterwards.
class MemoryFileStream final : public IStream {
public:
    // The count starts at 1 for the creator, and the private destructor means that only Release
    // can end the stream.
    MemoryFileStream(uint8_t* base, uint32_t size) : base_(base), size_(size) {}
    // With a null base and zero sizes, a later Read gives 0 bytes and a later Write is refused,
    // while the stream object itself lives until its last reference goes.
    void Close() { base_ = nullptr; size_ = 0; position_ = 0; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* done) override {
        // A read past the end is cut short and answers S_FALSE: with size 10 and position 8,
        // asking for 4 bytes copies 2 and leaves the position at 10.
        const uint32_t available = position_ < size_ ? size_ - position_ : 0;
        const ULONG count = n < available ? n : available;
        if (count) std::memcpy(buffer, base_ + position_, count);
        position_ += count;
        if (done) *done = count;
        return count == n ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG n, ULONG* done) override {
        if (done) *done = 0;
        // Writes are all or nothing. Read, Write and Seek keep position_ at or below size_, so the
        // subtraction cannot wrap; a new way to move the position must keep to that.
        if (!base_ || n > size_ - position_) return STG_E_MEDIUMFULL;
        std::memcpy(base_ + position_, buffer, n);
        position_ += n;
        if (done) *done = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override {
        // The sum is made in 64 bits so that a backward move can go below zero and be refused.
        // With size 20, a move of -4 from the end lands on 16; landing on 20 itself is allowed.
        int64_t from = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? position_ : size_;
        if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
        const int64_t to = from + move.QuadPart;
        if (to < 0 || to > size_) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint32_t>(to);
        if (result) result->QuadPart = position_;
        return S_OK;
    }
    // A smaller size is accepted but changes nothing: Stat and Seek go on using the full block.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        return size.QuadPart <= size_ ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    // The zeroed structure leaves the name null, whichever flag is passed, so the caller has no
    // string to free.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~MemoryFileStream() = default;
    LONG refs_ = 1;
    uint8_t* base_;
    uint32_t size_;
    uint32_t position_ = 0;
};

// The stream over a block for the length of one save or load.
class ScopedMemoryStream {
public:
    ScopedMemoryStream(uint8_t* base, uint32_t size) : stream_(new MemoryFileStream(base, size)) {}
    ~ScopedMemoryStream() {
        // Close must come first, because Release may delete the stream.
        stream_->Close();
        stream_->Release();
    }
    // A copy would release the same single reference twice.
    ScopedMemoryStream(const ScopedMemoryStream&) = delete;
    ScopedMemoryStream& operator=(const ScopedMemoryStream&) = delete;
    IStream* get() const { return stream_; }

private:
    MemoryFileStream* stream_;
};

// The object's persistence interface, in the order of preference.
struct Persistence {
    ComPtr<IPersistMemory> memory;
    ComPtr<IPersistStream> stream;
    ComPtr<IPersistStreamInit> streamInit;

    // Each interface is tried only if the one before failed, so exactly one pointer is set when
    // the constructor returns. The callers rely on this: when memory and stream are both empty
    // they use streamInit without a test.
    explicit Persistence(IUnknown* object) {
        HRESULT hr = object->QueryInterface(IID_IPersistMemory, memory.putVoid());
        if (FAILED(hr)) hr = object->QueryInterface(IID_IPersistStream, stream.putVoid());
        if (FAILED(hr)) hr = object->QueryInterface(IID_IPersistStreamInit, streamInit.putVoid());
        ThrowIfFailed(hr);
    }
};

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void WritePersistedObject(ValueStream* s, IUnknown* object) {
    // Room for the 16-byte class identifier and the 4-byte size, filled in once the size is known.
    // It is null in the sizing pass.
    uint8_t* head = StreamReserve(s, 20);
    if (!object) AfxThrowOleException(E_POINTER);
    Persistence persist(object);
    HRESULT hr = S_OK;
    if (persist.memory) hr = persist.memory->InitNew();
    else if (persist.streamInit) hr = persist.streamInit->InitNew();
    // IPersistStream has no InitNew, so hr stays S_OK for it. An object already in use may answer
    // that it is initialized, which is no error here, the more so as the sizing pass and the
    // writing pass each make this call.
    if (FAILED(hr) && hr != CO_E_ALREADYINITIALIZED) AfxThrowOleException(hr);

    // This is the maximum the object asks for, not what it ends up writing; the record always
    // takes the whole of it.
    uint32_t size = 0;
    if (persist.memory) {
        ULONG n = 0;
        ThrowIfFailed(persist.memory->GetSizeMax(&n));
        size = n;
    } else {
        ULARGE_INTEGER n{};
        ThrowIfFailed(persist.stream ? persist.stream->GetSizeMax(&n) : persist.streamInit->GetSizeMax(&n));
        // The record's size field has 32 bits.
        if (n.HighPart) AfxThrowMemoryException();
        size = n.LowPart;
    }
    // Reserved in both passes so that they count alike: a maximum of 100 bytes moves the position
    // by 120 with the head.
    uint8_t* body = StreamReserve(s, size);
    if (!head) return;  // sizing pass

    CLSID clsid{};
    if (persist.memory) hr = persist.memory->GetClassID(&clsid);
    else if (persist.stream) hr = persist.stream->GetClassID(&clsid);
    else hr = persist.streamInit->GetClassID(&clsid);
    ThrowIfFailed(hr);
    std::memcpy(head, &clsid, 16);
    Put32(head + 16, size);
    // What the object leaves unwritten must not carry whatever the heap held before.
    if (size) std::memset(body, 0, size);
    if (persist.memory) {
        // FALSE leaves the object's dirty state alone, since this is a copy of its state and not a
        // save to its own storage.
        ThrowIfFailed(persist.memory->Save(body, FALSE, size));
    } else {
        ScopedMemoryStream memory(body, size);
        ThrowIfFailed(persist.stream ? persist.stream->Save(memory.get(), FALSE)
                                     : persist.streamInit->Save(memory.get(), FALSE));
    }
}

// The caller has already consumed the 4-byte tag, so the stream stands at the class identifier.
// The reader table sends only object, named object and IUnknown tags here.
void ReadPersistedObjectValue(ValueStream* s, ValueCell* cell, uint32_t tag) {
    const uint8_t* head = StreamRead(s, 20);
    CLSID clsid;
    std::memcpy(&clsid, head, 16);
    uint32_t size;
    std::memcpy(&size, head + 16, 4);

    ComPtr<IUnknown> object;
    ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                   object.putVoid()));
    {
        // The inner scope drops the persistence interface before the object is handed to the cell.
        // Both branches move the position by the recorded size, however little the object loads,
        // so the next record is found.
        Persistence persist(object.get());
        if (persist.memory) {
            const uint8_t* bytes = StreamRead(s, size);
            ThrowIfFailed(persist.memory->Load(const_cast<uint8_t*>(bytes), size));
        } else {
            uint8_t* bytes = StreamReserve(s, size);
            ScopedMemoryStream memory(bytes, size);
            ThrowIfFailed(persist.stream ? persist.stream->Load(memory.get()) : persist.streamInit->Load(memory.get()));
        }
    }

    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    if (tag == kTypeIUnknown) {
        // The cell takes over the reference and must release it, hence the owned flag.
        cell->v.unknown = object.release();
        cell->tag = uint32_t(kTagIUnknown) | kFlagOwned;
        return;
    }
    EngineObjectInterface* engine = QueryEngineObjectOrWrapUnknown(object.get());
    if (!engine) {
        // Without an engine object the cell refers to the shared Nothing object, marked static
        // because the cell holds no reference of its own.
        cell->v.object = NothingObject();
        cell->tag = uint32_t(tag == kTypeObject ? kTagObject : kTagNamedObject) | kFlagStatic;
        return;
    }
    // An object record and a named object record put different questions to the engine object;
    // IUnknown has already returned above.
    const bool usable = tag == kTypeObject ? engine->KeepAsObject() != 0 : engine->IsNamedObject() != 0;
    if (!usable) {
        // The engine pointer is a plain one, so its reference must be given back before the error
        // leaves the function.
        engine->Release();
        RaiseError(tag == kTypeObject ? kErrNotObjectExpression : kErrNotNamedObject);
    }
    cell->v.object = engine;
    cell->tag = uint32_t(tag == kTypeObject ? kTagObject : kTagNamedObject) | kFlagOwned;
}
