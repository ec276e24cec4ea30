// The small object through which a compilation hands out the names of its root.
#include <cstring>
#include <new>

#include "macro/code_emitter.h"
#include "runtime/heap.h"

// {BA3BE550-2D89-11D1-A003-00A0245EFD1C}
const IID IID_NameListObject = {0xBA3BE550, 0x2D89, 0x11D1, {0xA0, 0x03, 0x00, 0xA0, 0x24, 0x5E, 0xFD, 0x1C}};

namespace {

// Lives in a runtime heap block and owns its buffer. The pointer from GetBuffer is only lent: it
// ends with the last Release or the next setBuffer.
class NameList final : public NameListObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_NameListObject) || IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) {
            FreeRuntimeBlock(buffer_);
            // The object was constructed in place inside a runtime block, so it is destroyed by
            // hand and its block goes back to the same heap; delete would not match.
            this->~NameList();
            FreeRuntimeBlock(this);
        }
        return left;
    }
    void* STDMETHODCALLTYPE GetBuffer() override { return buffer_; }

    void setBuffer(void* buffer) {
        FreeRuntimeBlock(buffer_);
        buffer_ = buffer;
    }

private:
    ULONG count_ = 1;
    void* buffer_ = nullptr;
};

// Four bytes of count plus two per unit, rounded up to a multiple of 4: three units take 10 bytes
// and reserve 12.
uint32_t TextBytes(const CountedText* text) { return (4 + 2 * text->count + 3) & ~3u; }

}  // namespace

NameListObject* NewNameListObject() { return new (AllocRuntimeBlock(sizeof(NameList))) NameList(); }

void BuildNameList(NameListObject* object, const NameListLink* names) {
    uint32_t count = 0;
    uint32_t bytes = 4;
    for (const NameListLink* n = names; n; n = n->next) {
        ++count;
        bytes += 4 + TextBytes(n->text);
    }
    auto* buffer = static_cast<uint8_t*>(AllocRuntimeBlock(bytes));
    std::memset(buffer, 0, bytes);
    *reinterpret_cast<uint32_t*>(buffer) = count;
    auto* references = reinterpret_cast<CountedText**>(buffer + 4);
    uint8_t* text = buffer + 4 + 4 * count;
    // Texts are laid down in list order, but the references are filled from the end: a list of C,
    // B, A yields references to A, B, C.
    uint32_t index = count;
    for (const NameListLink* n = names; n; n = n->next) {
        std::memcpy(text, n->text, 4 + 2 * n->text->count);
        references[--index] = reinterpret_cast<CountedText*>(text);
        text += TextBytes(n->text);
    }
    static_cast<NameList*>(object)->setBuffer(buffer);
}
