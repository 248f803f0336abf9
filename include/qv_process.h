// Child processes and facts about the calling process.
//
// Processes are named by their numeric id; 0 means no process. Every operation opens the process
// anew by its id, except for the children that osCreateProcess started: the library holds on to
// each of them until it has seen it end (POSIX: the child stays unreaped; Windows: the library
// keeps a handle to it), so that its exit code is not lost, and then remembers the exit codes of
// the last 1024 children it has seen end, for osWaitForProcess.
#pragma once

#include "qv_error.h"
#include "qv_os_export.h"
#include "qv_string.h"

namespace Quorvel {

// Starts a program and returns its process id, or 0 on failure (code 5, module "osprocess",
// "Failed to create process: %s" with the system's text).
//
// The command line is `command` without its leading blanks and tabs, followed by one blank and
// `arguments` when `arguments` is neither null nor empty; nothing is quoted or escaped, with one
// exception: when `command` holds a blank or tab, no double quote, and a folder separator ('/' on
// POSIX; '\\', '/' or ':' on Windows), and names an existing file that is not a folder (Windows:
// also when only the name with ".exe" added exists and its last part has no extension), that file
// is the program and `command` is quoted in the line. A prefix of such a path that also names a
// program is never run. Otherwise the first token names the program; a command that carries
// arguments of its own (`prog -v`) or quotes its program (`"/dir x/prog" -v`) is used as it is.
// A null or blank `command` fails (the arguments are never taken for the program). The line is
// split into arguments by the Windows rules: blanks and tabs separate, double quotes group (a
// doubled quote inside a quoted part is one literal quote), 2n backslashes before a quote give n
// backslashes and 2n+1 give n backslashes and a literal quote, other backslashes are literal. The
// first token only groups by quotes. The program's own runtime on Windows splits the same way, and
// the program never sees an empty first argument from blanks before it. No shell is involved: `;`,
// `|`, `$(...)`, backticks, redirections and wildcards reach the program as text.
//
// The child gets the caller's environment and current folder. Windows: it inherits no handle, is
// detached from the caller's console, runs at normal priority, is shown with the show state 5, on
// `desktop` when that is neither null nor empty. POSIX: the program is looked up in PATH when the
// first token holds no slash; the child inherits no descriptor beyond standard input, output and
// error, leads a session of its own, and starts with an empty signal mask and every signal at its
// default action; `desktop` has no meaning. A program that cannot be started (missing, not
// executable, neither a binary nor a script with an interpreter line) fails here, never later in
// the child. The third and fourth strings are not used; they may be null.
QV_OS_API unsigned osCreateProcess(cQV_Error *err, const char *command, const char *arguments,
                                   const char *, const char *, const char *desktop);

// Sets `process` to 0. The process itself is not affected.
QV_OS_API void osCloseProcessHandle(unsigned &process);

// The calling process's id.
QV_OS_API unsigned osGetCurrentProcessId();

// True while the process runs; false for 0, for an id that names no process (a thread id
// included), and for a process that has ended. POSIX: a child that this library started and that
// has ended is reaped here, and those nobody asks about are reaped when the next child starts, so
// none stays behind as a zombie; any other zombie is reported as ended and left to its parent. A
// process of another user counts as running. Windows: a process that ended with exit code 259
// counts as ended as well.
QV_OS_API bool osIsProcessExist(unsigned &process);

// Ends the process at once; true on success. Does not wait for it to be gone and leaves `process`
// unchanged. Failures (code 5, module "osprocess"): "Invalid process id" for 0, "Failed to open
// process %d. %s" when no such process exists or it may not be ended, "Failed to kill process %d.
// %s" when ending it fails. Windows: the process ends with `exitCode`. POSIX: the process receives
// SIGKILL, so its exit status cannot be chosen; osWaitForProcess reports `exitCode` for a child
// that osCreateProcess started and that this call ended.
QV_OS_API bool osKillProcess(cQV_Error *err, unsigned &process, unsigned exitCode);

// Waits until the process has ended or `timeout` milliseconds have passed (0: asks once and returns
// at once; 4294967295: no limit). True when it has ended; `*exitCode` (when `exitCode` is not null)
// then holds its exit code where it can be told and is left unchanged where it cannot. The code
// can be told for a child that osCreateProcess started, also when osIsProcessExist or another wait
// has seen its end before (the last 1024 such children, while no other process has taken the
// id), and on Windows for any process that the caller may open; on POSIX not for other processes.
// Exit codes: what the program returned or passed to exit (POSIX: 0 to 255); a child that
// osKillProcess ended reports the `exitCode` given there, on both platforms; POSIX: a child that a
// signal ended otherwise reports 128 plus the signal's number (137 for SIGKILL, 143 for SIGTERM).
// The wait blocks in the system (Linux: on a process descriptor, or, where the kernel has none, in
// pauses of up to 10 ms). On POSIX it reaps only children that osCreateProcess started, never
// another child of the calling process (whose end it reports without its code). Several threads
// may wait for the same process at once; each gets the same result. Failures (code 5, module
// "osprocess"): "Invalid process id" for 0, "Process %d is still running after %u ms" when the
// time-out passes (nothing else changes), "Failed to open process %d. %s" when no such process
// exists (a thread's id included) or it may not be waited for, "Failed to wait for process %d. %s"
// when waiting fails. `process` is left unchanged.
QV_OS_API bool osWaitForProcess(cQV_Error *err, unsigned &process, unsigned timeout, int *exitCode);

// Puts the name of the account the calling process runs as into `user` (POSIX: the effective
// user). False when there is no name; `user` is then left as it was.
QV_OS_API bool osGetCurrentProcessUser(cQV_String &user);

// Windows: the system shows no dialog for critical errors, general protection faults or files that
// cannot be opened; the process gets the error instead. POSIX: does nothing (there are no such
// dialogs).
QV_OS_API void osSetSilentErrorMode();

} // namespace Quorvel
