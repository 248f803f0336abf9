// Allocation failures of the synchronisation objects: one chosen nothrow allocation on the
// calling thread fails (alloc_steps.h).
#include "alloc_steps.h"

#include "qv_error.h"
#include "qv_event.h"
#include "qv_process.h"
#include "qv_thread.h"
#include "base/test_hooks.h"
#include "sync/sync_os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Quorvel;
using allocsteps::FailNthAllocation;

namespace {

// A non-null marker that the handle tests preset, so they can see whether a failed create wrote to
// the handle at all.
void *const kUntouched = reinterpret_cast<void *>(0x1234);

// Counts runs of Routine and Callback; each thread test resets it first and expects zero
// afterwards, showing that a failed start ran neither.
std::atomic<int> gCalls{0};

unsigned Routine(void *) {
    gCalls.fetch_add(1);
    return 0;
}

void Callback(bool, unsigned, void *, unsigned) {
    gCalls.fetch_add(1);
}

// Failing the first allocation hits the thread's start record; the message carries its size, which
// the test expects to be three pointers.
TEST(AllocFailure, ThreadStartRecordReportsItsSize) {
    gCalls.store(0);
    cQV_Error err;
    void *thread;
    {
        // The guard's scope limits the failure to the create call, so the checks after it allocate
        // normally.
        FailNthAllocation fail(1);
        thread = osCreateThread(&err, &Routine, nullptr, &Callback);
    }
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(err.code, kErrMemory);
    EXPECT_STREQ(err.file, "osthread");
    EXPECT_EQ(std::string(err.text), "Failed to allocate memory for new thread. Requested size:" +
                                         std::to_string(3 * sizeof(void *)));
    EXPECT_EQ(gCalls.load(), 0);
}

#ifdef _WIN32
const int kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
const int kRefusal = ERROR_NOT_ENOUGH_MEMORY;
// Leaves code as the calling thread's last system error, the Windows last-error value or errno, as
// a failing system call would.
void SetSysError(int code) {
    SetLastError(static_cast<DWORD>(code));
}
#else
const int kNoMemory = ENOMEM;
const int kRefusal = EAGAIN;
void SetSysError(int code) {
    errno = code;
}
#endif

// Runs in place of the system's thread start while the hook guard lives: it sets the refusal code
// and reports failure without starting anything.
bool RefuseToStart(void *, void *&) {
    SetSysError(kRefusal);
    return false;
}

TEST(StartFailure, RefusedThreadReportsTheSystemReasonAndRunsNothing) {
    gCalls.store(0);
    cQV_Error err;
    void *thread = nullptr;
    {
        // Only the start itself is refused, so the start record is allocated and must be freed
        // again on this path.
        detail::tTestHookGuard refuse(detail::gTestHooks.startThread, &RefuseToStart);
        thread = osCreateThread(&err, &Routine, nullptr, &Callback);
    }
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(err.code, kErrThread);
    EXPECT_STREQ(err.file, "osthread");
    // The expected text is built from the same lookup of the refusal code, so the test does not
    // depend on the system's wording; it only requires that wording to be non-empty.
    const std::string reason(osGetSysErrorStr(kRefusal));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(std::string(err.text), "Failed to create new thread. " + reason);
    EXPECT_EQ(gCalls.load(), 0);
    // The start record was freed again; the leak checker of the address-sanitizer build
    // reports it otherwise.
}

TEST(AllocFailure, CriticalSectionLeavesTheHandleAlone) {
    ASSERT_GT(detail::kCriticalSectionSize, 0u);
    cQV_Error err;
    void *cs = kUntouched;
    bool ok;
    {
        FailNthAllocation fail(1);
        ok = osCreateCriticalSection(&err, cs);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(cs, kUntouched);
    EXPECT_EQ(err.code, kErrMemory);
    EXPECT_STREQ(err.file, "osmutex");
    EXPECT_EQ(std::string(err.text), "Failed to allocate memory. Requested size:" +
                                         std::to_string(detail::kCriticalSectionSize));
}

// The first allocation of osCreateMutex fails before any error is recorded: the call returns
// false, the handle keeps its marker, and err stays clear with empty text.
TEST(AllocFailure, MutexRecordFailsWithoutAReport) {
    cQV_Error err;
    void *m = kUntouched;
    bool ok;
    {
        FailNthAllocation fail(1);
        ok = osCreateMutex(&err, m);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(m, kUntouched);
    EXPECT_TRUE(err.IsNotError());
    EXPECT_STREQ(err.text, "");
}

// Failing the second allocation reaches the mutex's guard, reported as a memory error from
// osmutex; the handle still keeps its marker, so nothing half-made is handed out.
TEST(AllocFailure, MutexGuardFailureIsReportedAndUndone) {
    cQV_Error err;
    void *m = kUntouched;
    bool ok;
    {
        FailNthAllocation fail(2);
        ok = osCreateMutex(&err, m);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(m, kUntouched);
    EXPECT_EQ(err.code, kErrMemory);
    EXPECT_STREQ(err.file, "osmutex");
}

#ifndef _WIN32
// Events are the library's own objects on POSIX, so running out of memory is what makes their
// creation fail there.
TEST(AllocFailure, EventReportsCodeOneAndNullsTheHandle) {
    // Unlike the mutex and critical-section tests, this one expects the handle to be set to null
    // on failure.
    cQV_Error err;
    void *e = kUntouched;
    bool ok;
    {
        FailNthAllocation fail(1);
        ok = osCreateEvent(&err, true, e);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(err.code, kErrSystem);
    EXPECT_STREQ(err.file, "osevent");
    EXPECT_EQ(std::string(err.text),
              "Failed to create event. WSAGetLastError()=" + std::to_string(ENOMEM));
}

// The third allocation of osCreateMutex belongs to its event here; that failure surfaces with the
// event's code and file, not the mutex's.
TEST(AllocFailure, MutexEventFailureIsReportedAndUndone) {
    cQV_Error err;
    void *m = kUntouched;
    bool ok;
    {
        FailNthAllocation fail(3);
        ok = osCreateMutex(&err, m);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(m, kUntouched);
    EXPECT_EQ(err.code, kErrSystem);
    EXPECT_STREQ(err.file, "osevent");
}
#endif

// The command line is composed in standard strings: their out-of-memory exception ends the start
// before anything runs, and is reported as the system's out-of-memory error.
TEST(AllocFailure, ProcessStartReportsTheSystemsOutOfMemoryError) {
    cQV_Error err;
    unsigned pid;
    // Longer than any string keeps without an allocation of its own.
    const char command[] = "qv-no-such-program-anywhere-4711";
    // RunStep fails the first allocation made through throwing new during the call and reports
    // whether one failed.
    const bool failed = allocsteps::RunStep(
        1, [&] { pid = osCreateProcess(&err, command, "an argument", nullptr, nullptr, nullptr); },
        allocsteps::eScope::ThrowingNew);
    EXPECT_TRUE(failed) << "no allocation failed";
    // A pid of 0 marks that no process was started.
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(err.code, kErrProcess);
    EXPECT_STREQ(err.file, "osprocess");
    EXPECT_EQ(std::string(err.text),
              "Failed to create process: " + std::string(osGetSysErrorStr(kNoMemory)));
}

} // namespace
