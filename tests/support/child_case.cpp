#include "child_case.h"

#ifndef _WIN32

#include "qvtest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qvtest {

namespace {

constexpr int kChildFailed = 1;
constexpr int kChildSkipped = 77;

std::string Errno(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// The child's way out: why it ended on the pipe, its streams flushed, no exit handlers (they
// belong to the parent's copy of the program).
[[noreturn]] void EndChild(int fd, int code, const std::string &why) {
    if (!why.empty()) (void)!write(fd, why.data(), why.size());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// Forks a child that runs setup and then body, and waits for it within the tests' bound. Setup
// answers Passed to go on, Skipped where the identity cannot be had here, Failed where setting it
// up went wrong after all.
ChildOutcome RunInChild(const std::function<ChildOutcome()> &setup,
                        const std::function<void()> &body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {ChildOutcome::Failed, Errno("pipe")};
    // Whatever the parent's streams hold would otherwise be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        const std::string why = Errno("fork");
        close(fds[0]);
        close(fds[1]);
        return {ChildOutcome::Failed, why};
    }
    if (pid == 0) {
        close(fds[0]);
        const ChildOutcome ready = setup();
        if (ready.state != ChildOutcome::Passed)
            EndChild(fds[1], ready.state == ChildOutcome::Skipped ? kChildSkipped : kChildFailed,
                     ready.why);
        body();
        if (::testing::Test::HasFailure())
            EndChild(fds[1], kChildFailed, "the case failed in the child (see above)");
        EndChild(fds[1], 0, "");
    }
    close(fds[1]);
    int status = 0;
    pid_t done = 0;
    WaitUntil([&] {
        done = waitpid(pid, &status, WNOHANG);
        return done != 0;
    });
    const int waitError = errno;
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::string why;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        why.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (done == 0) return {ChildOutcome::Failed, "the child did not finish in time"};
    if (done < 0)
        return {ChildOutcome::Failed, "waitpid: " + std::string(std::strerror(waitError))};
    if (!WIFEXITED(status))
        return {ChildOutcome::Failed,
                "the child ended by signal " + std::to_string(WTERMSIG(status))};
    switch (WEXITSTATUS(status)) {
    case 0:
        return {ChildOutcome::Passed, ""};
    case kChildSkipped:
        return {ChildOutcome::Skipped, why};
    default:
        return {ChildOutcome::Failed,
                why.empty() ? "the child ended with " + std::to_string(WEXITSTATUS(status)) : why};
    }
}

// The machine's name service switch with host names looked up in the hosts file alone.
std::string HostsFromFilesOnly(const std::string &conf) {
    std::istringstream in(conf);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 6, "hosts:") == 0) continue;
        out += line + "\n";
    }
    return out + "hosts: files\n";
}

// One write, as the kernel's files under /proc want it.
bool WriteFile(const fs::path &path, const std::string &text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

// Puts a folder of the child's own over /etc: every entry of the machine's /etc is a link into
// it (reached through a second mount at `real`), save the hosts file and the name service switch,
// which are files of their own. Returns "" or what failed.
std::string ReplaceEtc(const fs::path &scratch, const std::string &hostsText) {
    const fs::path real = scratch / "etc-real", view = scratch / "etc-view";
    std::error_code ec;
    fs::create_directories(real, ec);
    fs::create_directories(view, ec);
    if (ec) return "cannot make " + view.string() + ": " + ec.message();
    if (mount("/etc", real.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return Errno("mounting /etc a second time");
    for (const fs::directory_entry &e : fs::directory_iterator(real, ec)) {
        const std::string name = e.path().filename().string();
        if (name == "hosts" || name == "nsswitch.conf") continue;
        fs::path target = real / name;
        // A link relative to /etc keeps pointing where it did once it is read as /etc/<name>.
        if (e.is_symlink(ec)) {
            target = fs::read_symlink(e.path(), ec);
            if (target.is_relative()) target = fs::path("/etc") / target;
        }
        if (symlink(target.c_str(), (view / name).c_str()) != 0) return Errno("linking " + name);
    }
    if (ec) return "cannot list /etc: " + ec.message();
    if (!WriteFile(view / "hosts", hostsText) ||
        !WriteFile(view / "nsswitch.conf", HostsFromFilesOnly(ReadBytes("/etc/nsswitch.conf"))))
        return "cannot write the files put in place of /etc/hosts and /etc/nsswitch.conf";
    if (mount(view.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0)
        return Errno("mounting the child's folder over /etc");
    return "";
}

// UTS and mount namespaces for the calling (single-threaded) child: directly with the privilege
// for them, otherwise inside a user namespace of its own, where the child keeps its ids.
std::string NewNamespaces() {
    if (unshare(CLONE_NEWUTS | CLONE_NEWNS) == 0) return "";
    const std::string direct = Errno("UTS and mount namespaces");
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWUTS | CLONE_NEWNS) != 0)
        return direct + "; " + Errno("a user namespace");
    const std::string uidMap = std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gidMap = std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    if (!WriteFile("/proc/self/setgroups", "deny\n") || !WriteFile("/proc/self/uid_map", uidMap) ||
        !WriteFile("/proc/self/gid_map", gidMap))
        return direct + "; the user namespace's ids could not be mapped";
    return "";
}

} // namespace

ChildOutcome RunUnprivileged(const fs::path &folder, const std::function<void()> &body) {
    if (geteuid() != 0)
        return RunInChild([] { return ChildOutcome{ChildOutcome::Passed, ""}; }, body);
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd *pw = getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    if (chown(folder.c_str(), uid, gid) != 0)
        return {ChildOutcome::Skipped, Errno("handing " + folder.string() + " to nobody")};
    return RunInChild(
        [&]() -> ChildOutcome {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                return {ChildOutcome::Skipped, Errno("cannot become nobody here")};
            if (setuid(0) == 0) return {ChildOutcome::Failed, "the child could become root again"};
            if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
                return {ChildOutcome::Skipped, Errno("nobody cannot reach " + folder.string())};
            return {ChildOutcome::Passed, ""};
        },
        body);
}

ChildOutcome RunWithHostNaming(const fs::path &scratch, const std::string &hostName,
                               const std::string &hostsText, const std::function<void()> &body) {
    return RunInChild(
        [&]() -> ChildOutcome {
            const std::string why = NewNamespaces();
            if (!why.empty())
                return {ChildOutcome::Skipped,
                        "no namespaces for a naming of the test's own: " + why};
            // What is mounted from here on stays in this namespace.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                // Where the root folder is no mount point (a chroot), mounts made here could
                // reach the machine's namespace.
                const ChildOutcome::eState state =
                    errno == EINVAL ? ChildOutcome::Skipped : ChildOutcome::Failed;
                return {state, Errno("making the child's mounts private")};
            }
            if (sethostname(hostName.data(), hostName.size()) != 0)
                return {ChildOutcome::Failed, Errno("sethostname")};
            const std::string failed = ReplaceEtc(scratch, hostsText);
            if (!failed.empty()) return {ChildOutcome::Failed, failed};
            return {ChildOutcome::Passed, ""};
        },
        body);
}

} // namespace qvtest

#endif
