// The system and process monitors: sampling, the load formulas and their failures. The platform
// files only read the counters.
#include "sysinfo/monitor.h"

#include "base/error_codes.h"
#include "sysinfo/sysinfo_os.h"
#include "base/no_throw.h"
#include "base/test_hooks.h"

#include <new>

namespace Quorvel {

namespace {

const char kModule[] = "ossysinfo";

// The failures of the processor-load counter name the calls of the platform where the counter
// came from, on every platform: the texts are part of the interface (callers match on them).
const char *CounterOpenCall(detail::eCounterOpenStep failedAt) {
    // Any step other than eCounterOpenSet is reported as PdhAddCounter.
    return failedAt == detail::eCounterOpenSet ? "PdhOpenQuery" : "PdhAddCounter";
}

bool Requested(int mask, int figure) {
    return (mask & figure) != 0;
}

cQV_String SysErrorText() {
    return osGetSysErrorStr(osGetSysError());
}

} // namespace

namespace detail {

int SystemCpuLoad(long long prevTotal, long long prevIdle, long long curTotal, long long curIdle) {
    const long long total = curTotal - prevTotal;
    const long long idle = curIdle - prevIdle;
    // With T = 200 and I = 50 (prev 1000/800, cur 1200/850), load = 150 / 200 * 100 + 0.5 = 75.5,
    // which truncates to 75. T = 0 would divide by zero, so it gives 0 instead.
    if (total == 0) return 0;
    const double load =
        static_cast<double>(total - idle) / static_cast<double>(total) * 100.0 + 0.5;
    // Limit before converting: counters that went backwards give a value far outside int.
    if (!(load > 0)) return 0;
    if (load >= 100) return 100;
    return static_cast<int>(load);
}

bool ProcessCpuLoad(unsigned long long processorTime, unsigned long long wallTime, int cpuCount,
                    int &load) {
    // A zero wall span fails before load is written, so the caller's value is left as it was.
    if (wallTime == 0) return false;
    const double span = static_cast<double>(cpuCount) * static_cast<double>(wallTime);
    load = 0;
    // A zero span comes from cpuCount 0; that counts as success with load 0. Example: P = 50, N =
    // 4, W = 100 gives 50 / 400 * 100 + 0.5 = 13, which truncates to 13.
    if (span == 0) return true;
    const double v = static_cast<double>(processorTime) / span * 100.0 + 0.5;
    if (!(v > 0))
        load = 0;
    else if (v >= 100)
        load = 100;
    else
        load = static_cast<int>(v);
    return true;
}

// Runs when the last shared_ptr owner lets go, so one close serves every copy of the monitor.
tSharedCpuCounter::~tSharedCpuCounter() {
    PlatformCloseCpuLoadCounter(counter);
}

} // namespace detail

// --- system monitor ------------------------------------------------------------------------------

iQV_SysLoadMon::~iQV_SysLoadMon() = default;

iQV_SysLoadMon *iQV_SysLoadMon::Create(cQV_Error *error, int mask) {
    cSysLoadMon *mon = new (std::nothrow) cSysLoadMon;
    if (!mon) {
        QV_FAIL(error, kErrMemory, "Failed to allocate memory. Requested size:%d",
                static_cast<int>(sizeof(cSysLoadMon)));
        return nullptr;
    }
    // Init has already filled error on failure, so only the object is freed here.
    if (!mon->Init(error, mask)) {
        delete mon;
        return nullptr;
    }
    return mon;
}

cSysLoadMon::~cSysLoadMon() {
    // Drops only this copy's share of the counter.
    cSysLoadMon::Done();
}

void cSysLoadMon::ReadSystemTimes() {
    detail::tCpuTimes t;
    // A failed read stores 0 for both current figures.
    if (!detail::PlatformReadSystemTimes(t)) t = detail::tCpuTimes();
    _curTotal = t.busyPlusIdle;
    _curIdle = t.idle;
}

bool cSysLoadMon::Init(cQV_Error *error, int mask) {
    // Starting with Done makes a repeated Init give up the counter of an earlier one.
    Done();
    _mask = mask;
    _ramAvail = _swapAvail = _swapMax = 0;
    // The mode is chosen by the test hook if set, otherwise by the platform, and is given the
    // monitor's current mode.
    _sampling = detail::gTestHooks.chooseSamplingMode
                    ? detail::gTestHooks.chooseSamplingMode(_sampling)
                    : detail::PlatformChooseSamplingMode(_sampling);
    if (Requested(_mask, eSysLoadCpu)) {
        if (_sampling) {
            // Takes a first sample, so that the Collect at the end of Init has a previous reading
            // to measure against.
            ReadSystemTimes();
        } else {
            // Copies of the monitor share the counter; the last one closes it.
            std::shared_ptr<detail::tSharedCpuCounter> shared;
            detail::NoThrowAlloc([&] { shared = std::make_shared<detail::tSharedCpuCounter>(); });
            if (!shared) {
                return QV_FAIL(error, kErrMemory, "Failed to allocate memory. Requested size:%d",
                               static_cast<int>(sizeof(detail::tSharedCpuCounter)));
            }
            // Starts at the first step, so a failure that does not update it is reported as
            // PdhOpenQuery.
            detail::eCounterOpenStep failedAt = detail::eCounterOpenSet;
            const long status = detail::PlatformOpenCpuLoadCounter(shared->counter, failedAt);
            if (status != 0) {
                return QV_FAIL(error, kErrSystem, "%s failed. Error code = %d",
                               CounterOpenCall(failedAt), static_cast<int>(status));
            }
            // Stored only after a successful open; on failure the local shared pointer is the sole
            // owner and is released on return.
            _counter = shared;
        }
    }
    // A successful Init has therefore already taken one sample, and a failing first Collect fails
    // Init.
    return Collect(error);
}

bool cSysLoadMon::Collect(cQV_Error *error) {
    if (Requested(_mask, eSysLoadCpu)) {
        if (_sampling) {
            // Current becomes previous before the new read, so the load measures the span between
            // the last two Collect calls.
            _prevTotal = _curTotal;
            _prevIdle = _curIdle;
            ReadSystemTimes();
        } else {
            // Reached in counter mode once Done has dropped the counter.
            if (!_counter) return QV_FAIL(error, kErrSystem, "Query is not valid");
            const long status = detail::PlatformSampleCpuLoadCounter(_counter->counter);
            if (status != 0)
                return QV_FAIL(error, kErrSystem, "PdhCollectQueryData failed. Error code = %d",
                               static_cast<int>(status));
        }
    }
    // One memory read serves any of the three memory figures.
    if (Requested(_mask, eSysLoadRam | eSysLoadSwap | eSysLoadSwapMax)) {
        detail::tMemStatus m;
        // On failure the figures from the previous Collect stay in place.
        if (!detail::PlatformReadMemoryStatus(m)) {
            return QV_FAIL(error, kErrSystem, "GlobalMemoryStatusEx failed: %s",
                           static_cast<const char *>(SysErrorText()));
        }
        _ramAvail = m.ramAvail;
        _swapAvail = m.swapAvail;
        _swapMax = m.swapMax;
    }
    return true;
}

int cSysLoadMon::GetCpuLoad(cQV_Error *error) {
    if (!Requested(_mask, eSysLoadCpu)) {
        QV_FAIL(error, kErrSystem, "Value is not requested");
        return 0;
    }
    // Sampling mode computes the load from stored samples, with no system call here.
    if (_sampling) return detail::SystemCpuLoad(_prevTotal, _prevIdle, _curTotal, _curIdle);
    if (!_counter) {
        QV_FAIL(error, kErrSystem, "Counter is not valid");
        return 0;
    }
    double value = 0;
    const long status = detail::PlatformReadCpuLoadCounter(_counter->counter, value);
    if (status != 0) {
        QV_FAIL(error, kErrSystem, "PdhGetFormattedCounterValue failed. Error code = %d",
                static_cast<int>(status));
        return 0;
    }
    // The counter's own figure, rounded but not limited.
    return static_cast<int>(value + 0.5);
}

long long cSysLoadMon::GetRamAvail(cQV_Error *error) {
    // A figure not in the mask fails and reads as 0.
    if (Requested(_mask, eSysLoadRam)) return _ramAvail;
    QV_FAIL(error, kErrSystem, "Value is not requested");
    return 0;
}

long long cSysLoadMon::GetSwapAvail(cQV_Error *error) {
    if (Requested(_mask, eSysLoadSwap)) return _swapAvail;
    QV_FAIL(error, kErrSystem, "Value is not requested");
    return 0;
}

long long cSysLoadMon::GetSwapMax(cQV_Error *error) {
    if (Requested(_mask, eSysLoadSwapMax)) return _swapMax;
    QV_FAIL(error, kErrSystem, "Value is not requested");
    return 0;
}

void cSysLoadMon::Done() {
    // The counter itself is closed only when no copy still holds it.
    _counter.reset();
}

// --- process monitor -----------------------------------------------------------------------------

iQV_ProcStatMon::~iQV_ProcStatMon() = default;

iQV_ProcStatMon *iQV_ProcStatMon::Create(cQV_Error *error) {
    cProcStatMon *mon = new (std::nothrow) cProcStatMon;
    if (!mon) {
        QV_FAIL(error, kErrMemory, "Failed to allocate memory. Requested size:%d",
                static_cast<int>(sizeof(cProcStatMon)));
        return nullptr;
    }
    if (!mon->Init(error)) {
        delete mon;
        return nullptr;
    }
    return mon;
}

cProcStatMon::~cProcStatMon() = default;

bool cProcStatMon::Init(cQV_Error *error) {
    _curFaults = 0;
    unsigned long long start = 0;
    if (!detail::PlatformReadProcessStart(start)) {
        return QV_FAIL(error, kErrSystem, "GetProcessTimes failed. %s",
                       static_cast<const char *>(SysErrorText()));
    }
    // The first Collect therefore measures from process start with 0 processor time: the average
    // load since the process began.
    _curWall = start;
    _curCpu = 0;
    return true;
}

bool cProcStatMon::Collect(cQV_Error *error) {
    // Previous readings are shifted before any read. If the processor read below fails, the
    // current values equal the previous ones, the wall span is 0, and GetProcCpuLoad then reports
    // its failure.
    _prevWall = _curWall;
    _prevCpu = _curCpu;
    _prevFaults = _curFaults;
    unsigned long long cpu = 0;
    if (!detail::PlatformReadProcessCpu(cpu)) {
        return QV_FAIL(error, kErrSystem, "GetProcessTimes failed. %s",
                       static_cast<const char *>(SysErrorText()));
    }
    _curWall = detail::PlatformGetWallTime();
    _curCpu = cpu;
    unsigned long long faults = 0, workingSet = 0;
    // If this read fails, faults keep prev equal to cur, so the fault count reads 0.
    if (!detail::PlatformReadProcessMemory(faults, workingSet)) {
        return QV_FAIL(error, kErrSystem, "GetProcessMemoryInfo failed. %s",
                       static_cast<const char *>(SysErrorText()));
    }
    // The count is kept in 32 bits; the difference of two readings stays right across a wrap.
    _curFaults = static_cast<unsigned>(faults);
    _memory = workingSet;
    return true;
}

int cProcStatMon::GetProcCpuLoad(cQV_Error *error) {
    int load = 0;
    // Both differences are unsigned, so each needs the current reading to be no smaller than the
    // previous one.
    if (!detail::ProcessCpuLoad(_curCpu - _prevCpu, _curWall - _prevWall,
                                cQV_SysInfo::GetCpuCount(), load)) {
        QV_FAIL(error, kErrSystem, "Failed to calculate");
        return 0;
    }
    return load;
}

int cProcStatMon::GetProcPageFaultCount() {
    // The unsigned difference survives a wrap: prev 4294967290 and cur 6 give 12.
    return static_cast<int>(_curFaults - _prevFaults);
}

unsigned long long cProcStatMon::GetProcMemoryLoad() {
    return _memory;
}

// --- free functions ------------------------------------------------------------------------------

unsigned long long osGetCurProcVMSize() {
    unsigned long long faults = 0, workingSet = 0;
    // A failed read gives 0.
    return detail::PlatformReadProcessMemory(faults, workingSet) ? workingSet : 0;
}

void osGetProcessTime(cQV_SysTime &time) {
    unsigned long long cpu = 0;
    // A failed read gives a time of 0.
    if (!detail::PlatformReadProcessCpu(cpu)) cpu = 0;
    time = cQV_SysTime(static_cast<uint64_t>(cpu * 100ULL));
}

bool osGetProcessTime(unsigned int processId, cQV_SysTime &time) {
    unsigned long long cpu = 0;
    // When the process is not opened, time is left untouched. When it is opened but its times
    // cannot be read, time is set to 0. Both cases return false.
    switch (detail::PlatformGetProcessTime(processId, cpu)) {
    case detail::eProcTimeResult::eProcTimeNotOpened:
        return false;
    case detail::eProcTimeResult::eProcTimeNotRead:
        time = cQV_SysTime(static_cast<uint64_t>(0));
        return false;
    case detail::eProcTimeResult::eProcTimeRead:
        break;
    }
    time = cQV_SysTime(static_cast<uint64_t>(cpu * 100ULL));
    return true;
}

} // namespace Quorvel
