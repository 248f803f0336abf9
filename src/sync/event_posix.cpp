// Events on POSIX, built in user space on wait words (futexes on Linux). No file descriptor per
// event; setting or resetting an event that is already in that state is one atomic read.
//
// The state of an event is one 32-bit word: bit 0 is the signalled flag, bits 1 to 31 count the
// sets (steps from non-signalled to signalled) modulo 2^31. A thread that waits on one event
// sleeps on that word itself, expecting the non-signalled value it read when its wait began; any
// change of that value is a set, since a reset of a non-signalled word changes nothing. So a set
// releases every thread waiting at that moment, even if the event is reset before the thread runs
// again, and no thread that begins to wait after that reset.
//
// A thread that waits for any of several events cannot sleep on several words: it sleeps on a
// word of its own and links a node into the list of each event, marked with the set count it saw
// there; a setter marks and wakes the nodes whose count precedes its own set.
//
// Lost wake-ups: a waiter counts itself in (holders, or listed) and then reads the state; a setter
// changes the state and then reads those counts, all sequentially consistent, so at least one of
// them sees the other. If the waiter sees no set, the setter sees the waiter and wakes it; a
// sleep that begins after the set does not begin at all, because the word no longer holds the
// value the waiter expects (a node's own word is marked before it is woken).
//
// Lifetime: the record is shared by its holders: the handle, every thread inside a wait on it,
// and every setter inside its wake-up. Whoever lets go last frees it. A thread that waits may so
// outlive the handle (the wait then ends by its time-out, another event or a set given before the
// destroy), and a waiter that a set released may destroy the event while the setter is still
// inside its call.
#include "sync/sync_os.h"
#include "base/test_hooks.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>
#include <pthread.h>

