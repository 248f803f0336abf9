// The process status parser, on stored samples, on every platform.
#include "proc_status_samples.h"
#include "sync/process_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using Quorvel::detail::eProcState;
using Quorvel::detail::ParseProcStatus;

namespace {

// One status text, the id it is read for, and the state it tells.
struct tStatusCase {
    // Printed with each failed expectation and also turned into the case's test name, so every
    // label must stay distinct after the renaming below.
    const char *what;
    const char *text;
    // The id the text is read for: the same thread's text gives eMissing for the thread's own id
    // 4411 and eRunning for its thread group's id 4400.
    long pid;
    eProcState state;
};

// Parameterized fixture with no state of its own; each tStatusCase row becomes one test instance.
class ProcessStatus : public ::testing::TestWithParam<tStatusCase> {};

TEST_P(ProcessStatus, TellsTheStateOfTheProcess) {
    const tStatusCase &c = GetParam();
    // The text is parsed as given, with no file read, so every row runs the same on every
    // platform.
    EXPECT_EQ(ParseProcStatus(c.text, c.pid), c.state) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ProcessStatus,
    ::testing::Values(
        tStatusCase{"sleeping", samples::kStatusSleeping, 4242, eProcState::eRunning},
        tStatusCase{"zombie", samples::kStatusZombie, 4300, eProcState::eEnded},
        tStatusCase{"zombie main thread, others run", samples::kStatusZombieLeader, 4400,
                    eProcState::eRunning},
        tStatusCase{"a thread's id", samples::kStatusOfThread, 4411, eProcState::eMissing},
        tStatusCase{"the process of that thread", samples::kStatusOfThread, 4400,
                    eProcState::eRunning},
        tStatusCase{"dead", samples::kStatusDead, 4500, eProcState::eEnded},
        tStatusCase{"odd spacing", samples::kStatusOddSpacing, 4600, eProcState::eRunning},
        tStatusCase{"no state line", samples::kStatusNoState, 4242, eProcState::eUnknown},
        tStatusCase{"no thread group line", samples::kStatusNoTgid, 4242, eProcState::eUnknown},
        tStatusCase{"nothing read", "", 4242, eProcState::eMissing},
        tStatusCase{"keys only at a line's start",
                    "Name:\tx State: Z\nXState:\tZ\nState:\tR\nTgid:\t7\n", 7,
                    eProcState::eRunning},
        tStatusCase{"lower-case dead", "State:\tx (dead)\nTgid:\t8\n", 8, eProcState::eEnded},
        tStatusCase{"zombie without a thread count", "State:\tZ (zombie)\nTgid:\t9\n", 9,
                    eProcState::eEnded}),
    [](const ::testing::TestParamInfo<tStatusCase> &info) {
        // Googletest accepts only letters, digits and underscores in parameter names.
        std::string name;
        // Each other character becomes '_', so "a thread's id" names its test a_thread_s_id.
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

} // namespace
