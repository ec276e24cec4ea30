/*
 * Runs the render queue between two threads. The main thread puts requests in under the lock and
 * posts WM_PROCESS_QUEUE; the worker takes one request per message, renders it unlocked and posts
 * the next message itself. An empty queue ends that chain and frees the host controls, which are
 * built again on demand. A timer checks the target window, and once it is gone the main window is
 * asked to close.
 */
#include "work_frame.h"

#include "preview/host_call.h"


BEGIN_MESSAGE_MAP(CWorkFrame, CFrameWnd)
    ON_WM_CREATE()
    {WM_DESTROY, 0, 0, 0, HandlerSig::paint, CLASSLIB_HANDLER(void(), &CWorkFrame::OnWorkFrameDestroy)},
    ON_MESSAGE(WM_PROCESS_QUEUE, &CWorkFrame::OnProcessQueue)
    ON_MESSAGE(WM_START_TARGET_WATCH, &CWorkFrame::OnStartTargetWatch)
    {WM_TIMER, 0, 0, 0, HandlerSig::timer, CLASSLIB_HANDLER(void(UINT_PTR), &CWorkFrame::OnTimerWatch)},
END_MESSAGE_MAP()

CWorkFrame::CWorkFrame() { preview::InitTextHolder(&m_userName, nullptr); }

CWorkFrame::~CWorkFrame() { ReleaseUserName(); }

BOOL CWorkFrame::PreCreateWindow(CREATESTRUCTW& cs) { return CFrameWnd::PreCreateWindow(cs); }

int CWorkFrame::OnCreate(LPCREATESTRUCT lpcs) { return CFrameWnd::OnCreate(lpcs) == -1 ? -1 : 0; }

// --- the main thread ------------------------------------------------------------------------

bool CWorkFrame::TargetLives() { return m_hTarget && IsWindow(m_hTarget); }

// Posting does not wait for the worker, so this can be called with the lock held.
void CWorkFrame::PostProcessQueue() {
    if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_PROCESS_QUEUE, 0, 0);
}

// Without a live target the request is dropped. A duplicate or failed insertion still posts: an
// extra message just takes whatever is next.
void CWorkFrame::EnqueueBack(int32_t set, int32_t type) {
    CSingleLock lock(&m_lock, TRUE);
    if (!TargetLives()) return;
    try {
        m_queue.EnqueueBack(set, type);
    } catch (CException* e) {
        e->Delete();  // no room: the queue stays as it was
    }
    PostProcessQueue();
}

void CWorkFrame::EnqueueRange(const RequestRange& list) {
    CSingleLock lock(&m_lock, TRUE);
    if (!TargetLives()) return;
    if (!m_queue.EnqueueRange(list)) return;  // cannot be held: the queue stays as it was
    PostProcessQueue();
}

void CWorkFrame::EnqueueFront(int32_t set, int32_t type) {
    CSingleLock lock(&m_lock, TRUE);
    if (!TargetLives()) return;
    try {
        m_queue.EnqueueFront(set, type);
    } catch (CException* e) {
        e->Delete();
    }
    PostProcessQueue();
}

// Needs no catch, unlike the insertions: the queue puts the request into room it has just freed.
void CWorkFrame::MoveToFront(int32_t set, int32_t type) {
    CSingleLock lock(&m_lock, TRUE);
    if (!TargetLives()) return;
    m_queue.MoveToFront(set, type);
    PostProcessQueue();
}

// The timer must belong to the work window's thread, so that its ticks arrive in that
// thread's loop: the request is posted there (a send could wait on a worker that is busy
// rendering, and the worker takes this lock to store the timer's id).
void CWorkFrame::SetTarget(HWND hWnd) {
    CSingleLock lock(&m_lock, TRUE);
    m_hTarget = hWnd;
    if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_START_TARGET_WATCH, 0, 0);
}

// With the target null, later requests are ignored, and the next timer tick or queue message leads
// to CheckTargetWindow closing the application.
void CWorkFrame::ClearTargetAndQueue() {
    CSingleLock lock(&m_lock, TRUE);
    m_hTarget = nullptr;
    m_queue.RemoveAll();
}

void CWorkFrame::StoreFolderPath(const std::string& folder) {
    CSingleLock lock(&m_lock, TRUE);
    m_folder = folder;
}

HWND CWorkFrame::GetTarget() {
    CSingleLock lock(&m_lock, TRUE);
    return m_hTarget;
}

// Returns a copy, so the worker can use the path after the lock is released.
std::string CWorkFrame::GetFolder() {
    CSingleLock lock(&m_lock, TRUE);
    return m_folder;
}

INT_PTR CWorkFrame::QueueSize() {
    CSingleLock lock(&m_lock, TRUE);
    return m_queue.GetSize();
}

