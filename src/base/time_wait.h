// Retrying an attempt for a bounded time, measured on a monotonic clock (internal). A loop that
// counts its pauses instead overshoots wherever a pause lasts longer than asked: on Windows a
// 5 ms sleep lasts a timer tick, about 15.6 ms, so a 1 s wait would take more than 3 s.
#pragma once

#include <cstdint>

namespace Quorvel::detail {

// The clock a wait is measured on and the pause between attempts; the library uses the
// system's monotonic clock (SystemWaitClock), a test a clock of its own.
struct tWaitClock {
    uint64_t (*nowMs)();
    void (*sleepMs)(unsigned ms);
};

const tWaitClock &SystemWaitClock();

enum class eAttempt { Done, Busy, Failed };

// Calls attempt() until it returns Done or Failed, or returns Busy after waitMs milliseconds
// have passed since the first call; between attempts it pauses pauseMs, or only the rest of the
// wait when less is left. A wait of 0 makes one attempt. Returns the last attempt's result.
template <typename Attempt>
eAttempt RetryWhileBusy(unsigned waitMs, unsigned pauseMs, Attempt attempt,
                        const tWaitClock &clock = SystemWaitClock()) {
    const uint64_t start = clock.nowMs();
    for (;;) {
        const eAttempt result = attempt();
        if (result != eAttempt::Busy) return result;
        const uint64_t waited = clock.nowMs() - start;
        if (waited >= waitMs) return result;
        const uint64_t left = waitMs - waited;
        clock.sleepMs(left < pauseMs ? static_cast<unsigned>(left) : pauseMs);
    }
}

} // namespace Quorvel::detail
