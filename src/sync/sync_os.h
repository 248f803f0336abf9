// Platform primitives behind threads, events and critical sections. The shared code in thread.cpp,
// event.cpp, critical_section.cpp and rwmutex.cpp is written once against these. Implemented in
// event_posix.cpp (any POSIX system, over the wait words), thread_linux.cpp,
// critical_section_linux.cpp and event_linux.cpp (Linux: the kernel thread id and futexes) and
// the *_win32.cpp files.
#pragma once

#include "sync/thread_priority.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvel::detail {

// ---- Threads ----
// Runs the start steps of a new thread on the start record (callback, routine, callback,
// free the record) and returns the exit code. Called by the platform's thread entry.
unsigned RunThreadStart(void *record);

// Starts a platform thread that calls RunThreadStart(record). On success stores the thread
// handle and returns true; on failure leaves the reason where osGetSysError() reads it and
// returns false (the record is then still the caller's).
bool PlatformCreateThread(void *record, void *&handle);

// Waits for the thread to end and releases the handle. A thread that passes its own handle
// releases it without waiting.
void PlatformCloseThread(void *handle);

// The system's id of the calling thread.
unsigned PlatformGetCurrentThreadId();

// The scale of the values the two calls below take and give.
ePriorityScale PlatformPriorityScale();

// Sets the calling thread's priority to `value` on the system's scale.
void PlatformSetPriority(int value);

// Reads the calling thread's priority on the system's scale; false when the system cannot tell.
bool PlatformGetPriority(int &value);

// Suspends the calling thread for at least `milliseconds`.
void PlatformSleep(unsigned milliseconds);

// ---- Events ----
// Creates a manual-reset event; null on failure with the reason where osGetSysError() reads it.
void *PlatformCreateEvent(bool signalled);
void PlatformDestroyEvent(void *event);
void PlatformSetEvent(void *event);
void PlatformResetEvent(void *event);
// Most events one wait accepts.
const int kMaxWaitEvents = 64;
// Waits for any of count (1..kMaxWaitEvents) non-null events; the index of the lowest signalled
// one, or -1 on time-out or failure. timeout 4294967295 waits without limit. The events stay in
// being until the wait returns, even when they are destroyed meanwhile.
int PlatformWaitForEvents(int count, void **events, unsigned timeout);

// ---- Wait words (the POSIX events sleep on them; futexes on Linux) ----
// Sleeps while *word holds expected, until a wake for word, until the monotonic clock (as read by
// clock_gettime(CLOCK_MONOTONIC)) reaches deadlineNs, or for no reason at all; a negative
// deadlineNs has no limit. False only when the deadline has passed.
bool PlatformWaitWord(std::atomic<std::uint32_t> *word, std::uint32_t expected,
                      std::int64_t deadlineNs);
// Wakes at most count threads sleeping on word.
void PlatformWakeWord(std::atomic<std::uint32_t> *word, int count);

// ---- Critical sections ----
// Bytes of one platform lock object; the shared code allocates them.
extern const std::size_t kCriticalSectionSize;
void PlatformCreateCriticalSection(void *section);
void PlatformDestroyCriticalSection(void *section);
void PlatformEnterCriticalSection(void *section);
void PlatformLeaveCriticalSection(void *section);

} // namespace Quorvel::detail
