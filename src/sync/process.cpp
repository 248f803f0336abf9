// Process functions: command-line composition, validation and messages. The calls into the system
// live in process_linux.cpp and process_win32.cpp.
#include "qv_process.h"
#include "error_codes.h"

#include "process_os.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace Quorvel {

namespace {
const char kModule[] = "osprocess";
} // namespace

unsigned osCreateProcess(cQV_Error *err, const char *command, const char *arguments, const char *,
                         const char *, const char *desktop) {
    int sysError = 0;
    unsigned pid = 0;
    // Blanks before the program are no part of the line: the program's own runtime would take
    // them for an empty first argument.
    if (command) command += std::strspn(command, " \t");
    // Without a command there is nothing to run: the arguments are never taken for a program.
    if (!command || !*command) {
        sysError = detail::PlatformNoProgramError();
    } else {
        try {
            // A path that holds blanks and names a program file as a whole is that program. Left
            // unquoted, its blanks would end the program's token, and a program named by the part
            // before a blank would run in its place.
            std::string program;
            const bool whole =
                detail::WholeCommandProgram(command, detail::PlatformFolderSeparators(),
                                            detail::PlatformFindProgramFile, program);
            // Otherwise the line is composed exactly as given: the caller owns any quoting.
            std::string line;
            if (whole) {
                line = '"';
                line += command;
                line += '"';
            } else {
                line = command;
            }
            if (arguments && *arguments) {
                line += ' ';
                line += arguments;
            }
            pid = detail::PlatformCreateProcess(whole ? program.c_str() : nullptr, line.c_str(),
                                                desktop, sysError);
        } catch (const std::bad_alloc &) {
            sysError = detail::PlatformNoMemoryError();
        }
    }
    if (!pid)
        QV_FAIL(err, kErrProcess, "Failed to create process: %s",
                static_cast<const char *>(osGetSysErrorStr(sysError)));
    return pid;
}

void osCloseProcessHandle(unsigned &process) {
    process = 0;
}

unsigned osGetCurrentProcessId() {
    return detail::PlatformGetCurrentProcessId();
}

bool osIsProcessExist(unsigned &process) {
    if (!process) return false;
    return detail::PlatformIsProcessRunning(process);
}

bool osKillProcess(cQV_Error *err, unsigned &process, unsigned exitCode) {
    if (!process) return QV_FAIL(err, kErrProcess, "Invalid process id");
    int sysError = 0;
    switch (detail::PlatformKillProcess(process, exitCode, sysError)) {
    case detail::eKillResult::Killed:
        return true;
    case detail::eKillResult::OpenFailed:
        return QV_FAIL(err, kErrProcess, "Failed to open process %d. %s",
                       static_cast<int>(process),
                       static_cast<const char *>(osGetSysErrorStr(sysError)));
    case detail::eKillResult::KillFailed:
        break;
    }
    return QV_FAIL(err, kErrProcess, "Failed to kill process %d. %s",
                   static_cast<int>(process),
                   static_cast<const char *>(osGetSysErrorStr(sysError)));
}

bool osWaitForProcess(cQV_Error *err, unsigned &process, unsigned timeout, int *exitCode) {
    if (!process) return QV_FAIL(err, kErrProcess, "Invalid process id");
    int code = 0, sysError = 0;
    bool known = false;
    switch (detail::PlatformWaitForProcess(process, timeout, code, known, sysError)) {
    case detail::eWaitResult::Ended:
        if (known && exitCode) *exitCode = code;
        return true;
    case detail::eWaitResult::TimedOut:
        return QV_FAIL(err, kErrProcess, "Process %d is still running after %u ms",
                       static_cast<int>(process), timeout);
    case detail::eWaitResult::OpenFailed:
        return QV_FAIL(err, kErrProcess, "Failed to open process %d. %s",
                       static_cast<int>(process),
                       static_cast<const char *>(osGetSysErrorStr(sysError)));
    case detail::eWaitResult::WaitFailed:
        break;
    }
    return QV_FAIL(err, kErrProcess, "Failed to wait for process %d. %s",
                   static_cast<int>(process),
                   static_cast<const char *>(osGetSysErrorStr(sysError)));
}

bool osGetCurrentProcessUser(cQV_String &user) {
    return detail::PlatformGetCurrentProcessUser(user);
}

void osSetSilentErrorMode() {
    detail::PlatformSetSilentErrorMode();
}

namespace detail {

namespace {

struct tEnded {
    unsigned pid;
    int code;
};

// A ring of the last kRememberedExitCodes codes; id 0 marks a slot that was forgotten.
std::mutex g_endedLock;
std::vector<tEnded> g_ended;
size_t g_endedNext = 0;

} // namespace

void RememberExitCode(unsigned pid, int exitCode) {
    std::lock_guard<std::mutex> lock(g_endedLock);
    for (tEnded &e : g_ended)
        if (e.pid == pid) {
            e.code = exitCode;
            return;
        }
    if (g_ended.size() < kRememberedExitCodes) {
        try {
            g_ended.push_back({pid, exitCode});
            return;
        } catch (const std::bad_alloc &) {
            // The ring stays as large as it could grow: the oldest code makes room.
        }
    }
    if (g_ended.empty()) return;
    g_endedNext %= g_ended.size();
    g_ended[g_endedNext++] = {pid, exitCode};
}

bool RecallExitCode(unsigned pid, int &exitCode) {
    std::lock_guard<std::mutex> lock(g_endedLock);
    for (const tEnded &e : g_ended)
        if (e.pid == pid) {
            exitCode = e.code;
            return true;
        }
    return false;
}

void ForgetExitCode(unsigned pid) {
    std::lock_guard<std::mutex> lock(g_endedLock);
    for (tEnded &e : g_ended)
        if (e.pid == pid) e.pid = 0;
}

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

bool WholeCommandProgram(const char *command, const char *separators,
                         bool (*findFile)(const char *path, std::string &program),
                         std::string &program) {
    if (!command[std::strcspn(command, " \t")] || std::strchr(command, '"') ||
        !command[std::strcspn(command, separators)])
        return false;
    return findFile(command, program);
}

bool SplitCommandLine(const char *commandLine, std::vector<std::string> &args) {
    try {
        args.clear();
        const char *p = commandLine ? commandLine : "";
        while (IsBlank(*p))
            ++p;
        if (!*p) return true;

        // The program token only groups by quotes: a path such as "C:\dir\" keeps its backslashes.
        std::string token;
        bool quoted = false;
        for (; *p && (quoted || !IsBlank(*p)); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                token += *p;
        }
        args.push_back(token);

        for (;;) {
            while (IsBlank(*p))
                ++p;
            if (!*p) return true;
            token.clear();
            quoted = false;
            while (*p && (quoted || !IsBlank(*p))) {
                if (*p == '\\') {
                    size_t n = 0;
                    while (p[n] == '\\')
                        ++n;
                    if (p[n] != '"') {
                        token.append(n, '\\');
                        p += n;
                        continue;
                    }
                    // Backslashes before a quote escape each other in pairs; an odd one out makes
                    // the quote literal.
                    token.append(n / 2, '\\');
                    p += n;
                    if (n % 2) {
                        token += '"';
                        ++p;
                    }
                    continue;
                }
                if (*p == '"') {
                    if (quoted && p[1] == '"') {
                        token += '"';
                        p += 2;
                    } else {
                        quoted = !quoted;
                        ++p;
                    }
                    continue;
                }
                token += *p++;
            }
            args.push_back(token);
        }
    } catch (const std::bad_alloc &) {
        args.clear();
        return false;
    }
}

} // namespace detail

} // namespace Quorvel
