// Processes: start a short program, with a small and with a large parent, and start it and wait
// until it has ended; the peer is posix_spawn (and waitpid).
#include "bench_table.h"
#include "qv_process.h"
#include "support/busy_threads.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const char kProgram[] = "/bin/true";

// Heap that the parent has touched, page by page, for as long as one benchmark runs: a start
// that copies the parent's page tables costs more the more of it there is. Freed at the end.
class TouchedHeap {
public:
    explicit TouchedHeap(size_t bytes) : bytes_(bytes) {
        if (!bytes_) return;
        void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char *>(p);
        for (size_t off = 0; off < bytes_; off += 4096)
            base_[off] = 1;
    }
    ~TouchedHeap() {
        if (base_) munmap(base_, bytes_);
    }
    bool Ok() const { return !bytes_ || base_; }

private:
    size_t bytes_;
    char *base_ = nullptr;
};

constexpr size_t kLargeHeap = size_t(2) << 30;

pid_t PeerSpawn() {
    char *argv[] = {const_cast<char *>(kProgram), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

// The start alone is timed; waiting for the child's end is not.
void StartOurs(benchmark::State &state, size_t heapBytes) {
    TouchedHeap heap(heapBytes);
    if (!heap.Ok()) return state.SkipWithError("no memory for the heap");
    for (auto _ : state) {
        unsigned pid =
            Quorvel::osCreateProcess(nullptr, kProgram, nullptr, nullptr, nullptr, nullptr);
        state.PauseTiming();
        if (!pid || !Quorvel::osWaitForProcess(nullptr, pid, 0xFFFFFFFFu, nullptr))
            state.SkipWithError("osCreateProcess or osWaitForProcess failed");
        state.ResumeTiming();
    }
}

void StartPeer(benchmark::State &state, size_t heapBytes) {
    TouchedHeap heap(heapBytes);
    if (!heap.Ok()) return state.SkipWithError("no memory for the heap");
    for (auto _ : state) {
        const pid_t pid = PeerSpawn();
        state.PauseTiming();
        int status = 0;
        if (!pid || waitpid(pid, &status, 0) != pid) state.SkipWithError("posix_spawn failed");
        state.ResumeTiming();
    }
}

void StartAndWaitOurs(benchmark::State &state, int busy) {
    qvtest::BusyThreads loops(busy); // keep the cores busy while the benchmark runs
    for (auto _ : state) {
        unsigned pid =
            Quorvel::osCreateProcess(nullptr, kProgram, nullptr, nullptr, nullptr, nullptr);
        int code = -1;
        if (!pid || !Quorvel::osWaitForProcess(nullptr, pid, 0xFFFFFFFFu, &code) || code != 0)
            return state.SkipWithError("osCreateProcess or osWaitForProcess failed");
    }
}

void StartAndWaitPeer(benchmark::State &state, int busy) {
    qvtest::BusyThreads loops(busy); // keep the cores busy while the benchmark runs
    for (auto _ : state) {
        const pid_t pid = PeerSpawn();
        int status = 0;
        if (!pid || waitpid(pid, &status, 0) != pid)
            return state.SkipWithError("posix_spawn failed");
    }
}

} // namespace

QV_BENCH_ROW(
    process_start_small, "process start /bin/true, parent 0 MB touched heap", "<= 1.2x time",
    [](benchmark::State &s) { StartOurs(s, 0); }, [](benchmark::State &s) { StartPeer(s, 0); });
QV_BENCH_ROW(
    process_start_large, "process start /bin/true, parent 2 GB touched heap", "<= 1.2x time",
    [](benchmark::State &s) { StartOurs(s, kLargeHeap); },
    [](benchmark::State &s) { StartPeer(s, kLargeHeap); });
QV_BENCH_ROW(
    process_start_wait, "process start /bin/true + osWaitForProcess (peer: waitpid)",
    "<= 1.2x time", [](benchmark::State &s) { StartAndWaitOurs(s, 0); },
    [](benchmark::State &s) { StartAndWaitPeer(s, 0); });
QV_BENCH_ROW(
    process_start_wait_busy,
    "process start /bin/true + osWaitForProcess, two busy loops beside (peer: waitpid)",
    "reported (time)", [](benchmark::State &s) { StartAndWaitOurs(s, 2); },
    [](benchmark::State &s) { StartAndWaitPeer(s, 2); });
#endif
