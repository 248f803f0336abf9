// The child of a process start on Linux, from its birth to exec (internal). It shares the parent's
// memory until exec, so it allocates nothing, takes no lock and calls the system directly; its
// source is compiled without sanitizer instrumentation, whose runtime it must not enter.
#pragma once

#include <cstddef>

#include <sys/types.h>

namespace Quorvel::detail {

// Everything the child needs, prepared by the parent before the child exists.
struct tChildPlan {
    const char *const *paths = nullptr; // the paths to try, in search order
    size_t pathCount = 0;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int errorFd = -1;     // the write end of the close-on-exec error pipe
    unsigned fdLimit = 0; // descriptors to close, from 0, when close_range is missing
    int searchError = 0;  // an error found before any path could be tried
};

// Starts the child with vfork; in the parent it returns the child's id, or -1 with errno set. The
// child resets every signal to its default action, leads a session of its own, closes every
// descriptor but 0, 1, 2 and plan.errorFd, clears its signal mask and executes the first path that
// runs. When none does it writes the reason (an int) to plan.errorFd and exits with 127. The
// caller blocks every signal around the call, so no handler of the parent runs in the child.
pid_t SpawnChild(const tChildPlan &plan);

} // namespace Quorvel::detail
