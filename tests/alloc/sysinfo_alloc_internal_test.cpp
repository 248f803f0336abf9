// Allocation failures of the load monitors and the process figures. A monitor that cannot be
// made is null with the reason in the error record (code 7 for the object itself, the system
// reading's own code otherwise); a sample that cannot be read fails with the figures of the last
// good sample kept.
#include "alloc_steps.h"

#include "qv_error.h"
#include "qv_process.h"
#include "qv_sysinfo.h"
#include "qv_time.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quorvel;
using allocsteps::Case;
using allocsteps::StepThrough;

namespace {

// Asks the system monitor for the CPU, RAM, swap and swap-maximum figures together, so each of
// these reading paths is stepped.
const int kAll = eSysLoadCpu | eSysLoadRam | eSysLoadSwap | eSysLoadSwapMax;

// Linux reads the samples as text from /proc and allocates for it; the Windows calls fill
// records of the caller's.
#ifdef __linux__
const bool kSamplesAllocate = true;
#else
const bool kSamplesAllocate = false;
#endif

// Either code is accepted because a failure may hit the monitor object itself or a system reading
// inside Create. Only the memory case has a fixed message, checked as a prefix: rfind with
// position 0 matches only at the start.
void ExpectCreateFailure(const cQV_Error &err) {
    EXPECT_TRUE(err.code == kErrMemory || err.code == kErrSystem) << err.code;
    EXPECT_STREQ(err.file, "ossysinfo");
    if (err.code == kErrMemory) {
        EXPECT_EQ(std::string(err.text).rfind("Failed to allocate memory. Requested size:", 0), 0u)
            << (const char *)err.text;
    }
}

TEST(AllocStepsSysinfo, MonitorsAreMadeWholeOrNotAtAll) {
    cQV_Error err;
    iQV_SysLoadMon *sys = nullptr;
    // Each step resets err and makes a new monitor. A successful one is deleted in its check, and
    // a failed one is null, so nothing outlives the step.
    StepThrough({"system monitor", [&] { err.Reset(); },
                 [&] { sys = iQV_SysLoadMon::Create(&err, kAll); },
                 [&](bool failed) {
                     // A null monitor is allowed only when the step's allocation was refused.
                     if (!sys) {
                         EXPECT_TRUE(failed);
                         ExpectCreateFailure(err);
                         return;
                     }
                     EXPECT_EQ(err.code, kErrNone);
                     // A working monitor must report available RAM straight after Create, without
                     // an explicit Collect.
                     EXPECT_GT(sys->GetRamAvail(&err), 0);
                     delete sys;
                 }});
    iQV_ProcStatMon *proc = nullptr;
    StepThrough({"process monitor", [&] { err.Reset(); },
                 [&] { proc = iQV_ProcStatMon::Create(&err); },
                 [&](bool failed) {
                     if (!proc) {
                         EXPECT_TRUE(failed);
                         ExpectCreateFailure(err);
                         return;
                     }
                     EXPECT_EQ(err.code, kErrNone);
                     delete proc;
                 }});
}

TEST(AllocStepsSysinfo, SamplesFailAndTheMonitorGoesOn) {
    cQV_Error err;
    // One monitor, made before stepping, is sampled by every step, so a failed sample must leave
    // it usable.
    std::unique_ptr<iQV_SysLoadMon> sys(iQV_SysLoadMon::Create(&err, kAll));
    ASSERT_TRUE(sys) << (const char *)err.text;
    bool ok = false;
    long long ramBefore = 0;
    StepThrough({"system sample",
                 [&] {
                     err.Reset();
                     // The available RAM from the last good sample, read without an error record,
                     // is the figure a refused sample must leave in place.
                     ramBefore = sys->GetRamAvail(nullptr);
                 },
                 [&] { ok = sys->Collect(&err); },
                 [&](bool failed) {
                     if (!ok) {
                         EXPECT_TRUE(failed);
                         EXPECT_NE(err.code, kErrNone);
                         EXPECT_EQ(sys->GetRamAvail(nullptr), ramBefore);
                     }
                     // A later sample succeeds.
                     cQV_Error again;
                     // With allocation no longer failing, a fresh sample must succeed and give a
                     // positive RAM figure.
                     EXPECT_TRUE(sys->Collect(&again)) << (const char *)again.text;
                     EXPECT_GT(sys->GetRamAvail(nullptr), 0);
                 },
                 kSamplesAllocate});

    std::unique_ptr<iQV_ProcStatMon> proc(iQV_ProcStatMon::Create(&err));
    ASSERT_TRUE(proc) << (const char *)err.text;
    StepThrough({"process sample", [&] { err.Reset(); }, [&] { ok = proc->Collect(&err); },
                 [&](bool failed) {
                     if (!ok) {
                         EXPECT_TRUE(failed);
                         EXPECT_NE(err.code, kErrNone);
                     }
                     cQV_Error again;
                     EXPECT_TRUE(proc->Collect(&again)) << (const char *)again.text;
                     EXPECT_GT(proc->GetProcMemoryLoad(), 0u);
                 },
                 kSamplesAllocate});
}

TEST(AllocStepsSysinfo, ProcessFigures) {
    unsigned long long size = 0;
    StepThrough({"memory use", [&] { size = 1; }, [&] { size = osGetCurProcVMSize(); },
                 [&](bool failed) {
                     // Only a read that met no refused allocation must give a positive size; a
                     // failed one may return anything.
                     if (!failed) {
                         EXPECT_GT(size, 0u);
                     }
                 },
                 kSamplesAllocate});
    cQV_SysTime time;
    bool read = false;
    const unsigned self = osGetCurrentProcessId();
    // Each step clears read; the call must either succeed or have met a refused allocation.
    StepThrough({"processor time of a process", [&] { read = false; },
                 [&] { read = osGetProcessTime(self, time); },
                 [&](bool failed) { EXPECT_TRUE(read || failed); }, kSamplesAllocate});
}

} // namespace
