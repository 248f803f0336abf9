// Parts of a test run in a child process whose identity the test sets, so that the outcome does
// not depend on who runs the tests or how the machine is named: as an unprivileged user, or with
// a host name and hosts file of the child's own. POSIX only.
//
// The body uses the usual gtest assertions; the child reports through its exit code whether any
// of them failed (the failures themselves are printed by the child), or why it could not set the
// identity up. Nothing outside the child changes but what the body itself does.
#pragma once

#ifndef _WIN32

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace qvtest {

// How a body run in a child ended.
struct ChildOutcome {
    enum eState { Passed, Failed, Skipped };
    eState state;
    std::string why; // what went wrong, or why the body could not run
};

// Runs body in a child that holds no privilege over files: a test run as root drops to the user
// nobody (groups, group and user), after handing `folder` to that user; any other user runs it
// as itself. Skipped where the user cannot be changed or `folder` cannot be reached then.
ChildOutcome RunUnprivileged(const std::filesystem::path &folder,
                             const std::function<void()> &body);

// Runs body in a child with UTS and mount namespaces of its own (and a user namespace where the
// test is not root): its host name is hostName, and the host-name lookups of the C library read
// hostsText as /etc/hosts and no other source ("hosts: files"). `scratch` holds the files the
// child puts in place of the machine's. Skipped where the namespaces cannot be made.
ChildOutcome RunWithHostNaming(const std::filesystem::path &scratch, const std::string &hostName,
                               const std::string &hostsText, const std::function<void()> &body);

} // namespace qvtest

// Ends the calling test as the child ended: skipped with the child's reason, or failed.
#define QV_EXPECT_CHILD_PASSED(outcome)                                                            \
    do {                                                                                           \
        const ::qvtest::ChildOutcome qvChild_ = (outcome);                                         \
        if (qvChild_.state == ::qvtest::ChildOutcome::Skipped) GTEST_SKIP() << qvChild_.why;       \
        EXPECT_EQ(qvChild_.state, ::qvtest::ChildOutcome::Passed) << qvChild_.why;                 \
    } while (0)

#endif
