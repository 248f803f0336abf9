// The reader's seams, driven on every platform.
#include "cfg_test_util.h"

#include "base/test_hooks.h"
#include "cfg/cfg_seam.h"

using namespace Quorvel;
using namespace cfgtest;

namespace {

// The reader stops at the platform's text-mode end-of-file byte, here driven on every system.
TEST(ReadSeam, StopsAtTheTextEndByte) {
    TempDir dir;
    const std::string text = "[A]\nx = 1\n\x1Ay = 2\n";
    for (int end : {-1, 0x1A}) {
        detail::tTestHookGuard<const int *> textEnd(detail::gTestHooks.cfgTextEnd, &end);
        cQV_CfgFile doc;
        EXPECT_TRUE(ReadText(doc, dir, text));
        EXPECT_EQ(Dump(doc), end < 0 ? "S A\nP x = 1\nC # \x1Ay = 2\n" : "S A\nP x = 1\n");
    }
}

} // namespace
