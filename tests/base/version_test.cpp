// The version macros, the loaded library's version and what `qvos version` prints.
#include "qv_os.h"
#include "support/qvtest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Checks that the version macros agree with each other and with the loaded library, that the
// single version number orders versions the way their parts do and works in #if, and that the qvos
// tool prints the same version for itself, its headers and the running library.
TEST(Version, TheLoadedLibraryIsTheVersionOfItsHeaders) {
    // A mismatch means the test runs against a library built from other headers.
    EXPECT_EQ(Quorvel::osGetLibraryVersion(), static_cast<unsigned>(QV_OS_VERSION));
    EXPECT_EQ(QV_OS_VERSION,
              QV_OS_MAKE_VERSION(QV_OS_VERSION_MAJOR, QV_OS_VERSION_MINOR, QV_OS_VERSION_PATCH));
    EXPECT_EQ(std::string(QV_OS_VERSION_STRING), std::to_string(QV_OS_VERSION_MAJOR) + "." +
                                                     std::to_string(QV_OS_VERSION_MINOR) + "." +
                                                     std::to_string(QV_OS_VERSION_PATCH));
}

// One number orders versions as their parts do, the largest minor and patch included.
TEST(Version, TheNumberOrdersVersionsByMajorMinorAndPatch) {
    struct Case {
        unsigned older, newer;
    };
    // Each pair steps over one part, so 0.1.999 must stay below 0.2.0: a minor step must outweigh
    // the largest patch used here.
    const Case cases[] = {
        {QV_OS_MAKE_VERSION(0, 1, 0), QV_OS_MAKE_VERSION(0, 1, 1)},
        {QV_OS_MAKE_VERSION(0, 1, 999), QV_OS_MAKE_VERSION(0, 2, 0)},
        {QV_OS_MAKE_VERSION(0, 999, 999), QV_OS_MAKE_VERSION(1, 0, 0)},
        {QV_OS_MAKE_VERSION(1, 2, 3), QV_OS_MAKE_VERSION(2, 0, 0)},
        {QV_OS_MAKE_VERSION(9, 0, 0), QV_OS_MAKE_VERSION(10, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_LT(c.older, c.newer) << c.older << " against " << c.newer;
#if QV_OS_VERSION < QV_OS_MAKE_VERSION(0, 1, 0)
    ADD_FAILURE() << "the number is not usable in #if";
#endif
}

TEST(Version, QvosPrintsItsHeadersAndTheLoadedLibrary) {
    const std::string qvos = qvtest::ProgramPath("qvos");
    // Without the qvos binary this test is skipped rather than failed.
    if (!std::filesystem::exists(qvos)) GTEST_SKIP() << "qvos is not built";
    qvtest::TempDir dir("qvos_version");
    const qvtest::RunResult r = qvtest::RunProgram(qvos, {"version"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string v = QV_OS_VERSION_STRING;
    // All three lines expect the same string, because the tool is built and run against these
    // headers and this library.
    EXPECT_EQ(r.out, "qvos " + v + "\nbuilt with qv_os " + v + "\nrunning with qv_os " + v + "\n");
}

} // namespace
