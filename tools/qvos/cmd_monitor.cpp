// qvos monitor: a live table of the machine's and a process's load, one line per interval.
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qv_os.h"
#include "qvos.h"

using namespace Quorvel;

namespace {

std::atomic<bool> gStop{false};

extern "C" void OnInterrupt(int) {
    gStop.store(true);
}

bool ParseCount(const char *s, unsigned long max, unsigned &value) {
    if (!s || !*s || *s == '-' || *s == '+') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (*end || errno || v > max) return false;
    value = static_cast<unsigned>(v);
    return true;
}

// Waits one interval in short steps, so that Ctrl-C ends the table at once.
void Wait(unsigned ms) {
    while (ms > 0 && !gStop.load()) {
        const unsigned step = ms < 50 ? ms : 50;
        osSleep(step);
        ms -= step;
    }
}

unsigned long long NowNs() {
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

long long MiB(long long bytes) {
    return bytes / (1024 * 1024);
}

// What the command line asks for.
struct tMonitorArgs {
    unsigned interval = 1000; // milliseconds between lines
    unsigned count = 0;       // lines; 0: until Ctrl-C
    unsigned pid = 0;         // the process watched; 0: this one
};

bool ParseArgs(int argc, char **argv, tMonitorArgs &args) {
    for (int i = 1; i < argc; ++i) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(argv[i], "-i") && ParseCount(value, 3600000, args.interval) &&
            args.interval > 0)
            ++i;
        else if (!std::strcmp(argv[i], "-n") && ParseCount(value, 0xFFFFFFFFul, args.count))
            ++i;
        else if (!std::strcmp(argv[i], "-p") && ParseCount(value, 0xFFFFFFFFul, args.pid) &&
                 args.pid > 0)
            ++i;
        else
            return false;
    }
    return true;
}

int LibraryError(const cQV_Error &err) {
    std::fprintf(stderr, "qvos monitor: %s\n", static_cast<const char *>(err.text));
    return qvos::kLibraryError;
}

// The process whose columns the table shows: this one through its monitor, or another one by the
// processor time the system gives for its id (the page faults and working set of another process
// are not shown).
struct tWatched {
    unsigned pid = 0; // 0: this process
    std::unique_ptr<iQV_ProcStatMon> monitor;
    cQV_SysTime lastTime;
    unsigned long long lastWall = 0;
};

// Takes the first sample of the watched process; the exit status of a failure, or kOk.
int StartWatching(tWatched &w) {
    if (w.pid) {
        if (!osGetProcessTime(w.pid, w.lastTime)) {
            std::fprintf(stderr, "qvos monitor: cannot read the times of process %u\n", w.pid);
            return qvos::kNotFound;
        }
        w.lastWall = NowNs();
        return qvos::kOk;
    }
    cQV_Error err;
    w.monitor.reset(iQV_ProcStatMon::Create(&err));
    // The first line covers one interval, not the whole life of this process.
    if (!w.monitor || !w.monitor->Collect(&err)) return LibraryError(err);
    return qvos::kOk;
}

// Ends a line with the watched process's columns; the exit status of a failure, or kOk.
int PrintProcessColumns(tWatched &w) {
    cQV_Error err;
    if (w.monitor) {
        if (!w.monitor->Collect(&err)) {
            std::printf("\n");
            return LibraryError(err);
        }
        std::printf(" %9d %11d %15llu\n", w.monitor->GetProcCpuLoad(nullptr),
                    w.monitor->GetProcPageFaultCount(), w.monitor->GetProcMemoryLoad() / 1024);
        return qvos::kOk;
    }
    cQV_SysTime now;
    if (!osGetProcessTime(w.pid, now)) {
        std::printf("\n");
        std::fprintf(stderr, "qvos monitor: process %u has ended\n", w.pid);
        return qvos::kNotFound;
    }
    const unsigned long long wall = NowNs();
    const unsigned long long span =
        (wall - w.lastWall) * static_cast<unsigned long long>(cQV_SysInfo::GetCpuCount());
    const unsigned long long used = now.nanoseconds - w.lastTime.nanoseconds;
    const int load = span ? static_cast<int>(used * 100.0 / span + 0.5) : 0;
    std::printf(" %9d %11s %15s\n", load > 100 ? 100 : load, "-", "-");
    w.lastTime = now;
    w.lastWall = wall;
    return qvos::kOk;
}

// One line of the table after an interval's wait; the exit status of a failure, or kOk.
int PrintLine(iQV_SysLoadMon &sys, tWatched &w) {
    cQV_Error err;
    if (!sys.Collect(&err)) return LibraryError(err);
    std::printf("%8d %14lld %15lld %15lld", sys.GetCpuLoad(nullptr), MiB(sys.GetRamAvail(nullptr)),
                MiB(sys.GetSwapAvail(nullptr)), MiB(sys.GetSwapMax(nullptr)));
    return PrintProcessColumns(w);
}

// The header and a line per interval until the count is reached, Ctrl-C or a failure.
int PrintTable(const tMonitorArgs &args, iQV_SysLoadMon &sys, tWatched &w) {
    std::signal(SIGINT, OnInterrupt);
    std::printf("%8s %14s %15s %15s %9s %11s %15s\n", "sys-cpu%", "ram-avail-MiB", "swap-avail-MiB",
                "swap-limit-MiB", "proc-cpu%", "page-faults", "working-set-KiB");
    std::fflush(stdout);
    int rc = qvos::kOk;
    // Every line is flushed as it is made; one that cannot be written ends the table.
    for (unsigned line = 0;
         (args.count == 0 || line < args.count) && !gStop.load() && !qvos::OutputFailed(); ++line) {
        Wait(args.interval);
        if (gStop.load()) break;
        rc = PrintLine(sys, w);
        if (rc != qvos::kOk) break;
        std::fflush(stdout);
    }
    std::signal(SIGINT, SIG_DFL);
    return rc;
}

int Monitor(int argc, char **argv) {
    tMonitorArgs args;
    if (!ParseArgs(argc, argv, args)) return qvos::UsageError("monitor");
    cQV_Error err;
    const std::unique_ptr<iQV_SysLoadMon> sys(
        iQV_SysLoadMon::Create(&err, eSysLoadCpu | eSysLoadRam | eSysLoadSwap | eSysLoadSwapMax));
    if (!sys) return LibraryError(err);
    tWatched watched;
    watched.pid = args.pid;
    const int rc = StartWatching(watched);
    if (rc != qvos::kOk) return rc;
    // A baseline for the system's processor load at the start of the first interval.
    sys->Collect(nullptr);
    return PrintTable(args, *sys, watched);
}

QVOS_COMMAND("monitor",
             "monitor [-i MS] [-n COUNT] [-p PID]\n"
             "    a line of system and process load every MS milliseconds (1000),\n"
             "    COUNT lines (0: until Ctrl-C), for this or PID's process",
             Monitor);

} // namespace
