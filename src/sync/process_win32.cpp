// Processes on Windows: CreateProcessA, OpenProcess and friends.
#include "sync/process_children.h"
#include "sync/process_os.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace Quorvel::detail {

eChildEnd PlatformSeeChildEnd(tChild &child, int &exitCode, bool &codeKnown) {
    if (WaitForSingleObject(child.handle, 0) == WAIT_TIMEOUT) return eChildEnd::eRunning;
    DWORD code = 0;
    if (GetExitCodeProcess(child.handle, &code)) {
        exitCode = static_cast<int>(code);
        codeKnown = true;
    }
    CloseHandle(child.handle);
    return eChildEnd::eEnded;
}

const int kNoProgramError = ERROR_FILE_NOT_FOUND;
const int kNoMemoryError = ERROR_NOT_ENOUGH_MEMORY;
const char kFolderSeparators[] = "\\/:";

namespace {
bool IsFile(const char *path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

bool PlatformFindProgramFile(const char *path, std::string &program) {
    if (IsFile(path)) {
        program = path;
        return true;
    }
    // The system adds ".exe" to a first token without an extension, but not to a program that is
    // named apart from the line: the extension is added here.
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    if (std::strchr(name, '.')) return false;
    std::string withExtension = std::string(path) + ".exe";
    if (!IsFile(withExtension.c_str())) return false;
    program = std::move(withExtension);
    return true;
}

unsigned PlatformCreateProcess(const char *program, const char *commandLine, const char *desktop,
                               int &sysError) {
    // CreateProcessA may write into the command line: hand it a copy.
    const size_t len = std::strlen(commandLine);
    std::unique_ptr<char[]> line(new (std::nothrow) char[len + 1]);
    if (!line) {
        sysError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    std::memcpy(line.get(), commandLine, len + 1);

    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    if (desktop && *desktop) si.lpDesktop = const_cast<char *>(desktop);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    // With the program named, the system searches nothing: no part of the line is taken for
    // another program.
    if (!CreateProcessA(program, line.get(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
        sysError = static_cast<int>(GetLastError());
        return 0;
    }
    CloseHandle(pi.hThread);
    // Untracked for want of memory, the child is still reported while it runs; its exit code may
    // be lost.
    if (!TrackChild(pi.dwProcessId, pi.hProcess)) CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

bool PlatformIsProcessExist(unsigned pid) {
    {
        std::lock_guard<std::mutex> lock(gChildLock);
        tChild *child = FindChildLocked(pid);
        int code = 0;
        bool known = false;
        if (child) return SeeChildEndLocked(child, code, known) == eChildEnd::eRunning;
    }
    // Waiting with a zero time-out tells an ended process apart even when its exit code happens to
    // be STILL_ACTIVE (259).
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (h) {
        const DWORD r = WaitForSingleObject(h, 0);
        CloseHandle(h);
        return r == WAIT_TIMEOUT;
    }
    // A process may grant the query right without the right to wait: then the exit code has to
    // tell.
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return false;
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return ok && code == STILL_ACTIVE;
}

eKillResult PlatformKillProcess(unsigned pid, unsigned exitCode, int &sysError) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) {
        sysError = static_cast<int>(GetLastError());
        return eKillResult::eOpenFailed;
    }
    const BOOL ok = TerminateProcess(h, exitCode);
    sysError = static_cast<int>(GetLastError());
    CloseHandle(h);
    return ok ? eKillResult::eKilled : eKillResult::eKillFailed;
}

eWaitResult PlatformWaitForProcess(unsigned pid, unsigned timeout, int &exitCode, bool &codeKnown,
                                   int &sysError) {
    // Our own child is waited for through a copy of its handle, which stays valid whoever sees the
    // end first; any other process is opened by its id.
    HANDLE h = nullptr;
    {
        std::lock_guard<std::mutex> lock(gChildLock);
        const tChild *child = FindChildLocked(pid);
        if (child && !DuplicateHandle(GetCurrentProcess(), child->handle, GetCurrentProcess(), &h,
                                      0, FALSE, DUPLICATE_SAME_ACCESS)) {
            sysError = static_cast<int>(GetLastError());
            return eWaitResult::eOpenFailed;
        }
    }
    if (!h) h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) {
        // The remembered code of a child whose end was seen counts only when no process has the
        // id now: one that has is another process.
        sysError = static_cast<int>(GetLastError());
        if (sysError != ERROR_INVALID_PARAMETER || !RecallExitCode(pid, exitCode))
            return eWaitResult::eOpenFailed;
        codeKnown = true;
        return eWaitResult::eEnded;
    }
    const DWORD r = WaitForSingleObject(h, timeout == kWaitForever ? INFINITE : timeout);
    eWaitResult result = eWaitResult::eEnded;
    if (r == WAIT_TIMEOUT) {
        result = eWaitResult::eTimedOut;
    } else if (r != WAIT_OBJECT_0) {
        sysError = static_cast<int>(GetLastError());
        result = eWaitResult::eWaitFailed;
    } else {
        DWORD code = 0;
        if (GetExitCodeProcess(h, &code)) {
            exitCode = static_cast<int>(code);
            codeKnown = true;
        }
        std::lock_guard<std::mutex> lock(gChildLock);
        tChild *child = FindChildLocked(pid);
        int seen = 0;
        bool seenKnown = false;
        if (child) SeeChildEndLocked(child, seen, seenKnown);
    }
    CloseHandle(h);
    return result;
}

unsigned PlatformGetCurrentProcessId() {
    return GetCurrentProcessId();
}

bool PlatformGetCurrentProcessUser(cQV_String &user) {
    char small[2];
    DWORD size = sizeof small;
    if (GetUserNameA(small, &size)) {
        user = small;
        return true;
    }
    if (size < 2) return false;
    // The size includes the terminating NUL. A separate string keeps `user` intact when the buffer
    // cannot be had or the second call fails.
    cQV_String name;
    char *buf = name.GetBuffer(size);
    if (!buf) return false;
    if (!GetUserNameA(buf, &size)) return false;
    user = name;
    return true;
}

void PlatformSetSilentErrorMode() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

} // namespace Quorvel::detail
