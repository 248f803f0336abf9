// The qvos process command, run as a real program that starts a real child.
#include "qv_process.h"
#include "qvos_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Quorvel;
namespace fs = std::filesystem;

namespace {

using Outcome = qvtest::RunResult;

class QvosProcess : public qvostest::QvosTest {
protected:
    const std::string helper_ = qvtest::ProgramPath("qv_proc_helper");
};

TEST_F(QvosProcess, StartAskAndKill) {
    // The child ends by itself, later than both waits start: once it has ended and nothing holds
    // it, its id names no process any more.
    const Outcome start = Qvos({"process", "start", helper_, "--exit 4 5000"});
    ASSERT_EQ(start.code, 0) << start.err;
    unsigned pid = static_cast<unsigned>(std::strtoul(start.out.c_str(), nullptr, 10));
    ASSERT_NE(pid, 0u) << start.out;
    EXPECT_EQ(start.out, std::to_string(pid) + "\n");

    // The child outlives the qvos that started it.
    const Outcome alive = Qvos({"process", "alive", std::to_string(pid)});
    EXPECT_EQ(alive.code, 0);
    EXPECT_EQ(alive.out, "running\n");

    const Outcome kill = Qvos({"process", "kill", std::to_string(pid), "4"});
    EXPECT_EQ(kill.code, 0) << kill.err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (osIsProcessExist(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(osIsProcessExist(pid));

    const Outcome gone = Qvos({"process", "alive", std::to_string(pid)});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.out, "not running\n");
}

// run exits with the child's code; wait reports an end and a time-out.
TEST_F(QvosProcess, RunAndWait) {
    for (int code : {0, 3, 255}) {
        const Outcome run = Qvos({"process", "run", helper_, "--exit " + std::to_string(code)});
        EXPECT_EQ(run.code, code) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The command on its own, with no arguments: the helper writes no report and exits 2.
    EXPECT_EQ(Qvos({"process", "run", helper_}).code, 2);

    // The child ends by itself, later than both waits start: once it has ended and nothing holds
    // it, its id names no process any more.
    const Outcome start = Qvos({"process", "start", helper_, "--exit 4 5000"});
    ASSERT_EQ(start.code, 0) << start.err;
    unsigned pid = static_cast<unsigned>(std::strtoul(start.out.c_str(), nullptr, 10));
    ASSERT_NE(pid, 0u);
    const std::string id = std::to_string(pid);
    const Outcome late = Qvos({"process", "wait", id, "50"});
    EXPECT_EQ(late.code, 1);
    EXPECT_EQ(late.err, "qvos process: Process " + id + " is still running after 50 ms\n");
    EXPECT_EQ(late.out, "");

    const Outcome ended = Qvos({"process", "wait", id});
    EXPECT_EQ(ended.code, 0) << ended.err;
#ifdef _WIN32
    // Windows tells the code of any process it may open.
    EXPECT_EQ(ended.out, "exit code 4\n");
#else
    // Not a child of the waiting qvos: its code cannot be told.
    EXPECT_EQ(ended.out, "ended\n");
#endif
}

TEST_F(QvosProcess, UsageAndFailures) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *errStart;
    };
    const Case cases[] = {
        {{"process"}, 2, "usage: qvos process "},
        {{"process", "start"}, 2, "usage: qvos process "},
        {{"process", "alive"}, 2, "usage: qvos process "},
        {{"process", "alive", "12x"}, 2, "usage: qvos process "},
        {{"process", "kill", "1", "-3"}, 2, "usage: qvos process "},
        {{"process", "stop", "1"}, 2, "usage: qvos process "},
        {{"process", "run"}, 2, "usage: qvos process "},
        {{"process", "wait"}, 2, "usage: qvos process "},
        {{"process", "wait", "1", "x"}, 2, "usage: qvos process "},
        {{"process", "wait", "0"}, 3, "qvos process: Invalid process id\n"},
        {{"process", "wait", "2147483632", "0"}, 3, "qvos process: Failed to open process "},
        {{"process", "run", "qv-no-such-program-4711"},
         3,
         "qvos process: Failed to create process: GetLastError()="},
        {{"process", "kill", "0"}, 3, "qvos process: Invalid process id\n"},
        {{"process", "start", "qv-no-such-program-4711"},
         3,
         "qvos process: Failed to create process: GetLastError()="},
    };
    for (const Case &c : cases) {
        const Outcome r = Qvos(c.args);
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
    }
}

} // namespace
