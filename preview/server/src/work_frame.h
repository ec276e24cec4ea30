// The hidden window of the worker thread: it owns the request queue, the target window (the
// host's window that receives the images) and the sample folder, all guarded by one lock;
// it hosts up to four of the host's document controls, one per sample type, and renders one
// queued request per WM_PROCESS_QUEUE. The queue calls come from the main thread; everything
// else runs on the worker thread.
#pragma once

#include <string>

#include "classlib/classlib.h"
#include "host_control.h"
#include "request_queue.h"
#include "runtime/counted_text.h"

#include "preview/settings_file.h"

inline constexpr UINT WM_PROCESS_QUEUE = WM_USER + 100;
// Asks the work window's own thread to start (or restart) the watch timer.
inline constexpr UINT WM_START_TARGET_WATCH = WM_USER + 101;
inline constexpr UINT_PTR IDT_TARGET_WATCH = 100;
inline constexpr UINT kTargetWatchPeriod = 5000;
inline constexpr int kSampleTypes = 4;
inline constexpr UINT kHostControlBaseId = 101;

class CWorkFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CWorkFrame)
public:
    CWorkFrame();
    ~CWorkFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    // --- the main thread's calls (each takes the lock for itself) ---
    void EnqueueBack(int32_t set, int32_t type);
    void EnqueueRange(const RequestRange& list);
    void EnqueueFront(int32_t set, int32_t type);
    void MoveToFront(int32_t set, int32_t type);
    void SetTarget(HWND hWnd);
    void ClearTargetAndQueue();
    void StoreFolderPath(const std::string& folder);

    // --- the worker thread ---
    void SendStyleImage(int32_t set, int32_t type);
    bool EnsureHostControl(int32_t type);
    void CheckTargetWindow();
    void DropPendingQueueMessages();
    void DestroyHostControls();
    void ReleaseTypeObjects(int32_t type, bool withStorages);
    // The sample document of a type's control (sample_document.cpp).
    bool BuildSampleDocument(int32_t type);
    void FetchCurrentUserName(EngineObjectInterface* document);
    // The auto-style pass of one set (auto_style.cpp).
    void RenderStyleSet(EngineObjectInterface* document, int32_t set, int32_t type);
    void ApplyParagraphStyles(int32_t set, EngineObjectInterface* document, int32_t type);

    // What tests and the end-session relay read.
    HWND GetTarget();
    std::string GetFolder();
    INT_PTR QueueSize();

    // The document control and the host objects of each sample type.
    struct TypeSlot {
        CHostDocControl control;
        IDispatch* viewDispatch = nullptr;      // the control's property 1
        IDispatch* documentDispatch = nullptr;  // the control's property 2
        EngineObjectInterface* view = nullptr;
        EngineObjectInterface* document = nullptr;
    };
    TypeSlot m_types[kSampleTypes];
    preview::EnvStorageFile* m_pEnvFile = nullptr;
    preview::AutoStyleStorage* m_pAutoStyles = nullptr;

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnWorkFrameDestroy();
    LRESULT OnProcessQueue(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartTargetWatch(WPARAM wParam, LPARAM lParam);
    void OnTimerWatch(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    // One request: SendStyleImage with every error of the host or the framework caught, so
    // that the queue goes on with the next request (no reply for this one).
    void RenderRequest(int32_t set, int32_t type);
    // BuildSampleDocument for a new control; an error raised on the way fails the build.
    void BuildSampleDocumentGuarded(int32_t type);
    void ReleaseUserName();
    // The target window is set and still a window (read under the lock).
    bool TargetLives();
    void PostProcessQueue();

    CCriticalSection m_lock;
    std::string m_folder;  // system code page
    RequestQueue m_queue;
    HWND m_hTarget = nullptr;
    UINT_PTR m_nWatchTimer = 0;
    TextHolder m_userName;
};

// Posts WM_CLOSE to the application's main window when it exists (any thread).
void CloseMainWindow();
// The worker thread's work window, or null.
CWorkFrame* GetWorkFrame();
