// Process functions: command-line composition, validation and messages. The calls into the system
// live in process_linux.cpp and process_win32.cpp.
#include "qv_process.h"
#include "base/error_codes.h"

#include "base/no_throw.h"
#include "sync/process_os.h"

#include <cstring>
#include <string>
#include <vector>

namespace Quorvel {

namespace {

const char kModule[] = "osprocess";

// Reports that the system call that `what` names failed on `process`: "Failed to <what> process
// <id>. <the system's reason>".
bool FailOnProcess(cQV_Error *err, const char *what, unsigned process, int sysError) {
    return QV_FAIL(err, kErrProcess, "Failed to %s process %d. %s", what, static_cast<int>(process),
                   static_cast<const char *>(osGetSysErrorStr(sysError)));
}

// Starts `command` (not empty, no leading blanks) with `arguments`: the process id, or 0 with the
// system's error code in `sysError`. May throw std::bad_alloc, but only before the program is
// started.
unsigned StartCommand(const char *command, const char *arguments, const char *desktop,
                      int &sysError) {
    // A path that holds blanks and names a program file as a whole is that program. Left
    // unquoted, its blanks would end the program's token, and a program named by the part before
    // a blank would run in its place.
    std::string program;
    const bool whole = detail::WholeCommandProgram(command, detail::kFolderSeparators,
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
    return detail::PlatformCreateProcess(whole ? program.c_str() : nullptr, line.c_str(), desktop,
                                         sysError);
}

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
        sysError = detail::kNoProgramError;
    } else if (!detail::NoThrowAlloc(
                   [&] { pid = StartCommand(command, arguments, desktop, sysError); })) {
        sysError = detail::kNoMemoryError;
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
    return detail::PlatformIsProcessExist(process);
}

bool osKillProcess(cQV_Error *err, unsigned &process, unsigned exitCode) {
    if (!process) return QV_FAIL(err, kErrProcess, "Invalid process id");
    int sysError = 0;
    switch (detail::PlatformKillProcess(process, exitCode, sysError)) {
    case detail::eKillResult::eKilled:
        return true;
    case detail::eKillResult::eOpenFailed:
        return FailOnProcess(err, "open", process, sysError);
    case detail::eKillResult::eKillFailed:
        break;
    }
    return FailOnProcess(err, "kill", process, sysError);
}

bool osWaitForProcess(cQV_Error *err, unsigned &process, unsigned timeout, int *exitCode) {
    if (!process) return QV_FAIL(err, kErrProcess, "Invalid process id");
    int code = 0, sysError = 0;
    bool known = false;
    switch (detail::PlatformWaitForProcess(process, timeout, code, known, sysError)) {
    case detail::eWaitResult::eEnded:
        if (known && exitCode) *exitCode = code;
        return true;
    case detail::eWaitResult::eTimedOut:
        return QV_FAIL(err, kErrProcess, "Process %d is still running after %u ms",
                       static_cast<int>(process), timeout);
    case detail::eWaitResult::eOpenFailed:
        return FailOnProcess(err, "open", process, sysError);
    case detail::eWaitResult::eWaitFailed:
        break;
    }
    return FailOnProcess(err, "wait for", process, sysError);
}

bool osGetCurrentProcessUser(cQV_String &user) {
    return detail::PlatformGetCurrentProcessUser(user);
}

void osSetSilentErrorMode() {
    detail::PlatformSetSilentErrorMode();
}

namespace detail {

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

void SplitCommandLine(const char *commandLine, std::vector<std::string> &args) {
    args.clear();
    const char *p = commandLine ? commandLine : "";
    while (IsBlank(*p))
        ++p;
    if (!*p) return;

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
        if (!*p) return;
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
}

} // namespace detail

} // namespace Quorvel
