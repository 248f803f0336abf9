// Threads: the start record, the start steps and the priority levels shared by every platform.
#include "qv_thread.h"
#include "base/error_codes.h"

#include "qv_error.h"
#include "sync/sync_os.h"
#include "base/test_hooks.h"

#include <new>

namespace Quorvel {

namespace {

const char kModule[] = "osthread";

// Owned by the new thread from the moment it exists; freed by its start steps.
struct tThreadStart {
    unsigned (*routine)(void *);
    void *arg;
    // Called on the new thread twice: with true, the thread's id, arg and 0 before routine runs,
    // then with false, the same id, arg and routine's exit code after it returns; it may be null.
    void (*callback)(bool, unsigned, void *, unsigned);
};

} // namespace

namespace detail {

// The id is read once, so both callback calls report the same value. A null routine gives exit
// code 0, and the record is freed only after the last callback.
unsigned RunThreadStart(void *record) {
    tThreadStart *start = static_cast<tThreadStart *>(record);
    const unsigned id = osGetCurrentThreadId();
    if (start->callback) start->callback(true, id, start->arg, 0);
    const unsigned exitCode = start->routine ? start->routine(start->arg) : 0;
    if (start->callback) start->callback(false, id, start->arg, exitCode);
    delete start;
    return exitCode;
}

} // namespace detail

void *osCreateThread(cQV_Error *err, unsigned (*routine)(void *), void *arg,
                     void (*callback)(bool, unsigned, void *, unsigned)) {
    tThreadStart *start = new (std::nothrow) tThreadStart;
    if (!start) {
        QV_FAIL(err, kErrMemory, "Failed to allocate memory for new thread. Requested size:%d",
                static_cast<int>(sizeof(tThreadStart)));
        return nullptr;
    }
    start->routine = routine;
    start->arg = arg;
    start->callback = callback;

    void *handle = nullptr;
    // A test hook, when set, replaces the platform call and must keep its contract.
    const auto startThread = detail::gTestHooks.startThread ? detail::gTestHooks.startThread
                                                            : &detail::PlatformCreateThread;
    if (!startThread(start, handle)) {
        // Read the reason before anything else can overwrite it.
        const int sysError = osGetSysError();
        // A failed start leaves the record with the caller, so it is freed here. After a
        // successful start, the new thread frees it.
        delete start;
        QV_FAIL(err, kErrThread, "Failed to create new thread. %s",
                static_cast<const char *>(osGetSysErrorStr(sysError)));
        return nullptr;
    }
    return handle;
}

void osCloseThread(void *&thread) {
    if (!thread) return;
    detail::PlatformCloseThread(thread);
    // Cleared so that closing the same variable again does nothing.
    thread = nullptr;
}

unsigned osGetCurrentThreadId() {
    return detail::PlatformGetCurrentThreadId();
}

int osGetPriority() {
    int value = 0;
    // A priority the system cannot report counts as level 0.
    if (!detail::PlatformGetPriority(value)) return 0;
    return detail::LevelOfSystemPriority(detail::PlatformPriorityScale(), value);
}

void osSetPriority(int priority) {
    // Levels outside -2..2 are ignored, which also keeps the niceness table index level + 2 within
    // 0..4.
    if (priority < -2 || priority > 2) return;
    detail::PlatformSetPriority(
        detail::SystemPriorityOfLevel(detail::PlatformPriorityScale(), priority));
}

void osSleep(unsigned milliseconds) {
    detail::PlatformSleep(milliseconds);
}

void osThreadDisableSignals() {}

} // namespace Quorvel
