// Wait words on Linux: private futexes, with absolute deadlines on the monotonic clock.
#include "sync/sync_os.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Quorvel::detail {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a wait word must be a plain 32-bit word for the futex calls");

bool PlatformWaitWord(std::atomic<std::uint32_t> *word, std::uint32_t expected,
                      std::int64_t deadlineNs) {
    timespec deadline;
    const timespec *limit = nullptr;
    if (deadlineNs >= 0) {
        deadline.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
        deadline.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
        limit = &deadline;
    }
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, so a wait that is woken
    // early and sleeps again keeps its first deadline without reading the clock.
    const long rc =
        syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), FUTEX_WAIT_BITSET_PRIVATE,
                expected, limit, nullptr, FUTEX_BITSET_MATCH_ANY);
    return rc == 0 || errno != ETIMEDOUT;
}

void PlatformWakeWord(std::atomic<std::uint32_t> *word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

} // namespace Quorvel::detail
