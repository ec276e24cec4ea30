// Object records of the value stream with small COM objects of the test's own, persisted
// through IPersistStream or IPersistMemory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <objbase.h>
#include <ocidl.h>

#include "runtime/error.h"
#include "runtime/value_stream.h"

namespace {

// {6C0D1E6A-57A4-4B5E-9B43-0E5A3C6B7A01} and {...02}
const CLSID kStreamObjectClsid = {0x6c0d1e6a, 0x57a4, 0x4b5e, {0x9b, 0x43, 0x0e, 0x5a, 0x3c, 0x6b, 0x7a, 0x01}};
const CLSID kMemoryObjectClsid = {0x6c0d1e6a, 0x57a4, 0x4b5e, {0x9b, 0x43, 0x0e, 0x5a, 0x3c, 0x6b, 0x7a, 0x02}};
constexpr uint32_t kReservedSize = 16;  // what GetSizeMax answers; the objects write less

// An object whose state is a short byte string; it persists through a stream or through a
// memory block, by its class.
class PersistedThing final : public IPersistStream, public IPersistMemory {
public:
    // The flag picks the one persistence interface the object admits to, along with its class id.
    explicit PersistedThing(bool memory) : memory_(memory) {}
    std::string data;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IUnknown is answered through the IPersistStream base for both kinds, since an object
        // must give one identity pointer. Each kind hides the other's interface, so the serializer
        // has to find the one that is there.
        if (iid == IID_IUnknown || (!memory_ && (iid == IID_IPersistStream || iid == IID_IPersist))) {
            *out = static_cast<IPersistStream*>(this);
        } else if (memory_ && iid == IID_IPersistMemory) {
            *out = static_cast<IPersistMemory*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because `refs_` is gone once the object has deleted itself.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
        *out = memory_ ? kMemoryObjectClsid : kStreamObjectClsid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    // IPersistStream
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
        // Zeroed so that the length byte is defined even when the read delivers nothing; the check
        // on `n` then refuses. A length of 16 or more is refused before the second read, which
        // therefore stays inside the buffer.
        char buffer[kReservedSize] = {};
        ULONG n = 0;
        stream->Read(buffer, 1, &n);
        const unsigned length = static_cast<unsigned char>(buffer[0]);
        if (n != 1 || length >= kReservedSize) return E_FAIL;
        stream->Read(buffer, length, &n);
        data.assign(buffer, n);
        // A short read still leaves the partial bytes in `data`, but the result reports failure.
        return n == length ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
        // One length byte, then the bytes without a terminator: "hello" becomes 5 and five
        // letters, 6 of the 16 bytes reserved.
        const unsigned char length = static_cast<unsigned char>(data.size());
        HRESULT hr = stream->Write(&length, 1, nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(data.data(), length, nullptr);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = kReservedSize;
        return S_OK;
    }
    // IPersistMemory
    HRESULT STDMETHODCALLTYPE Load(void* memory, ULONG size) override {
        const auto* p = static_cast<const unsigned char*>(memory);
        // The size is tested first so that `p[0]` is read only from a block that has a byte. The
        // length byte itself counts too: "hi" needs 2 + 1 = 3 bytes.
        if (size < 1 || p[0] + 1u > size) return E_FAIL;
        data.assign(reinterpret_cast<const char*>(p + 1), p[0]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(void* memory, BOOL, ULONG size) override {
        if (data.size() + 1 > size) return E_FAIL;
        auto* p = static_cast<unsigned char*>(memory);
        p[0] = static_cast<unsigned char>(data.size());
        std::memcpy(p + 1, data.data(), data.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULONG* size) override {
        *size = kReservedSize;
        return S_OK;
    }
    // Succeeds once: the comma expression sets the flag and yields S_OK, and a second call gets
    // CO_E_ALREADYINITIALIZED.
    HRESULT STDMETHODCALLTYPE InitNew() override { return initialised_ ? CO_E_ALREADYINITIALIZED : (initialised_ = true, S_OK); }

private:
    bool memory_;
    bool initialised_ = false;
    // The creator holds the first reference. SetThing passes it to the cell, while the factory
    // drops it after QueryInterface has taken one for the caller.
    ULONG refs_ = 1;
};

// Class factory for one kind of PersistedThing. It lives as a member of ComClasses, so its
// reference counts are constants, QueryInterface adds no reference and Release never deletes.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool memory) : memory_(memory) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* thing = new PersistedThing(memory_);
        const HRESULT hr = thing->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful QueryInterface the caller's reference
        // remains; after a failed one this destroys the object.
        thing->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    bool memory_;
};

// COM on this thread with both classes registered for the test's length.
class ComClasses {
public:
    ComClasses() {
        // COM must be up on this thread before a class can be registered. The matching
        // CoUninitialize comes last in the destructor, after both classes are revoked and while
        // the factories, being members, still exist.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoRegisterClassObject(kStreamObjectClsid, &stream_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies_[0]);
        CoRegisterClassObject(kMemoryObjectClsid, &memory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies_[1]);
    }
    ~ComClasses() {
        CoRevokeClassObject(cookies_[0]);
        CoRevokeClassObject(cookies_[1]);
        CoUninitialize();
    }

private:
    Factory stream_{false}, memory_{true};
    DWORD cookies_[2] = {};
};

void SetThing(ValueCell* cell, bool memory, const char* data) {
    auto* thing = new PersistedThing(memory);
    thing->data = data;
    // The owned flag hands the creating reference over to the cell, so there is no AddRef here and
    // the caller must not release the object.
    cell->tag = uint32_t(kTagIUnknown) | kFlagOwned;
    // The cast names one base because IUnknown is reachable through both interfaces and a direct
    // conversion would be ambiguous.
    cell->v.unknown = static_cast<IPersistStream*>(thing);
}

// Builds the whole stream for one object: 12 bytes of tag, version 1, type 23, the class id, the
// reserved size and the reserved bytes, 12 + 4 + 4 + 16 + 4 + 16 = 56. The size field holds the
// reservation, not what the object really wrote.
std::vector<uint8_t> Expected(const CLSID& clsid, const char* data) {
    std::vector<uint8_t> b = {'T', 'v', 'm', 'D', 'a', 't', 'a', 'S', 'a', 'v', 'e', 0, 1, 0, 0, 0, 23, 0, 0, 0};
    const auto* id = reinterpret_cast<const uint8_t*>(&clsid);
    b.insert(b.end(), id, id + 16);
    b.insert(b.end(), {kReservedSize, 0, 0, 0});
    std::vector<uint8_t> body(kReservedSize, 0);  // what the object leaves unwritten is zero
    body[0] = static_cast<uint8_t>(std::strlen(data));
    std::memcpy(body.data() + 1, data, std::strlen(data));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Outcome {
    SCODE sc = 0;
    bool memory = false;
};
// Runs `f` and turns the two exceptions expected here into values. An `sc` of 0 with `memory`
// false means that nothing was thrown; other exceptions pass through to the test framework.
template <typename F>
Outcome Attempt(F f) {
    Outcome o;
    try {
        f();
    } catch (COleException* e) {
        o.sc = e->m_sc;
        e->Delete();
    } catch (CMemoryException* e) {
        o.memory = true;
        e->Delete();
    }
    return o;
}

TEST(ValueStreamObject, PersistsThroughTheObjectsInterfaceAndCreatesItAgain) {
    ComClasses com;
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "IPersistMemory" : "IPersistStream");
        ScopedValue value;
        SetThing(value.get(), memory, "hello");
        // A null buffer makes this a measuring pass; the same call with a buffer of that size then
        // does the writing.
        const uint32_t size = SerializeValue(nullptr, value.get(), 0);
        const auto expected = Expected(memory ? kMemoryObjectClsid : kStreamObjectClsid, "hello");
        ASSERT_EQ(size, expected.size());
        std::vector<uint8_t> blob(size, 0xCD);  // heap garbage must not reach the stream
        ASSERT_EQ(SerializeValue(blob.data(), value.get(), size), size);
        EXPECT_EQ(blob, expected);
        // One byte short of what the object reserves, with a guard behind it that nothing
        // may touch.
        std::vector<uint8_t> small(size + 8, 0xCD);
        EXPECT_TRUE(Attempt([&] { SerializeValue(small.data(), value.get(), size - 1); }).memory);
        // The writer was told 55 bytes, so index 55 and the eight bytes behind it must still hold
        // the fill value.
        for (uint32_t i = size - 1; i < small.size(); ++i) EXPECT_EQ(small[i], 0xCD) << i;

        ScopedValue back;
        ASSERT_EQ(DeserializeValue(back.get(), blob.data(), size), size);
        ASSERT_EQ(back.cell.tag, uint32_t(kTagIUnknown) | kFlagOwned);
        IPersist* persist = nullptr;
        // The cell holds a plain IUnknown, so the test asks for the interface that this kind
        // answers to.
        ASSERT_EQ(back.cell.v.unknown->QueryInterface(memory ? IID_IPersistMemory : IID_IPersistStream,
                                                      reinterpret_cast<void**>(&persist)),
                  S_OK);
        // The way back to PersistedThing goes through the very interface QueryInterface returned.
        // The two bases lie at different offsets, and casting through the other one would give a
        // wrong address.
        EXPECT_EQ(memory ? static_cast<PersistedThing*>(static_cast<IPersistMemory*>(persist))->data
                         : static_cast<PersistedThing*>(static_cast<IPersistStream*>(persist))->data,
                  "hello");
        persist->Release();
    }
}

TEST(ValueStreamObject, ObjectBytesPastTheEnd) {
    ComClasses com;
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "IPersistMemory" : "IPersistStream");
        auto blob = Expected(memory ? kMemoryObjectClsid : kStreamObjectClsid, "hi");
        // The size field still promises 16 bytes, but only 15 follow.
        blob.resize(blob.size() - 1);
        ScopedValue back;
        const Outcome o = Attempt([&] { DeserializeValue(back.get(), blob.data(), static_cast<uint32_t>(blob.size())); });
        // The stream interfaces take their bytes with the reservation bound.
        if (memory) EXPECT_EQ(o.sc, kStreamFormatError);
        else EXPECT_TRUE(o.memory);
    }
}

TEST(ValueStreamObject, WithoutComTheRecordFailsCleanly) {
    const auto blob = Expected(kStreamObjectClsid, "hi");
    Outcome o;
    // This test initialises no COM, and the new thread starts without an apartment of its own. The
    // value lives and dies on that thread, and `o` is read only after the join.
    std::thread([&] {
        ScopedValue back;
        o = Attempt([&] { DeserializeValue(back.get(), blob.data(), static_cast<uint32_t>(blob.size())); });
    }).join();
    EXPECT_EQ(o.sc, CO_E_NOTINITIALIZED);
}

TEST(ValueStreamObject, AnObjectWithoutPersistenceRefuses) {
    ComClasses com;
    ScopedValue value;
    // Marked static because `bare` is a static object that the cell does not own; its reference
    // counts are constants.
    value.cell.tag = uint32_t(kTagIUnknown) | kFlagStatic;
    static struct Bare : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
    } bare;
    value.cell.v.unknown = &bare;
    // The measuring pass already needs the object's interface, so the refusal comes without a
    // buffer, with the status QueryInterface gave.
    EXPECT_EQ(Attempt([&] { SerializeValue(nullptr, value.get(), 0); }).sc, E_NOINTERFACE);
    value.cell.tag = kTagNil;
}

}  // namespace
