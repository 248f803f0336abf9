// Processes on Linux: vfork and exec with posix_spawnp's search rules and no shell, reaping of our
// own children, and /proc for processes that are not ours.
#include "sync/process_os.h"
#include "sync/process_child.h"
#include "sync/process_children.h"
#include "sync/process_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Quorvel::detail {

namespace {

// An id above INT_MAX becomes a negative pid_t, which waitpid and kill take as a process group (-1
// meaning every process): such ids name no process.
bool ToPid(unsigned id, pid_t &pid) {
    if (id == 0 || id > static_cast<unsigned>(INT_MAX)) return false;
    pid = static_cast<pid_t>(id);
    return true;
}

pid_t WaitNoHang(pid_t pid, int &status) {
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    return r;
}

// Reads the state of `pid` from /proc/<pid>/status.
eProcState ReadProcState(pid_t pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? eProcState::eMissing : eProcState::eUnknown;
    // The status text is about 1.5 KiB; the lines read here lie well inside 4 KiB.
    char buf[4096];
    size_t len = 0;
    while (len < sizeof buf - 1) {
        const ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        len += static_cast<size_t>(n);
    }
    close(fd);
    buf[len] = '\0';
    return ParseProcStatus(buf, static_cast<long>(pid));
}

// True when `pid` exists, without /proc's view of it.
bool SignalProbe(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// What the parent works out for a start: the paths to try, or an error found before any could be.
struct tSpawnPlan {
    std::vector<std::string> candidates; // the paths to try, in search order
    int searchError = 0;
};

// Fills plan.candidates like posix_spawnp: a name with a '/' is the one path tried; any other name
// is looked up in PATH (the system's default search path when PATH is unset), where an empty entry
// is the current folder. No candidate is ever handed to a shell. May throw std::bad_alloc.
void PlanSearch(const char *file, tSpawnPlan &plan) {
    if (std::strchr(file, '/')) {
        plan.candidates.emplace_back(file);
        return;
    }
    if (std::strlen(file) > NAME_MAX) {
        plan.searchError = ENAMETOOLONG;
        return;
    }
    std::string path;
    if (const char *env = std::getenv("PATH")) {
        path = env;
    } else {
        const size_t n = confstr(_CS_PATH, nullptr, 0);
        path.assign(n ? n - 1 : 0, '\0');
        if (!n || confstr(_CS_PATH, &path[0], n) != n) path = "/bin:/usr/bin";
    }
    for (size_t start = 0;;) {
        const size_t colon = std::min(path.find(':', start), path.size());
        // Entries longer than a path can be are passed over, as the search in the C library
        // does.
        if (colon - start < PATH_MAX) {
            std::string candidate = path.substr(start, colon - start);
            if (!candidate.empty()) candidate += '/';
            candidate += file;
            plan.candidates.push_back(std::move(candidate));
        }
        if (colon == path.size()) break;
        start = colon + 1;
    }
}

// Starts the child and waits until it has either become the program or failed to. The failure
// comes back through a close-on-exec pipe rather than through the memory the child shares with
// us until exec, because where the shared-memory start is a real fork (some C libraries, and
// emulators that turn vfork into one) the child's memory is a copy. With a real vfork we resume
// only once the child has executed the program or ended, so the read does not block. Returns the
// pid, or 0 with sysError set.
pid_t Spawn(tChildPlan &plan, int &sysError) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        sysError = errno;
        return 0;
    }
    plan.errorFd = pipeFds[1];

    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = SpawnChild(plan);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        sysError = forkError;
        return 0;
    }

    // End of file means that exec closed the pipe: the program runs.
    int childError = 0;
    size_t got = 0;
    while (got < sizeof childError) {
        const ssize_t n =
            read(pipeFds[0], reinterpret_cast<char *>(&childError) + got, sizeof childError - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(pipeFds[0]);
    if (got == 0) return pid;

    // The child ends right after its report; reap it, since nobody will ask about it.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sysError = got == sizeof childError && childError ? childError : ECHILD;
    return 0;
}

} // namespace

