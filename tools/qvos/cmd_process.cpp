// qvos process: start a program, ask whether a process runs, end one.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qv_os.h"
#include "qvos.h"

using namespace Quorvel;

namespace {

// A whole decimal number that fits an unsigned process id or exit code.
bool ParseUnsigned(const char *s, unsigned &value) {
    // Empty text and signs are rejected because strtoul would accept "-1" by wrapping it. Trailing
    // text such as "12x" fails on *end, and overflow shows up in errno or as a value above
    // 0xFFFFFFFF.
    if (!*s || *s == '-' || *s == '+') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (*end || errno || v > 0xFFFFFFFFul) return false;
    value = static_cast<unsigned>(v);
    return true;
}

// Reports the library's error text on stderr and turns it into exit code kLibraryError (3).
int Fail(const cQV_Error &err) {
    std::fprintf(stderr, "qvos process: %s\n", static_cast<const char *>(err.text));
    return qvos::kLibraryError;
}

// Each action's branch checks its own argument count and numbers. Input that matches no branch,
// such as "kill 12 x", falls through to the usage error.
int Process(int argc, char **argv) {
    if (argc < 2) return qvos::UsageError("process");
    const char *action = argv[1];
    cQV_Error err;
    if (!std::strcmp(action, "start") && (argc == 3 || argc == 4)) {
        // The arguments are one text, handed over as the caller wrote it.
        const unsigned pid = osCreateProcess(&err, argv[2], argc == 4 ? argv[3] : nullptr, nullptr,
                                             nullptr, nullptr);
        // A pid of 0 means the program could not be started.
        if (!pid) return Fail(err);
        std::printf("%u\n", pid);
        return qvos::kOk;
    }
    unsigned pid = 0;
    // Exits kOk (0) when the process runs and kNotFound (1) when it does not, so a script can test
    // the result.
    if (!std::strcmp(action, "alive") && argc == 3 && ParseUnsigned(argv[2], pid)) {
        const bool running = osIsProcessExist(pid);
        std::printf("%s\n", running ? "running" : "not running");
        return running ? qvos::kOk : qvos::kNotFound;
    }
    unsigned code = 0;
    // The exit code is parsed only when it is given; otherwise it stays 0.
    if (!std::strcmp(action, "kill") && (argc == 3 || argc == 4) && ParseUnsigned(argv[2], pid) &&
        (argc == 3 || ParseUnsigned(argv[3], code))) {
        if (!osKillProcess(&err, pid, code)) return Fail(err);
        return qvos::kOk;
    }
    if (!std::strcmp(action, "run") && (argc == 3 || argc == 4)) {
        pid = osCreateProcess(&err, argv[2], argc == 4 ? argv[3] : nullptr, nullptr, nullptr,
                              nullptr);
        int exitCode = 0;
        // Without an MS argument, this waits with the same timeout that "wait" uses.
        if (!pid || !osWaitForProcess(&err, pid, 0xFFFFFFFFu, &exitCode)) return Fail(err);
        // The program's own exit code becomes qvos's, so it may coincide with the shared codes 1
        // to 4.
        return exitCode;
    }
    unsigned ms = 0xFFFFFFFFu;
    if (!std::strcmp(action, "wait") && (argc == 3 || argc == 4) && ParseUnsigned(argv[2], pid) &&
        (argc == 3 || ParseUnsigned(argv[3], ms))) {
        // The code is known for a process this program may open (Windows), not for another
        // program's child (POSIX); the call then leaves the preset value.
        int exitCode = INT_MIN;
        // After a failed wait, a process that still runs (a timeout) gives kNotFound (1); one that
        // no longer exists gives kLibraryError (3).
        if (!osWaitForProcess(&err, pid, ms, &exitCode)) {
            std::fprintf(stderr, "qvos process: %s\n", static_cast<const char *>(err.text));
            return osIsProcessExist(pid) ? qvos::kNotFound : qvos::kLibraryError;
        }
        // INT_MIN is the preset value, left in place when the code is not known, so "ended" is
        // printed instead of a number.
        if (exitCode == INT_MIN)
            std::printf("ended\n");
        else
            std::printf("exit code %d\n", exitCode);
        return qvos::kOk;
    }
    return qvos::UsageError("process");
}

QVOS_COMMAND("process",
             "process start COMMAND [ARGUMENTS] | alive PID | kill PID [EXIT-CODE]\n"
             "                     start a program (prints its id), ask whether it runs, end it\n"
             "  qvos process run COMMAND [ARGUMENTS]\n"
             "                     start a program, wait for it, exit with its exit code\n"
             "  qvos process wait PID [MS]\n"
             "                     wait until it has ended (prints its exit code where known);\n"
             "                     exits 1 when it still runs after MS milliseconds",
             Process);

} // namespace
