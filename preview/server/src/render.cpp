// Rendering one request on the worker thread: the controls' host objects, the image reply,
// and the guard that keeps an error of the host from stalling the queue.
#include <new>

#include "doccontrol/doc_control.h"
#include "handles/owners.h"
#include "nvpre/nvpre.h"
#include "preview/host_call.h"
#include "preview/settings_file.h"
#include "work_frame.h"

namespace {

// A host error or a framework error ends the request: the pending error is reset so that the
// next request starts clean.
template <class F>
bool RunGuarded(F&& f) {
    try {
        f();
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    NvResetErrorState();
    return false;
}

void ReleaseDispatch(IDispatch** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

}  // namespace

void CWorkFrame::RenderRequest(int32_t set, int32_t type) {
    RunGuarded([&] { SendStyleImage(set, type); });
}

void CWorkFrame::BuildSampleDocumentGuarded(int32_t type) {
    if (!RunGuarded([&] { BuildSampleDocument(type); })) ReleaseTypeObjects(type, false);
}

void CWorkFrame::ReleaseUserName() { preview::ReleaseTextHolder(&m_userName); }

void CWorkFrame::ReleaseTypeObjects(int32_t type, bool withStorages) {
    TypeSlot& slot = m_types[type];
    preview::ReleaseHostObject(&slot.document);
    preview::ReleaseHostObject(&slot.view);
    ReleaseDispatch(&slot.documentDispatch);
    ReleaseDispatch(&slot.viewDispatch);
    if (!withStorages) return;
    if (m_pAutoStyles) {
        preview::ReleaseAutoStyleStorage(m_pAutoStyles);
        delete m_pAutoStyles;
        m_pAutoStyles = nullptr;
    }
    if (m_pEnvFile) {
        preview::ReleaseSettingsFile(m_pEnvFile);
        delete m_pEnvFile;
        m_pEnvFile = nullptr;
    }
}

void CWorkFrame::SendStyleImage(int32_t set, int32_t type) {
    HWND target = GetTarget();
    if (!target || !IsWindow(target)) return;
    EnsureHostControl(type);
    TypeSlot& slot = m_types[type];
    if (!slot.document || !slot.view) return;
    RenderStyleSet(slot.document, set, type);

    preview::HostObject property;
    {
        preview::HostValue value;
        preview::GetPropertyById(slot.view, 2, value.get());
        preview::ValueToObjectRef(value.get(), &property.p);
    }
    if (!property) return;
    ComPtr<IStyleImageSource> source;
    if (FAILED(property.get()->QueryInterface(IID_IStyleImageSource, source.putVoid())) || !source) return;
    ULONG size = 0;
    BYTE* image = source->GetImage(&size);
    if (image) {
        target = GetTarget();
        if (target && IsWindow(target)) {
            COPYDATASTRUCT reply{};
            reply.dwData = (static_cast<ULONG_PTR>(type) << 16) | (static_cast<uint32_t>(set) & 0xFFFF);
            reply.cbData = size;
            reply.lpData = image;
            SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&reply));
        }
        source->FreeImage(image);  // handed back whether or not the host took it
    }
}