eChildEnd PlatformSeeChildEnd(tChild &child, int &exitCode, bool &codeKnown) {
    const pid_t pid = static_cast<pid_t>(child.pid);
    int status = 0;
    const pid_t r = WaitNoHang(pid, status);
    if (r == 0) return eChildEnd::eRunning;
    if (r != pid) return eChildEnd::eGone;
    if (WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (child.killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        exitCode = child.killCode;
    else
        exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    codeKnown = true;
    return eChildEnd::eEnded;
}

const int kNoProgramError = ENOENT;
const int kNoMemoryError = ENOMEM;
const char kFolderSeparators[] = "/";

bool PlatformFindProgramFile(const char *path, std::string &program) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    program = path;
    return true;
}

unsigned PlatformCreateProcess(const char *program, const char *commandLine, const char *,
                               int &sysError) {
    std::vector<std::string> args;
    SplitCommandLine(commandLine, args);
    if (args.empty() || args[0].empty()) {
        sysError = ENOENT;
        return 0;
    }
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    tSpawnPlan search;
    PlanSearch(program ? program : argv[0], search);
    std::vector<const char *> paths;
    paths.reserve(search.candidates.size());
    for (const std::string &candidate : search.candidates)
        paths.push_back(candidate.c_str());
    tChildPlan plan;
    plan.paths = paths.data();
    plan.pathCount = paths.size();
    plan.searchError = search.searchError;
    plan.argv = argv.data();
    plan.envp = environ;
    rlimit files = {};
    plan.fdLimit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                           files.rlim_cur < (1u << 20)
                       ? static_cast<unsigned>(files.rlim_cur)
                       : (1u << 20);
    const pid_t pid = Spawn(plan, sysError);
    if (!pid) return 0;

    // Untracked for want of memory, the child is still reported correctly (a zombie counts as
    // ended); it is only left for the process to reap.
    TrackChild(static_cast<unsigned>(pid), nullptr);
    return static_cast<unsigned>(pid);
}

bool PlatformIsProcessExist(unsigned id) {
    pid_t pid;
    if (!ToPid(id, pid)) return false;
    {
        std::lock_guard<std::mutex> lock(gChildLock);
        tChild *child = FindChildLocked(id);
        int code = 0;
        bool known = false;
        if (child) switch (SeeChildEndLocked(child, code, known)) {
            case eChildEnd::eRunning:
                return true;
            case eChildEnd::eEnded:
                return false;
            case eChildEnd::eGone:
                // /proc knows.
                break;
            }
    }
    switch (ReadProcState(pid)) {
    case eProcState::eRunning:
        return true;
    case eProcState::eMissing:
    case eProcState::eEnded:
        return false;
    case eProcState::eUnknown:
        break;
    }
    return SignalProbe(pid);
}

eKillResult PlatformKillProcess(unsigned id, unsigned exitCode, int &sysError) {
    pid_t pid;
    if (!ToPid(id, pid) || ReadProcState(pid) == eProcState::eMissing) {
        sysError = ESRCH;
        return eKillResult::eOpenFailed;
    }
    // The probe stands for opening the process: it fails when the process is gone or we may not
    // signal it.
    if (kill(pid, 0) != 0) {
        sysError = errno;
        return eKillResult::eOpenFailed;
    }
    {
        // Asked for before the signal goes, so that whoever reaps the child knows.
        std::lock_guard<std::mutex> lock(gChildLock);
        tChild *child = FindChildLocked(id);
        if (child && !child->killed) {
            child->killed = true;
            child->killCode = static_cast<int>(exitCode);
        }
    }
    if (kill(pid, SIGKILL) != 0) {
        sysError = errno;
        return eKillResult::eKillFailed;
    }
    return eKillResult::eKilled;
}

namespace {

// A descriptor that becomes readable when `pid` has ended, or -1 where the kernel has none.
int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

enum class eChildCheck { eEnded, eRunning, eNotOurs };

// What the library knows of `pid`: a child of ours that has ended (reaped now, or, with `recall`,
// before; its exit code in `exitCode` when `known`), one that runs (`*fd`, when `fd` is not null,
// then gets a process descriptor for it, or -1), or a process that is not our child.
eChildCheck CheckChild(pid_t pid, int &exitCode, bool &known, int *fd, bool recall) {
    std::lock_guard<std::mutex> lock(gChildLock);
    tChild *child = FindChildLocked(static_cast<unsigned>(pid));
    if (child) switch (SeeChildEndLocked(child, exitCode, known)) {
        case eChildEnd::eRunning:
            // Unreaped, the child's id cannot pass to another process while we hold the lock: a
            // descriptor opened now names it.
            if (fd) *fd = OpenProcessFd(pid);
            return eChildCheck::eRunning;
        case eChildEnd::eEnded:
            return eChildCheck::eEnded;
        case eChildEnd::eGone:
            // Reaped behind our back: it has ended, its code is lost.
            return eChildCheck::eEnded;
        }
    if (recall && RecallExitCode(static_cast<unsigned>(pid), exitCode)) {
        known = true;
        return eChildCheck::eEnded;
    }
    return eChildCheck::eNotOurs;
}

// Milliseconds left until `deadline`, for poll; -1 for no limit.
int MsLeft(bool forever, const timespec &deadline) {
    if (forever) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL +
                         (deadline.tv_nsec - now.tv_nsec + 999999) / 1000000;
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
}

} // namespace

eWaitResult PlatformWaitForProcess(unsigned id, unsigned timeout, int &exitCode, bool &codeKnown,
                                   int &sysError) {
    pid_t pid;
    if (!ToPid(id, pid)) {
        sysError = ESRCH;
        return eWaitResult::eOpenFailed;
    }
    const bool forever = timeout == kWaitForever;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout / 1000);
    deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    // Any process that is not our child is looked up in /proc first, which also tells a thread's
    // id from a process's. The remembered code of a child that has been reaped counts only when
    // no process has the id now: one that has is another process.
    int fd = -1;
    eChildCheck check = CheckChild(pid, exitCode, codeKnown, &fd, false);
    if (check == eChildCheck::eEnded) return eWaitResult::eEnded;
    const bool ours = check == eChildCheck::eRunning;
    if (!ours) {
        switch (ReadProcState(pid)) {
        case eProcState::eMissing:
            if (RecallExitCode(id, exitCode)) {
                codeKnown = true;
                return eWaitResult::eEnded;
            }
            sysError = ESRCH;
            return eWaitResult::eOpenFailed;
        case eProcState::eEnded:
            return eWaitResult::eEnded;
        case eProcState::eRunning:
        case eProcState::eUnknown:
            break;
        }
        fd = OpenProcessFd(pid);
        if (fd < 0 && errno == ESRCH) return eWaitResult::eEnded;
    }

    // Without a process descriptor the state is asked again after pauses that grow to 10 ms, so a
    // long wait costs little and a short one ends soon after the process.
    int pauseMs = 1;
    bool readable = false;
    for (;;) {
        const int left = MsLeft(forever, deadline);
        if (fd >= 0 && !readable) {
            pollfd p = {fd, POLLIN, 0};
            const int r = poll(&p, 1, left);
            if (r < 0 && errno != EINTR) {
                sysError = errno;
                close(fd);
                return eWaitResult::eWaitFailed;
            }
            readable = r > 0;
        } else if (left != 0) {
            // Also after the descriptor has turned readable while the child cannot be reaped
            // yet (its last threads are still ending): a pause, never a spin.
            const int ms = left < 0 ? pauseMs : std::min(pauseMs, left);
            const timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            pauseMs = std::min(pauseMs * 2, 10);
        }
        bool ended;
        if (ours) {
            // Another thread may have seen the end first: its code is remembered.
            check = CheckChild(pid, exitCode, codeKnown, nullptr, true);
            ended = check == eChildCheck::eEnded;
        } else {
            const eProcState state = ReadProcState(pid);
            ended = state == eProcState::eMissing || state == eProcState::eEnded ||
                    (state == eProcState::eUnknown && !SignalProbe(pid));
        }
        if (ended || MsLeft(forever, deadline) == 0) {
            if (fd >= 0) close(fd);
            return ended ? eWaitResult::eEnded : eWaitResult::eTimedOut;
        }
    }
}

unsigned PlatformGetCurrentProcessId() {
    return static_cast<unsigned>(getpid());
}

bool PlatformGetCurrentProcessUser(cQV_String &user) {
    const uid_t uid = geteuid();
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
    for (;;) {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
        if (!buf) return false;
        passwd pw;
        passwd *found = nullptr;
        const int rc = getpwuid_r(uid, &pw, buf.get(), size, &found);
        if (rc == ERANGE && size < (1u << 20)) {
            size *= 2;
            continue;
        }
        if (rc || !found || !found->pw_name || !*found->pw_name) return false;
        user = found->pw_name;
        // Assignment keeps the old text when it cannot allocate.
        return std::strcmp(user, found->pw_name) == 0;
    }
}

void PlatformSetSilentErrorMode() {
    // POSIX systems show no error dialogs: nothing to switch off.
}

} // namespace Quorvel::detail
