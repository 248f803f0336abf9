// Thread priority levels on the system's own scale (internal): a pure mapping, the same on every
// platform, so that a test can drive both scales anywhere.
#pragma once

namespace Quorvel::detail {

// How the system numbers a thread's priority.
enum class ePriorityScale {
    // The levels themselves (-2 lowest .. 2 highest), as Windows numbers them; the system may
    // report values beyond them (15, -15), which are passed through unchanged.
    eLevels,
    // A POSIX niceness: lower is more urgent, 5 niceness steps between two levels.
    eNiceness,
};

// The system's value for a priority level (-2..2).
int SystemPriorityOfLevel(ePriorityScale scale, int level);

// The level that a value read from the system stands for: on eLevels the value itself, on
// eNiceness the nearest level.
int LevelOfSystemPriority(ePriorityScale scale, int value);

} // namespace Quorvel::detail
