/*
 * Tests the event calls through their free functions: creation in a chosen state, set and reset,
 * waits that return the lowest signalled index or -1, argument checks, timeouts, and races between
 * threads. Events owns the handles a test makes and destroys them at its end. Worker threads wait
 * while the main thread sets, and waits bounded by kBoundMs turn a lost wake-up into a failure
 * instead of a hang.
 */
#include "qv_event.h"

#include "qv_error.h"
#include "qv_thread.h"
#include "sync_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace Quorvel;
using qvtest::WaitUntil;
using qvtest::Worker;

namespace {

// Passed as the timeout of waits that have no time bound in these tests.
const unsigned kInfinite = 4294967295u;

// A row of events, all destroyed at the end of the test.
struct Events {
    std::vector<void *> h;
    // Failures use EXPECT, since a constructor cannot return from the test; a failed slot stays
    // null, which the destructor hands to osDestroyEvent, and the last test shows that null
    // handles are ignored there.
    explicit Events(int n, bool signalled = false) : h(n, nullptr) {
        for (void *&e : h) {
            cQV_Error err;
            EXPECT_TRUE(osCreateEvent(&err, signalled, e)) << err.text;
            EXPECT_NE(e, nullptr);
        }
    }
    ~Events() {
        for (void *&e : h)
            osDestroyEvent(e);
    }
    void *&operator[](int i) { return h[i]; }
    // Waits on the whole row at once: 0 upward is the index that ended the wait, -1 a timeout.
    int Wait(unsigned timeout) {
        return osWaitForEvents(static_cast<int>(h.size()), h.data(), timeout);
    }
};

// Truncated to whole milliseconds, so an 80 ms wait that ends at 79.9 ms reads 79, hence the lower
// bound of 79 in FiniteWaitTimesOut.
long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST(SharedEvents, ExistFromLoadInTheirStates) {
    void *&on = osGetSignalledEvent();
    void *&off = osGetNonSignalledEvent();
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_NE(on, off);
    // References to the stored handles, not copies.
    EXPECT_EQ(&osGetSignalledEvent(), &on);
    EXPECT_EQ(&osGetNonSignalledEvent(), &off);

    for (unsigned timeout : {0u, 10u, kInfinite})
        EXPECT_EQ(osWaitForEvents(1, &on, timeout), 0);
    const auto start = std::chrono::steady_clock::now();
    // A zero-timeout wait on the unsignalled event must return at once; the one-second bound only
    // catches a wait that blocks.
    EXPECT_EQ(osWaitForEvents(1, &off, 0), -1);
    EXPECT_LT(MsSince(start), 1000);
}

TEST(Event, StartsInTheRequestedStateAndFollowsSetAndReset) {
    Events on(1, true), off(1, false);
    EXPECT_EQ(on.Wait(0), 0);
    EXPECT_EQ(on.Wait(0), 0) << "waiting must not reset the event";
    EXPECT_EQ(off.Wait(0), -1);

    osSetEvent(off[0]);
    EXPECT_EQ(off.Wait(0), 0);
    osSetEvent(off[0]); // already set: stays set
    EXPECT_EQ(off.Wait(0), 0);
    osResetEvent(off[0]);
    EXPECT_EQ(off.Wait(0), -1);
    osResetEvent(off[0]); // already reset: stays reset
    EXPECT_EQ(off.Wait(0), -1);
}

struct AnyCase {
    std::vector<int> signalled;
    int expected;
};

// gtest finds this overload by argument-dependent lookup to print a parameter: {{1, 3}, 1} prints
// as "set { 1 3 } -> 1".
void PrintTo(const AnyCase &c, std::ostream *os) {
    *os << "set {";
    for (int i : c.signalled)
        *os << ' ' << i;
    *os << " } -> " << c.expected;
}

class WaitForAny : public ::testing::TestWithParam<AnyCase> {};

TEST_P(WaitForAny, ReturnsTheLowestSignalledIndex) {
    Events ev(4);
    for (int i : GetParam().signalled)
        osSetEvent(ev[i]);
    EXPECT_EQ(ev.Wait(0), GetParam().expected);
    EXPECT_EQ(ev.Wait(20), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Event, WaitForAny,
                         ::testing::Values(AnyCase{{1, 3}, 1}, AnyCase{{3}, 3}, AnyCase{{0}, 0},
                                           AnyCase{{3, 2, 1, 0}, 0}, AnyCase{{2, 3}, 2},
                                           AnyCase{{}, -1}),
                         [](const ::testing::TestParamInfo<AnyCase> &info) {
                             // Names follow the indices, e.g. {3, 2, 1, 0} becomes Set3210; the
                             // empty set is named NoneSet.
                             std::string name = "Set";
                             for (int i : info.param.signalled)
                                 name += std::to_string(i);
                             return info.param.signalled.empty() ? std::string("NoneSet") : name;
                         });

TEST(Event, WaitRefusesBadArgumentsWithMinusOne) {
    // With 65 signalled events, the windows starting at index 0 and at index 1 both hold 64 valid
    // handles, so 64 is shown accepted while counts from 65 up are refused.
    Events ev(65, true);
    EXPECT_EQ(osWaitForEvents(64, ev.h.data(), 0), 0);
    EXPECT_EQ(osWaitForEvents(64, ev.h.data() + 1, kInfinite), 0);
    for (int count : {0, -1, 65, 1000}) {
        EXPECT_EQ(osWaitForEvents(count, ev.h.data(), 0), -1) << "count " << count;
        EXPECT_EQ(osWaitForEvents(count, ev.h.data(), kInfinite), -1) << "count " << count;
    }
    EXPECT_EQ(osWaitForEvents(1, nullptr, 0), -1);
    void *withNull[2] = {ev[0], nullptr};
    EXPECT_EQ(osWaitForEvents(2, withNull, 0), -1);
    // ev[0] is signalled, so the -1 for a repeated handle comes from the argument check, not from
    // the event's state.
    void *twice[3] = {ev[0], ev[1], ev[0]};
    EXPECT_EQ(osWaitForEvents(3, twice, 0), -1);
    EXPECT_EQ(osWaitForEvents(3, twice, kInfinite), -1);
}

TEST(Event, FiniteWaitTimesOut) {
    Events ev(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ev.Wait(80), -1);
    EXPECT_GE(MsSince(start), 79);
}

TEST(Event, SetFromAnotherThreadWakesAWaiterWithItsIndex) {
    for (int target = 0; target < 3; ++target) {
        Events ev(3);
        std::atomic<int> got{-2};
        Worker waiter([&] { got.store(ev.Wait(kInfinite)); });
        // The pause lets the waiter block; got still being -2 shows that the wait did not end
        // before any set.
        osSleep(20);
        EXPECT_EQ(got.load(), -2);
        osSetEvent(ev[target]);
        waiter.Join();
        EXPECT_EQ(got.load(), target);
    }
}

TEST(Event, FiniteWaitEndsEarlyWhenSet) {
    Events ev(2);
    std::atomic<int> got{-2};
    const auto start = std::chrono::steady_clock::now();
    Worker waiter([&] { got.store(ev.Wait(60000)); });
    osSleep(20);
    osSetEvent(ev[1]);
    waiter.Join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_LT(MsSince(start), 30000);
}

TEST(Event, OneSetReleasesEveryWaiter) {
    Events ev(1);
    std::atomic<int> released{0};
    std::vector<std::unique_ptr<Worker>> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back(new Worker([&] {
            if (ev.Wait(kInfinite) == 0) released.fetch_add(1);
        }));
    }
    osSleep(20);
    osSetEvent(ev[0]);
    waiters.clear();
    EXPECT_EQ(released.load(), 6);
}

TEST(Event, SetReleasesWaitersEvenWhenResetAtOnce) {
    // A set releases every thread waiting at that moment, as on Windows, even if the event is
    // reset before the waiter runs. The second event ends the wait of a thread that was not yet
    // waiting at the set; a few tries make sure that one of them catches the waiter waiting.
    int released = 0;
    // The loop stops at the first attempt whose waiter the set-and-reset released; a waiter that
    // began only after the reset is freed by ev[1] with 1, and the loop tries again.
    for (int attempt = 0; attempt < 5 && released == 0; ++attempt) {
        Events ev(2);
        std::atomic<int> got{-2};
        Worker waiter([&] { got.store(ev.Wait(kInfinite)); });
        osSleep(50);
        osSetEvent(ev[0]);
        osResetEvent(ev[0]);
        osSleep(50);
        osSetEvent(ev[1]);
        waiter.Join();
        ASSERT_GE(got.load(), 0);
        if (got.load() == 0) ++released;
    }
    EXPECT_EQ(released, 1) << "no waiter was released by a set followed by a reset";
}

TEST(Event, PingPongLosesNoWakeUp) {
    // Two threads hand a turn back and forth; a lost wake-up shows as a wait that times out.
    Events ev(2);
    const int rounds = 5000;
    std::atomic<int> failures{0};
    Worker pong([&] {
        for (int i = 0; i < rounds; ++i) {
            // Each side resets the event it woke on before handing the turn over, so its next wait
            // blocks until the other side sets it again.
            if (osWaitForEvents(1, &ev[0], qvtest::kBoundMs) != 0) {
                failures.fetch_add(1);
                return;
            }
            osResetEvent(ev[0]);
            osSetEvent(ev[1]);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        osSetEvent(ev[0]);
        if (osWaitForEvents(1, &ev[1], qvtest::kBoundMs) != 0) {
            failures.fetch_add(1);
            break;
        }
        osResetEvent(ev[1]);
    }
    pong.Join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Event, WaitForAnyUnderRacingSettersReportsTheSetEvent) {
    // Each round another thread sets one of eight events; the waiter must report exactly it.
    Events ev(8);
    Events ack(1);
    const int rounds = 500;
    std::atomic<int> wrong{0};
    Worker waiter([&] {
        for (int i = 0; i < rounds; ++i) {
            const int got = ev.Wait(qvtest::kBoundMs);
            // Round i sets ev[i % 8], so round 10 expects index 2; any other index means a wrong
            // or stale event was reported.
            if (got != i % 8) {
                wrong.fetch_add(1);
                return;
            }
            osResetEvent(ev[got]);
            osSetEvent(ack[0]);
        }
    });
    // Waiting for the acknowledgement keeps the next set from coming before the waiter has reset
    // the last event, so exactly one event is set per wait.
    for (int i = 0; i < rounds && wrong.load() == 0; ++i) {
        osSetEvent(ev[i % 8]);
        if (ack.Wait(qvtest::kBoundMs) != 0) break;
        osResetEvent(ack[0]);
    }
    waiter.Join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Event, AWaiterReleasedByASetMayDestroyTheEventAtOnce) {
    // The setter may still be inside its call when the waiter it released destroys the event;
    // a set must not touch the event once a released waiter could have destroyed it.
    const int rounds = 500;
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        // Two copies of the handle: the waiter's destroy clears only waiterCopy, so the setter's
        // call still holds the handle while the event may already be gone.
        void *setterCopy = nullptr;
        ASSERT_TRUE(osCreateEvent(nullptr, false, setterCopy));
        void *waiterCopy = setterCopy;
        std::atomic<int> got{-2};
        Worker waiter([&] {
            got.store(osWaitForEvents(1, &waiterCopy, qvtest::kBoundMs));
            osDestroyEvent(waiterCopy);
        });
        osSetEvent(setterCopy);
        waiter.Join();
        if (got.load() != 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Event, DestroyClearsTheHandleAndNullHandlesAreIgnored) {
    void *e = nullptr;
    ASSERT_TRUE(osCreateEvent(nullptr, true, e));
    osDestroyEvent(e);
    // Destroy clears the handle through its reference; the calls that follow show that destroy,
    // set and reset accept a null handle.
    EXPECT_EQ(e, nullptr);
    osDestroyEvent(e);
    osSetEvent(e);
    osResetEvent(e);
    EXPECT_EQ(e, nullptr);
}

} // namespace
