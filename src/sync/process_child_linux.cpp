// The child of a process start, from vfork to exec. It runs on the parent's memory and stack while
// the parent is suspended, so it only makes system calls, through syscall() itself: the C
// library's wrappers may be replaced by a sanitizer's, which would touch the parent's state. This
// file is compiled without sanitizer instrumentation for the same reason.
#include "sync/process_child.h"

#include <cerrno>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Quorvel::detail {

namespace {

// The kernel's signal set: 64 signals on every Linux architecture.
constexpr long kSigSetSize = 8;
constexpr int kSignals = 64;

[[noreturn]] void ReportFailure(int fd, int error) {
    while (syscall(SYS_write, fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    for (;;)
        syscall(SYS_exit_group, 127);
}

void CloseRange(unsigned first, unsigned last, unsigned limit) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < limit; ++fd)
        syscall(SYS_close, fd);
}

[[noreturn]] void RunChild(const tChildPlan &plan) {
    // Our handlers, and signals we ignore (SIGPIPE, commonly), must not reach an unrelated program.
    // The kernel's record of a disposition is all zero for the default action with no flags and
    // no mask, whatever its layout; SIGKILL and SIGSTOP refuse, which is harmless.
    const unsigned long action[8] = {};
    for (int sig = 1; sig <= kSignals; ++sig)
        syscall(SYS_rt_sigaction, sig, action, nullptr, kSigSetSize);

    // A session of its own detaches the child from our terminal and its signals.
    if (syscall(SYS_setsid) < 0) ReportFailure(plan.errorFd, errno);

    // Only 0, 1 and 2 reach the program, whatever the rest of the process opened without
    // close-on-exec; the error pipe closes itself at exec.
    const unsigned keep = static_cast<unsigned>(plan.errorFd);
    if (keep >= 3) {
        CloseRange(3, keep - 1, plan.fdLimit);
        CloseRange(keep + 1, ~0u, plan.fdLimit);
    } else {
        CloseRange(3, ~0u, plan.fdLimit);
    }

    const unsigned long none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kSigSetSize);

    // The search rules of posix_spawnp: a path that is missing or may not be executed gives way to
    // the next; any other failure (a file that is no program, for one) ends the search. A search
    // that runs out reports a denied path before a missing one.
    int error = plan.searchError;
    bool denied = false;
    for (size_t i = 0; !error && i < plan.pathCount; ++i) {
        syscall(SYS_execve, plan.paths[i], plan.argv, plan.envp);
        switch (errno) {
        case EACCES:
            denied = true;
            break;
        case ENOENT:
        case ENOTDIR:
        case ESTALE:
        case ENODEV:
        case ETIMEDOUT:
            break;
        default:
            error = errno;
            break;
        }
    }
    if (!error) error = denied ? EACCES : ENOENT;
    ReportFailure(plan.errorFd, error);
}

} // namespace

pid_t SpawnChild(const tChildPlan &plan) {
    // The child borrows the parent's memory until exec instead of copying its page tables, so a
    // start costs the same whatever the parent's size. Where vfork is a plain fork (some emulators,
    // a thread sanitizer's runtime) the same code runs on a copy.
    const pid_t pid = vfork();
    if (pid == 0) RunChild(plan);
    return pid;
}

} // namespace Quorvel::detail
