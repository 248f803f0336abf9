// How a command names its program, decided apart from the file system, and the remembered exit
// codes of children.
#include "sync/process_children.h"
#include "sync/process_os.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Quorvel;

namespace {

// The files that exist, for the finder below.
const std::set<std::string> kFiles = {"/opt/my dir/prog", "C:\\my dir\\prog.exe", "my prog",
                                      "/opt/a\"b c/prog", "/opt/x y"};

bool FindInTable(const char *path, std::string &program) {
    if (!kFiles.count(path)) return false;
    program = std::string("found:") + path;
    return true;
}

TEST(ProcessCommand, WholeCommandIsTheProgramOnlyWhenItNamesAFileWithAFolder) {
    const struct {
        const char *command;
        const char *separators;
        bool whole;
    } cases[] = {
        {"/opt/my dir/prog", "/", true},
        {"C:\\my dir\\prog.exe", "\\/:", true},
        {"/opt/x\ty", "/", false},            // a tab separates as well, but no such file
        {"/opt/x y", "/", true},              // a blank in the last part
        {"/opt/my dir/prog -v", "/", false},  // carries arguments: not one file
        {"/opt/my", "/", false},              // no blank: the first token is the whole anyway
        {"my prog", "/", false},              // no folder: searched, never the current folder's
        {"/opt/a\"b c/prog", "/", false},     // quotes are the caller's own grouping
        {"C:\\my dir\\prog.exe", "/", false}, // POSIX: a backslash names no folder
    };
    for (const auto &c : cases) {
        std::string program = "untouched";
        EXPECT_EQ(detail::WholeCommandProgram(c.command, c.separators, FindInTable, program),
                  c.whole)
            << c.command;
        EXPECT_EQ(program, c.whole ? std::string("found:") + c.command : "untouched") << c.command;
    }
}

// The platform's finder: a folder is no program file, a missing file is none either.
TEST(ProcessCommand, PlatformFinderRefusesFoldersAndMissingFiles) {
    std::string program;
    EXPECT_FALSE(detail::PlatformFindProgramFile(".", program));
    EXPECT_FALSE(detail::PlatformFindProgramFile("qv-no-such-file-4711 x", program));
    EXPECT_TRUE(program.empty());
}

// Ids far above those of the processes a test starts.
TEST(ProcessExitCodes, TheLastOnesAreKeptAndAForgottenIdIsNotRecalled) {
    const unsigned base = 0x7FF00000u;
    const unsigned count = 2 * static_cast<unsigned>(detail::kRememberedExitCodes);
    for (unsigned i = 0; i < count; ++i)
        detail::RememberExitCode(base + i, static_cast<int>(i));
    int code = -1;
    // Whatever the ring held before, the newest kRememberedExitCodes codes are the ones kept.
    EXPECT_FALSE(detail::RecallExitCode(base, code));
    EXPECT_FALSE(detail::RecallExitCode(base + count / 2 - 1, code));
    EXPECT_TRUE(detail::RecallExitCode(base + count / 2, code));
    EXPECT_EQ(code, static_cast<int>(count / 2));
    EXPECT_TRUE(detail::RecallExitCode(base + count - 1, code));
    EXPECT_EQ(code, static_cast<int>(count - 1));

    // A second code for a kept id replaces the first and pushes nothing out.
    detail::RememberExitCode(base + count - 1, 4711);
    EXPECT_TRUE(detail::RecallExitCode(base + count - 1, code));
    EXPECT_EQ(code, 4711);
    EXPECT_TRUE(detail::RecallExitCode(base + count / 2, code));

    detail::ForgetExitCode(base + count / 2);
    EXPECT_FALSE(detail::RecallExitCode(base + count / 2, code));
    EXPECT_TRUE(detail::RecallExitCode(base + count / 2 + 1, code));
}

} // namespace
