// Thread priority levels on the system's own scale; no platform call here.
#include "sync/thread_priority.h"

namespace Quorvel::detail {

namespace {

// Niceness of each priority level -2..2.
const int kNiceOfLevel[5] = {10, 5, 0, -5, -10};

} // namespace

int SystemPriorityOfLevel(ePriorityScale scale, int level) {
    return scale == ePriorityScale::eNiceness ? kNiceOfLevel[level + 2] : level;
}

int LevelOfSystemPriority(ePriorityScale scale, int value) {
    if (scale == ePriorityScale::eLevels) return value;
    // Nearest level; the levels lie 5 niceness steps apart.
    if (value <= -8) return 2;
    if (value <= -3) return 1;
    if (value <= 2) return 0;
    if (value <= 7) return -1;
    return -2;
}

} // namespace Quorvel::detail