namespace Quorvel::detail {

namespace {

// One thread in a wait for any of several events.
struct tWaiter {
    std::atomic<std::uint32_t> woken; // the word it sleeps on: 0, then 1 once a set woke it
    std::atomic<int> fired; // lowest index of an event whose set woke it; the count while none
};

struct tWaitNode {
    tWaitNode *prev;
    tWaitNode *next;
    tWaiter *waiter;
    int index;                // position of the event in the waiter's array
    std::uint32_t generation; // the event's set count when the node was linked
};

struct tEvent {
    std::atomic<std::uint32_t> word; // bit 0 signalled, bits 1-31 the set count
    // Bits 0-31: holders of the record (the handle, waiting threads, setters inside a wake-up).
    // Bits 32-63: threads sleeping on word, each also counted as a holder.
    std::atomic<std::uint64_t> holders;
    std::atomic<std::uint32_t> listed; // nodes in the list
    pthread_mutex_t lock;              // guards the list
    tWaitNode *head;
};

const std::uint32_t kSignalled = 1;
const std::uint64_t kHolder = 1;
const std::uint64_t kSleeper = (std::uint64_t(1) << 32) | kHolder;
const std::uint64_t kHoldersMask = 0xFFFFFFFFu;
const unsigned kInfinite = 4294967295u;

bool IsSignalled(const tEvent *event) {
    return (event->word.load(std::memory_order_acquire) & kSignalled) != 0;
}

// The set count of a word.
std::uint32_t Generation(std::uint32_t word) {
    return word >> 1;
}

// Whether the set that made the count `set` came after a node linked at count `linked`: the
// counts run modulo 2^31, and a node never waits through 2^30 sets.
bool SetsAfter(std::uint32_t set, std::uint32_t linked) {
    const std::uint32_t ahead = (set - linked) & 0x7FFFFFFFu;
    return ahead != 0 && ahead < 0x40000000u;
}

void Hold(tEvent *event, std::uint64_t amount) {
    event->holders.fetch_add(amount, std::memory_order_seq_cst);
}

void LetGo(tEvent *event, std::uint64_t amount) {
    const std::uint64_t before = event->holders.fetch_sub(amount, std::memory_order_acq_rel);
    if ((before & kHoldersMask) != 1) return;
    pthread_mutex_destroy(&event->lock);
    delete event;
}

void Link(tEvent *event, tWaitNode *node) {
    node->prev = nullptr;
    node->next = event->head;
    if (event->head) event->head->prev = node;
    event->head = node;
}

void Unlink(tEvent *event, tWaitNode *node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        event->head = node->next;
    if (node->next) node->next->prev = node->prev;
}

int FirstSignalled(int count, void **events) {
    for (int i = 0; i < count; ++i) {
        if (IsSignalled(static_cast<tEvent *>(events[i]))) return i;
    }
    return -1;
}

std::int64_t Deadline(unsigned timeout) {
    if (timeout == kInfinite) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec +
           static_cast<std::int64_t>(timeout) * 1000000;
}

// Marks and wakes the listed waiters that the set making count `set` releases.
void WakeListed(tEvent *event, std::uint32_t set) {
    pthread_mutex_lock(&event->lock);
    for (tWaitNode *node = event->head; node; node = node->next) {
        if (!SetsAfter(set, node->generation)) continue;
        tWaiter *waiter = node->waiter;
        int fired = waiter->fired.load(std::memory_order_relaxed);
        while (node->index < fired &&
               !waiter->fired.compare_exchange_weak(fired, node->index, std::memory_order_relaxed))
            ;
        waiter->woken.store(1, std::memory_order_release);
        // The waiter cannot be gone yet: it unlinks under this event's lock, still held here.
        PlatformWakeWord(&waiter->woken, 1);
    }
    pthread_mutex_unlock(&event->lock);
}

int WaitForOne(tEvent *event, unsigned timeout) {
    const std::uint32_t start = event->word.load(std::memory_order_acquire);
    if (start & kSignalled) return 0;
    if (timeout == 0) return -1;
    const std::int64_t deadline = Deadline(timeout);
    Hold(event, kSleeper);
    if (gTestHooks.eventWaitStarts) gTestHooks.eventWaitStarts();
    int result = -1;
    for (;;) {
        if (event->word.load(std::memory_order_seq_cst) != start) {
            result = 0;
            break;
        }
        if (!PlatformWaitWord(&event->word, start, deadline)) {
            if (event->word.load(std::memory_order_seq_cst) != start) result = 0;
            break;
        }
    }
    LetGo(event, kSleeper);
    return result;
}

int WaitForAny(int count, void **handles, unsigned timeout) {
    int index = FirstSignalled(count, handles);
    if (index >= 0 || timeout == 0) return index;
    const std::int64_t deadline = Deadline(timeout);
    // The wait works on its own copy of the handles: destroying an event clears the caller's
    // variable, which may be the very array passed here.
    void *events[kMaxWaitEvents];
    for (int i = 0; i < count; ++i)
        events[i] = handles[i];

    for (int i = 0; i < count; ++i)
        Hold(static_cast<tEvent *>(events[i]), kHolder);

    tWaiter waiter;
    waiter.woken.store(0, std::memory_order_relaxed);
    waiter.fired.store(count, std::memory_order_relaxed);

    // Link into each event's list in turn, stopping early at one that is already signalled.
    tWaitNode nodes[kMaxWaitEvents];
    int linked = 0;
    int seen = count;
    for (; linked < count; ++linked) {
        tEvent *event = static_cast<tEvent *>(events[linked]);
        tWaitNode *node = &nodes[linked];
        node->waiter = &waiter;
        node->index = linked;
        pthread_mutex_lock(&event->lock);
        Link(event, node);
        event->listed.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t word = event->word.load(std::memory_order_seq_cst);
        node->generation = Generation(word);
        if (word & kSignalled) {
            Unlink(event, node);
            event->listed.fetch_sub(1, std::memory_order_relaxed);
            pthread_mutex_unlock(&event->lock);
            seen = linked;
            break;
        }
        pthread_mutex_unlock(&event->lock);
    }

    if (seen == count) {
        if (gTestHooks.eventWaitStarts) gTestHooks.eventWaitStarts();
        while (waiter.woken.load(std::memory_order_acquire) == 0) {
            if (!PlatformWaitWord(&waiter.woken, 0, deadline)) break;
        }
    }

    // Once unlinked under each event's lock, no setter can reach the waiter any more.
    for (int i = 0; i < linked; ++i) {
        tEvent *event = static_cast<tEvent *>(events[i]);
        pthread_mutex_lock(&event->lock);
        Unlink(event, &nodes[i]);
        event->listed.fetch_sub(1, std::memory_order_relaxed);
        pthread_mutex_unlock(&event->lock);
    }

    // A set releases every thread waiting at that moment, even if the event is reset before
    // the thread runs again: the result is the lowest index that was signalled while this
    // thread waited, or that is signalled now.
    index = FirstSignalled(count, events);
    if (index < 0 || seen < index) index = seen;
    const int fired = waiter.fired.load(std::memory_order_relaxed);
    if (fired < index) index = fired;

    for (int i = 0; i < count; ++i)
        LetGo(static_cast<tEvent *>(events[i]), kHolder);
    return index < count ? index : -1;
}

} // namespace

void *PlatformCreateEvent(bool signalled) {
    tEvent *event = new (std::nothrow) tEvent;
    if (!event) {
        errno = ENOMEM;
        return nullptr;
    }
    event->word.store(signalled ? kSignalled : 0, std::memory_order_relaxed);
    event->holders.store(kHolder, std::memory_order_relaxed);
    event->listed.store(0, std::memory_order_relaxed);
    event->head = nullptr;
    const int rc = pthread_mutex_init(&event->lock, nullptr);
    if (rc != 0) {
        delete event;
        errno = rc;
        return nullptr;
    }
    return event;
}

void PlatformDestroyEvent(void *handle) {
    // Threads still waiting keep the record; the last of them frees it.
    LetGo(static_cast<tEvent *>(handle), kHolder);
}

void PlatformSetEvent(void *handle) {
    tEvent *event = static_cast<tEvent *>(handle);
    std::uint32_t word = event->word.load(std::memory_order_acquire);
    if (word & kSignalled) return;
    // Held through the wake-up: a waiter that this set releases may destroy the event at once.
    Hold(event, kHolder);
    std::uint32_t set;
    do {
        if (word & kSignalled) {
            LetGo(event, kHolder);
            return;
        }
        set = (word + 2) | kSignalled;
    } while (!event->word.compare_exchange_weak(word, set, std::memory_order_seq_cst,
                                                std::memory_order_acquire));
    if (event->holders.load(std::memory_order_seq_cst) >> 32)
        PlatformWakeWord(&event->word, INT_MAX);
    if (event->listed.load(std::memory_order_seq_cst) != 0) WakeListed(event, Generation(set));
    LetGo(event, kHolder);
}

void PlatformResetEvent(void *handle) {
    tEvent *event = static_cast<tEvent *>(handle);
    // Waiters only care about the step to signalled, so a reset needs no lock.
    if (event->word.load(std::memory_order_relaxed) & kSignalled)
        event->word.fetch_and(~kSignalled, std::memory_order_release);
}

int PlatformWaitForEvents(int count, void **events, unsigned timeout) {
    if (count == 1) return WaitForOne(static_cast<tEvent *>(events[0]), timeout);
    return WaitForAny(count, events, timeout);
}

} // namespace Quorvel::detail
