// The children that PlatformCreateProcess started and whose end has not been seen yet, and the
// exit codes of those whose end has (internal). Written once for both platforms; the platform only
// looks at one child through PlatformSeeChildEnd.
#pragma once

#include <cstddef>
#include <mutex>

namespace Quorvel::detail {

// A child whose end nobody has seen yet. On POSIX only these are ever reaped: waiting for any
// other child would steal its exit status from the code that started it. On Windows the handle
// keeps the process object, and so its exit code, until the end is seen and the code remembered,
// as a child stays unreaped on POSIX.
struct tChild {
    unsigned pid = 0;
    void *handle = nullptr; // Windows: the process handle; unused on POSIX
    // POSIX: osKillProcess ended the child and asked for killCode as its exit code, which it
    // then reports as on Windows.
    bool killed = false;
    int killCode = 0;
    tChild *next = nullptr;
};

// What a look at a tracked child finds.
enum class eChildEnd {
    eRunning,
    eEnded, // it has ended, and its end is now seen (POSIX: reaped; Windows: its handle closed)
    // No longer the library's child (POSIX: reaped elsewhere, or this process is a fork of the
    // one that started it).
    eGone,
};

// Looks, without waiting, whether the tracked child has ended (platform). On eEnded with the
// exit code read, stores it in `exitCode` and sets `codeKnown`.
eChildEnd PlatformSeeChildEnd(tChild &child, int &exitCode, bool &codeKnown);

// Guards the list of tracked children: the calls named ...Locked are made under it.
extern std::mutex gChildLock;

// The tracked child `pid`, or null.
tChild *FindChildLocked(unsigned pid);

// Looks at the tracked child `child`. Unless it runs, drops it from the list (the record is then
// freed) and remembers its exit code when that was read; then, as with PlatformSeeChildEnd,
// `exitCode` holds it and `codeKnown` is set.
eChildEnd SeeChildEndLocked(tChild *child, int &exitCode, bool &codeKnown);

// Tracks the child `pid` just started, with its `handle` (Windows; null on POSIX): forgets any
// old exit code for its id, and first sees the end of every tracked child that has ended, so that
// children nobody asks about do not pile up. False when memory for the record runs out: the child
// is then not tracked, and the caller releases what it holds for it.
bool TrackChild(unsigned pid, void *handle);

// The exit codes of children that have been seen to end, for a later wait: the last
// kRememberedExitCodes of them. Safe from any thread.
constexpr size_t kRememberedExitCodes = 1024;
void RememberExitCode(unsigned pid, int exitCode);
bool RecallExitCode(unsigned pid, int &exitCode);
// A new child with this id: an old code for it no longer applies.
void ForgetExitCode(unsigned pid);

} // namespace Quorvel::detail
