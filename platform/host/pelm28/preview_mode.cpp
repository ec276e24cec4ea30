// The stand-in host's preview mode: "PELM28.EXE /preview <output folder> <sample folder>
// <requests>" asks the preview server for auto-style previews as the host does. It owns a
// window, creates "vesksrv.Document", names the window and the sample folder and queues the
// requests, each "set:type" (one image) or "first-last:type" (a range); every image that
// arrives is saved as "<dwData>.bmp" (eight hex digits) with its description beside it as
// "<dwData>.txt". It ends when the images stopped coming for five seconds, releasing the
// server.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "pelm28/messages.h"

namespace {

constexpr CLSID kServerClsid = {0x4A9BBB92, 0xDBC1, 0x11E6, {0xBD, 0x8E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};

std::wstring g_output;
int g_images = 0;
UINT g_endSession = 0;

void WriteBytes(const std::wstring& path, const void* data, DWORD size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, data, size, &written, nullptr);
    CloseHandle(f);
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const unsigned char*>(data->lpData);
        DWORD image = data->cbData;
        if (data->cbData >= 6 && bytes[0] == 'B' && bytes[1] == 'M') {
            DWORD size = 0;
            std::memcpy(&size, bytes + 2, 4);
            if (size <= data->cbData) image = size;
        }
        wchar_t name[16];
        std::swprintf(name, 16, L"%08lX", static_cast<unsigned long>(data->dwData));
        WriteBytes(g_output + L"\\" + name + L".bmp", bytes, image);
        WriteBytes(g_output + L"\\" + name + L".txt", bytes + image, data->cbData - image);
        ++g_images;
        return TRUE;
    }
    if (message != 0 && message == g_endSession) {
        WriteBytes(g_output + L"\\endsession.txt", "end session\n", 12);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HRESULT Invoke(IDispatch* d, DISPID id, std::vector<VARIANT> args) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

VARIANT Long(long v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

}  // namespace

int RunPreviewMode(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    g_output = argv[2];
    CreateDirectoryW(g_output.c_str(), nullptr);
    g_endSession = RegisterWindowMessageW(kEndSessionMessageName);
    if (FAILED(CoInitialize(nullptr))) return 3;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PelmarkPreviewHost";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(wc.lpszClassName, L"Pelmark", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              wc.hInstance, nullptr);
    IDispatch* server = nullptr;
    if (!hwnd || FAILED(CoCreateInstance(kServerClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                         reinterpret_cast<void**>(&server)))) {
        CoUninitialize();
        return 4;
    }
    BSTR folder = SysAllocString(argv[3]);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &folder;
    Invoke(server, 4, {byRef});
    SysFreeString(folder);
    Invoke(server, 5, {Long(static_cast<long>(reinterpret_cast<LONG_PTR>(hwnd)))});
    for (int i = 4; i < argc; ++i) {
        long first = 0, last = 0, type = 0;
        if (std::swscanf(argv[i], L"%ld-%ld:%ld", &first, &last, &type) == 3)
            Invoke(server, 1, {Long(first), Long(last), Long(type)});
        else if (std::swscanf(argv[i], L"%ld:%ld", &first, &type) == 2)
            Invoke(server, 2, {Long(first), Long(type)});
    }
    // Pump until the images stop coming.
    int seen = -1;
    DWORD quietSince = GetTickCount();
    while (GetTickCount() - quietSince < 5000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (g_images != seen) {
            seen = g_images;
            quietSince = GetTickCount();
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    server->Release();
    DestroyWindow(hwnd);
    CoUninitialize();
    return g_images > 0 ? 0 : 1;
}
