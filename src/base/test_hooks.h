// The places where a test puts a call or a value of its own in place of the library's, to reach
// a path the system seldom takes: a refused thread start, a full disk under a configuration save,
// another end-of-text byte, an event destroyed under a waiter, the counter mode of a load monitor.
// They live in this one table. Each entry is named for what it stands in for, and an empty entry
// (null) means the library's own behaviour; the library reads the entry where it would act, and a
// test sets it and empties it again (tTestHookGuard). Nothing outside the tests sets an entry.
#pragma once

#include <cstddef>

namespace Quorvel::detail {

struct tTestHooks {
    // Starts the platform thread of osCreateThread in place of PlatformCreateThread.
    bool (*startThread)(void *record, void *&handle) = nullptr;
    // Called before every block a configuration save hands to the file; false fails that write
    // as a full disk would.
    bool (*writeCfgBlock)(const char *data, size_t n) = nullptr;
    // The byte at which the configuration reader stops as at the end of the file (-1: none), in
    // place of the platform's text-mode end of file.
    const int *cfgTextEnd = nullptr;
    // Called by an event wait on the waiting thread once it holds its events and is about to
    // sleep on them.
    void (*eventWaitStarts)() = nullptr;
    // Chooses a system load monitor's sampling mode in place of PlatformChooseSamplingMode.
    bool (*chooseSamplingMode)(bool current) = nullptr;
};

extern tTestHooks gTestHooks;

// Sets one entry for a scope and empties it again at the end of it.
template <typename T> class tTestHookGuard {
public:
    tTestHookGuard(T &entry, T value) : _entry(entry) { _entry = value; }
    ~tTestHookGuard() { _entry = nullptr; }
    tTestHookGuard(const tTestHookGuard &) = delete;
    tTestHookGuard &operator=(const tTestHookGuard &) = delete;

private:
    T &_entry;
};

} // namespace Quorvel::detail