// --- the worker thread ----------------------------------------------------------------------

LRESULT CWorkFrame::OnStartTargetWatch(WPARAM, LPARAM) {
    // The same id on the same window replaces a running timer, so a new target restarts the 5000
    // ms period instead of adding a second timer.
    UINT_PTR id = SetTimer(m_hWnd, IDT_TARGET_WATCH, kTargetWatchPeriod, nullptr);
    CSingleLock lock(&m_lock, TRUE);
    m_nWatchTimer = id;
    return 0;
}

LRESULT CWorkFrame::OnProcessQueue(WPARAM, LPARAM) {
    bool taken = false;
    tagMakeSet request{-1, 0};
    bool live;
    {
        CSingleLock lock(&m_lock, TRUE);
        // Checked under the same lock that takes the request, so nothing is dequeued once the
        // target is gone.
        live = IsWindow(m_hWnd) && TargetLives();
        if (live && m_queue.GetSize() > 0) {
            request = m_queue.DequeueFront();
            taken = true;
        }
    }
    if (!live) {
        CheckTargetWindow();
        return 0;
    }
    if (!taken) {
        DestroyHostControls();
        return 0;
    }
    // Rendering runs without the lock, so the main thread can go on queueing. The window is tested
    // again afterwards, as it may have been destroyed meanwhile.
    if (IsWindow(m_hWnd)) RenderRequest(request.nSetNo, request.nSampleType);
    if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_PROCESS_QUEUE, 0, 0);
    return 0;
}

void CWorkFrame::OnTimerWatch(UINT_PTR nIDEvent) {
    UINT_PTR watch;
    {
        CSingleLock lock(&m_lock, TRUE);
        watch = m_nWatchTimer;
    }
    // 0 means that no watch timer is running; ticks of other timers are only passed on.
    if (watch != 0 && nIDEvent == watch) CheckTargetWindow();
    Default();
}

void CWorkFrame::CheckTargetWindow() {
    {
        CSingleLock lock(&m_lock, TRUE);
        // Looks again under the lock, because a new target may have been set since the caller's
        // check.
        if (TargetLives()) return;
    }
    if (IsWindow(m_hWnd)) {
        DropPendingQueueMessages();
        CSingleLock lock(&m_lock, TRUE);
        if (m_nWatchTimer) {
            KillTimer(m_hWnd, m_nWatchTimer);
            m_nWatchTimer = 0;
        }
    }
    CloseMainWindow();
}

void CWorkFrame::DropPendingQueueMessages() {
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, WM_PROCESS_QUEUE, WM_PROCESS_QUEUE, PM_REMOVE)) {
        // PeekMessage retrieves WM_QUIT whatever the filter says. Having been removed, it is
        // posted again with its exit code, and the loop stops so as not to take it a second time.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
    }
}

void CWorkFrame::OnWorkFrameDestroy() {
    {
        CSingleLock lock(&m_lock, TRUE);
        // The id is zeroed with the kill, so a timer already stopped by CheckTargetWindow is not
        // killed twice.
        if (m_nWatchTimer) {
            KillTimer(m_hWnd, m_nWatchTimer);
            m_nWatchTimer = 0;
        }
    }
    DropPendingQueueMessages();
    CFrameWnd::OnDestroy();
    DestroyHostControls();
}

void CWorkFrame::DestroyHostControls() {
    for (int type = 0; type < kSampleTypes; ++type) {
        // A control whose window went by other means still holds its objects and the
        // storages (with the temporary copy of the user's settings file).
        CHostDocControl& control = m_types[type].control;
        if (!control.HasWindow() && !control.HoldsControl()) continue;
        // The objects go before the control they were obtained from.
        ReleaseTypeObjects(type, true);
        control.DestroyWindow();
    }
}

// Creates the control on first use and builds its sample document once; later calls find the
// window and return at once.
bool CWorkFrame::EnsureHostControl(int32_t type) {
    CHostDocControl& control = m_types[type].control;
    if (control.HasWindow()) return true;
    if (!IsWindow(m_hWnd)) return false;
    if (control.HoldsControl()) {
        // Its window is gone: the control and its objects go, and a new one is built.
        ReleaseTypeObjects(type, false);
        control.DestroyWindow();
    }
    const RECT empty{0, 0, 0, 0};
    // The child is created with no size and without WS_VISIBLE. Its id follows the type: type 2
    // gets 103.
    if (!control.Create(L"", WS_CHILD, empty, this, kHostControlBaseId + static_cast<UINT>(type))) return false;
    BuildSampleDocumentGuarded(type);
    // Answers whether the window is there after the build, not how the build went.
    return control.HasWindow();
}
