// The preview server's speed, each against a peer in the same run:
//  (a) the server's replies against a bare out-of-process Invoke of the same server (Wine's
//      ole32): each reply of a long range under one round trip, a warm request's
//      call-to-reply time under three;
//  (b) queueing a range of n new requests onto n queued ones against the scan per element
//      (a lookup of each element along the queue), for n = 10^3, 10^4, 10^5, queues equal.
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "host_player.h"
#include "request_queue.h"

using namespace hostplay;

namespace {

void Ratio(const char* what, const char* peer, double peerTime, double ourTime, const char* note = nullptr) {
    PrintBenchRatio(what, peer, peerTime * 1e3, ourTime * 1e3, "ms", note);
}

// The scan per element: each element looked up along the queue before it is appended.
void ScanPerElement(RequestQueue& q, const RequestRange& list) {
    for (uint64_t i = 0; i < list.Count(); ++i) {
        const tagMakeSet r = list.At(i);
        q.EnqueueBack(r.nSetNo, r.nSampleType);
    }
}

bool SameQueues(const RequestQueue& a, const RequestQueue& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

int QueueBench() {
    double previous = 0;
    int status = 0;
    for (int32_t n : {1000, 10000, 100000}) {
        // Best of several runs on fresh queues, for each side (more runs where a run is short).
        double oursTime = 1e30, peerTime = 1e30;
        const RequestRange list(n + 1, 2 * n, 0);  // n new ones, then the n queued ones again
        const int oursRuns = std::max(10, 1000000 / n);
        for (int run = 0; run < oursRuns; ++run) {
            RequestQueue ours, peer;
            ours.EnqueueRange(RequestRange(1, n, 0));
            double t0 = BenchNow();
            ours.EnqueueRange(list);
            oursTime = std::min(oursTime, BenchNow() - t0);
            if (run >= 3) continue;
            peer.EnqueueRange(RequestRange(1, n, 0));
            t0 = BenchNow();
            ScanPerElement(peer, list);
            peerTime = std::min(peerTime, BenchNow() - t0);
            if (!SameQueues(ours, peer)) {
                std::printf("queues differ at n = %d\n", n);
                status = 1;
            }
        }
        char what[80], note[64] = "";
        std::snprintf(what, sizeof what, "EnqueueRange, n = %d", n);
        if (previous > 0) std::snprintf(note, sizeof note, "%.1fx the time of n / 10", oursTime / previous);
        Ratio(what, "scan per element", peerTime, oursTime, previous > 0 ? note : nullptr);
        previous = oursTime;
    }
    return status;
}

int ServerBench() {
    const std::wstring bin = ProgramFolder() + L"\\..\\..\\nvfc-bin";
    if (!RegisterPreviewServer(bin)) {
        std::printf("PELMDOC.dll or vesksrv.exe cannot be registered\n");
        return 1;
    }
    // The control as it runs for the host: none of the tests' settings (an event log, a
    // member that raises).
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PelmarkTest\\DocControl");
    // A profile of the benchmark's own, removed at the end.
    const std::wstring root = L"C:\\PelmBench";
    if (!SeedPreviewProfile(root, 3, L"bench")) {
        std::printf("the profile cannot be seeded\n");
        RemovePreviewProfile(root);
        return 1;
    }
    struct Cleanup {
        std::wstring root;
        ~Cleanup() { RemovePreviewProfile(root); }
    } cleanup{root};

    HostWindow host;
    Client client;
    if (!client.ok()) {
        std::printf("vesksrv.Document cannot be created\n");
        return 1;
    }
    client.SetFolderPath(L"");
    client.Target(host.hwnd());
    // Warm: both controls' first builds are paid here.
    client.Call(2, {1, 0});
    if (!host.WaitReplies(1)) {
        std::printf("no image came from the server\n");
        return 1;
    }

    constexpr int kTrips = 300;
    double t0 = BenchNow();
    for (int i = 0; i < kTrips; ++i) client.SetFolderPath(L"");
    const double trip = (BenchNow() - t0) / kTrips;

    constexpr int kRange = 1000;
    size_t before = host.Replies().size();
    t0 = BenchNow();
    client.Call(1, {1, kRange, 0});
    host.WaitReplies(before + kRange, 600000);
    const double perReply = (BenchNow() - t0) / kRange;
    Ratio("a reply of StartCreateAutoStyleImage (1, 1000, 0)", "bare Invoke", trip, perReply);

    // A warm request: one that comes while the server renders a burst (its controls and
    // documents built), put at the front of the queue.
    // The controls went when the range drained, so the burst's first render builds them again:
    // the warm requests start once it has replied.
    constexpr int kWarm = 50;
    before = host.Replies().size();
    client.Call(1, {1, 5000, 0});
    host.WaitReplies(before + 1, 60000);
    double total = 0;
    for (int i = 0; i < kWarm; ++i) {
        const long set = 6000 + i;
        t0 = BenchNow();
        client.Call(2, {set, 0});
        host.WaitData(static_cast<ULONG_PTR>(set), 60000);
        total += BenchNow() - t0;
    }
    Ratio("a warm request, call to reply", "3 bare Invokes", 3 * trip, total / kWarm);
    client.Target(nullptr);  // the rest of the burst is dropped
    client.Release();
    return 0;
}

}  // namespace

int main() {
    int status = QueueBench();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    status |= ServerBench();
    CoUninitialize();
    return status;
}
