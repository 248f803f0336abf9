// Bounded retries measured on a clock: driven by made-up clocks whose pauses last longer than
// asked (as a 5 ms sleep lasts a 15.6 ms timer tick on Windows) or exactly as asked, and once on
// the system's own clock.
#include "base/time_wait.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quorvel::detail;

namespace {

// A clock whose every pause lasts `pauseLasts` (0: exactly as asked) and whose reading costs
// `readCost`; it records the pauses asked for.
struct FakeClock {
    static uint64_t now;
    static unsigned pauseLasts;
    static unsigned readCost;
    static std::vector<unsigned> pauses;
    static uint64_t Now() {
        now += readCost;
        return now;
    }
    static void Sleep(unsigned ms) {
        pauses.push_back(ms);
        now += pauseLasts ? pauseLasts : ms;
    }
    static tWaitClock Make(unsigned lasts, unsigned cost = 0) {
        now = 1000000;
        pauseLasts = lasts;
        readCost = cost;
        pauses.clear();
        return tWaitClock{Now, Sleep};
    }
};
uint64_t FakeClock::now = 0;
unsigned FakeClock::pauseLasts = 0;
unsigned FakeClock::readCost = 0;
std::vector<unsigned> FakeClock::pauses;

TEST(RetryWhileBusy, WaitIsMeasuredNotCounted) {
    struct Case {
        const char *what;
        unsigned waitMs, pauseMs, pauseLasts;
        uint64_t elapsedAtLeast, elapsedBelow; // fake time from the first to the last attempt
    } cases[] = {
        {"tick-long pauses", 1000, 5, 16, 1000, 1016},
        {"exact pauses", 1000, 5, 0, 1000, 1001},
        {"pause longer than the wait", 3, 5, 16, 3, 17},
    };
    for (const Case &c : cases) {
        const tWaitClock clock = FakeClock::Make(c.pauseLasts);
        const uint64_t start = FakeClock::now;
        uint64_t lastAttempt = 0;
        const eAttempt r = RetryWhileBusy(
            c.waitMs, c.pauseMs,
            [&] {
                lastAttempt = FakeClock::now;
                return eAttempt::Busy;
            },
            clock);
        EXPECT_EQ(r, eAttempt::Busy) << c.what;
        EXPECT_GE(lastAttempt - start, c.elapsedAtLeast) << c.what;
        EXPECT_LT(lastAttempt - start, c.elapsedBelow) << c.what;
    }
}

TEST(RetryWhileBusy, LastPauseIsOnlyTheRestOfTheWait) {
    const tWaitClock clock = FakeClock::Make(0);
    int attempts = 0;
    RetryWhileBusy(
        12, 5,
        [&] {
            ++attempts;
            return eAttempt::Busy;
        },
        clock);
    EXPECT_EQ(FakeClock::pauses, (std::vector<unsigned>{5, 5, 2}));
    EXPECT_EQ(attempts, 4);
}

TEST(RetryWhileBusy, StopsAtTheFirstResultThatIsNotBusy) {
    for (eAttempt final : {eAttempt::Done, eAttempt::Failed}) {
        const tWaitClock clock = FakeClock::Make(16);
        int attempts = 0;
        const eAttempt r = RetryWhileBusy(
            1000, 5, [&] { return ++attempts < 3 ? eAttempt::Busy : final; }, clock);
        EXPECT_EQ(r, final);
        EXPECT_EQ(attempts, 3);
        EXPECT_EQ(FakeClock::pauses.size(), 2u);
    }
}

TEST(RetryWhileBusy, ZeroWaitMakesOneAttempt) {
    const tWaitClock clock = FakeClock::Make(16, 1);
    int attempts = 0;
    EXPECT_EQ(RetryWhileBusy(
                  0, 5,
                  [&] {
                      ++attempts;
                      return eAttempt::Busy;
                  },
                  clock),
              eAttempt::Busy);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(FakeClock::pauses.empty());
}

// The system's wait clock: it moves forward across a pause by at least the pause.
TEST(SystemWaitClock, MovesForwardAcrossAPause) {
    const tWaitClock &clock = SystemWaitClock();
    const uint64_t before = clock.nowMs();
    clock.sleepMs(30);
    const uint64_t after = clock.nowMs();
    // Each reading is rounded down to the millisecond, and Windows may end a sleep up to a timer
    // step early against the performance counter.
    EXPECT_GE(after, before + 25);
    EXPECT_LT(after, before + 60000) << "bounded: a pause of 30 ms is not a minute";
}

} // namespace
