// The priority levels on both systems' scales, on every platform.
#include "sync/thread_priority.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Quorvel::detail;

namespace {

TEST(Priority, LevelsMapToNicenessAndBack) {
    const struct {
        int level;
        int nice;
    } cases[] = {{2, -10}, {1, -5}, {0, 0}, {-1, 5}, {-2, 10}};
    for (const auto &c : cases) {
        EXPECT_EQ(SystemPriorityOfLevel(ePriorityScale::eNiceness, c.level), c.nice) << c.level;
        EXPECT_EQ(LevelOfSystemPriority(ePriorityScale::eNiceness, c.nice), c.level) << c.level;
    }
}

TEST(Priority, NicenessReadsAsTheNearestLevel) {
    // Each row: the niceness range that reads as one level, across the whole niceness scale.
    const struct {
        int lowest, highest, level;
    } cases[] = {{-20, -8, 2}, {-7, -3, 1}, {-2, 2, 0}, {3, 7, -1}, {8, 19, -2}};
    for (const auto &c : cases) {
        for (int nice = c.lowest; nice <= c.highest; ++nice)
            EXPECT_EQ(LevelOfSystemPriority(ePriorityScale::eNiceness, nice), c.level) << nice;
    }
}

TEST(Priority, SystemLevelsPassThroughUnchanged) {
    for (int level = -2; level <= 2; ++level)
        EXPECT_EQ(SystemPriorityOfLevel(ePriorityScale::eLevels, level), level);
    // Values beyond the levels (time-critical, idle, the failure value) are reported as they are.
    for (int value : {-2, 0, 2, 15, -15, INT_MAX})
        EXPECT_EQ(LevelOfSystemPriority(ePriorityScale::eLevels, value), value);
}

} // namespace
