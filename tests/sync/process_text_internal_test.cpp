// The process status parser, on stored samples, on every platform.
#include "proc_status_samples.h"
#include "sync/process_text.h"

#include <gtest/gtest.h>

using namespace Quorvel::detail;

namespace {

TEST(ProcessStatus, StateOfSampleTexts) {
    const struct {
        const char *what;
        const char *text;
        long pid;
        eProcState state;
    } cases[] = {
        {"sleeping", samples::kStatusSleeping, 4242, eProcState::eRunning},
        {"zombie", samples::kStatusZombie, 4300, eProcState::eEnded},
        {"zombie main thread, others run", samples::kStatusZombieLeader, 4400,
         eProcState::eRunning},
        {"a thread's id", samples::kStatusOfThread, 4411, eProcState::eMissing},
        {"the process of that thread", samples::kStatusOfThread, 4400, eProcState::eRunning},
        {"dead", samples::kStatusDead, 4500, eProcState::eEnded},
        {"odd spacing", samples::kStatusOddSpacing, 4600, eProcState::eRunning},
        {"no state line", samples::kStatusNoState, 4242, eProcState::eUnknown},
        {"no thread group line", samples::kStatusNoTgid, 4242, eProcState::eUnknown},
        {"nothing read", "", 4242, eProcState::eMissing},
        {"keys only at a line's start", "Name:\tx State: Z\nXState:\tZ\nState:\tR\nTgid:\t7\n", 7,
         eProcState::eRunning},
        {"lower-case dead", "State:\tx (dead)\nTgid:\t8\n", 8, eProcState::eEnded},
        {"zombie without a thread count", "State:\tZ (zombie)\nTgid:\t9\n", 9, eProcState::eEnded},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseProcStatus(c.text, c.pid), c.state) << c.what;
}

} // namespace
