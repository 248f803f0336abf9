// Events destroyed while a thread waits on them. The test seam tells when the waiting thread
// holds its events and is about to sleep, so that the destroy comes inside the wait, never before.
#include "qv_event.h"
#include "qv_thread.h"
#include "base/test_hooks.h"
#include "sync/sync_os.h"
#include "sync_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Quorvel;
using qvtest::WaitUntil;
using qvtest::Worker;

namespace {

const unsigned kInfinite = 4294967295u;

#ifdef _WIN32
// The seam runs just before the system's wait, which only then takes its own hold of the
// objects: a pause lets the thread get there.
const unsigned kSettleMs = 20;
const int kRoundsScale = 10;
#else
const unsigned kSettleMs = 0;
const int kRoundsScale = 1;
#endif

std::atomic<bool> gWaitStarted{false};

void NoteWaitStarted() {
    gWaitStarted.store(true);
}

struct DestroyCase {
    const char *name;
    int count;     // events waited on; the first is destroyed during the wait
    bool setFirst; // the doomed event is set just before it is destroyed
    bool setOther; // the second event is set after the destroy
    unsigned timeout;
    int expected;
    int rounds;
};

TEST(EventDestroyedWhileWaitedOn, TheWaitEndsAsIfTheEventStillExisted) {
    const DestroyCase cases[] = {
        {"set, then destroyed", 1, true, false, kInfinite, 0, 200},
        {"destroyed, then the wait times out", 1, false, false, 30, -1, 5},
        {"any: set, then destroyed", 2, true, false, kInfinite, 0, 200},
        {"any: destroyed, then the other set", 2, false, true, kInfinite, 1, 200},
        {"any: destroyed, then the wait times out", 2, false, false, 30, -1, 5},
    };
    detail::gTestHooks.eventWaitStarts = NoteWaitStarted;
    for (const DestroyCase &c : cases) {
        const int rounds = c.rounds / kRoundsScale > 0 ? c.rounds / kRoundsScale : 1;
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            void *events[2] = {nullptr, nullptr};
            ASSERT_TRUE(osCreateEvent(nullptr, false, events[0]));
            ASSERT_TRUE(osCreateEvent(nullptr, false, events[1]));
            void *doomed = events[0];
            gWaitStarted.store(false);
            std::atomic<int> got{-2};
            Worker waiter([&] { got.store(osWaitForEvents(c.count, events, c.timeout)); });
            ASSERT_TRUE(WaitUntil([] { return gWaitStarted.load(); })) << c.name;
            // Natively, every other round destroys at once, racing the waiter into its sleep.
            osSleep(kSettleMs + static_cast<unsigned>(round % 2));
            if (c.setFirst) osSetEvent(doomed);
            osDestroyEvent(doomed);
            if (c.setOther) osSetEvent(events[1]);
            waiter.Join();
            if (got.load() != c.expected) ++wrong;
            osDestroyEvent(events[1]);
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
    detail::gTestHooks.eventWaitStarts = nullptr;
}

} // namespace
