// Helpers shared by the qvos tests: the built program run as a real child process in a fresh
// folder per test, and its output split into lines.
#pragma once

#include "support/qvtest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qvostest {

// The built qvos beside the test program.
inline std::string QvosPath() {
    return qvtest::ProgramPath("qvos");
}

// The lines of text, without their line ends.
inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The base of every qvos fixture: a test skips when qvos is not built, and runs it with its output
// captured in a folder of its own.
class QvosTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(qvos_)) GTEST_SKIP() << "qvos is not built";
    }
    qvtest::RunResult Qvos(const std::vector<std::string> &args) const {
        return qvtest::RunProgram(qvos_, args, dir_.path());
    }

    const std::string qvos_ = QvosPath();
    qvtest::TempDir dir_{"qvos"};
};

} // namespace qvostest
