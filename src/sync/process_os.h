// Platform primitives behind the process functions (internal). Implemented in process_linux.cpp
// (Linux: /proc for processes that are not ours, closing inherited descriptors at spawn) and
// process_win32.cpp.
#pragma once

#include "qv_string.h"

#include <string>
#include <vector>

namespace Quorvel::detail {

// Starts a program with `commandLine`. The program is `program` when that is not null (a file that
// PlatformFindProgramFile found; no search), otherwise the one that the first token of
// `commandLine` names. Returns its id, or 0 with the system's error code in `sysError`. May throw
// std::bad_alloc, but only before the program is started.
unsigned PlatformCreateProcess(const char *program, const char *commandLine, const char *desktop,
                               int &sysError);

// The characters after which a path names a folder: "/" on POSIX, "\\/:" on Windows (where a drive
// letter ends in a colon).
extern const char kFolderSeparators[];

// True when `path` names an existing file that is not a folder; `program` then holds the name to
// start it by (Windows: `path` with ".exe" added when only that file exists and the last part of
// `path` has no extension). May throw std::bad_alloc.
bool PlatformFindProgramFile(const char *path, std::string &program);

// Decides whether `command` as a whole names the program, although it holds blanks that would
// otherwise end the program's token: it must hold a blank, no double quote, one of `separators`
// (a bare name is searched, never taken from the current folder), and `findFile` must find it.
// `program` then holds the name to start it by. May throw std::bad_alloc.
bool WholeCommandProgram(const char *command, const char *separators,
                         bool (*findFile)(const char *path, std::string &program),
                         std::string &program);

// The system's error codes for "no such program" and "out of memory", for the messages of failures
// found before the system is asked.
extern const int kNoProgramError;
extern const int kNoMemoryError;

// True while the process `pid` (not 0) runs.
bool PlatformIsProcessExist(unsigned pid);

enum class eKillResult { eKilled, eOpenFailed, eKillFailed };

enum class eWaitResult { eEnded, eTimedOut, eOpenFailed, eWaitFailed };

// The time-out that never ends.
constexpr unsigned kWaitForever = 0xFFFFFFFFu;

// Waits until the process `pid` (not 0) has ended, or `timeout` milliseconds (kWaitForever: no
// limit) have passed. On eEnded, `codeKnown` tells whether `exitCode` holds its exit code; on
// eOpenFailed and eWaitFailed `sysError` holds the reason.
eWaitResult PlatformWaitForProcess(unsigned pid, unsigned timeout, int &exitCode, bool &codeKnown,
                                   int &sysError);

// Ends the process `pid` (not 0); on failure `sysError` holds the reason.
eKillResult PlatformKillProcess(unsigned pid, unsigned exitCode, int &sysError);

unsigned PlatformGetCurrentProcessId();
bool PlatformGetCurrentProcessUser(cQV_String &user);
void PlatformSetSilentErrorMode();

// Splits a command line into program and arguments by the Windows rules (see osCreateProcess).
// An empty or blank line gives no token at all. May throw std::bad_alloc.
void SplitCommandLine(const char *commandLine, std::vector<std::string> &args);

} // namespace Quorvel::detail
