// Whether a save replaces a file or writes it in place, as the owner of the file decides it.
#include "io/io_save.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace Quorvel::detail;

namespace {

// A file of someone else's, or one whose owner cannot be read, is written in place so that it
// keeps its owner; a file of the saver's own, or on a file system without owners, is replaced.
TEST(SaveOwner, AnotherOwnersFileIsWrittenInPlace) {
    struct Case {
        eIoOwnerMatch match;
        eIoSaveMethod method;
    };
    const Case cases[] = {
        {eIoOwnerMatchSame, eIoSaveMethodReplace},
        {eIoOwnerMatchNoOwner, eIoSaveMethodReplace},
        {eIoOwnerMatchOther, eIoSaveMethodInPlace},
        {eIoOwnerMatchUnknown, eIoSaveMethodInPlace},
    };
    for (const Case &c : cases) {
        tIoSaveTarget t;
        t.kind = eIoSaveKindRegular;
        t.ownerKept = SaveOwnerKept(c.match);
        EXPECT_EQ(int(ChooseSaveMethod(t)), int(c.method)) << int(c.match);
    }
}

class SaveOwnerFile : public iotest::TempDirTest {};

// The saver's own new file is found to be its own and is replaced: the owner check reads the real
// owner, and does not send every save in place.
TEST_F(SaveOwnerFile, OwnFileIsReplaced) {
    WriteFile("own.cfg", "old");
    tIoSave save;
    ASSERT_TRUE(save.Begin(Path("own.cfg").c_str()));
    EXPECT_TRUE(save.Target().ownerKept);
    EXPECT_EQ(int(save.Method()), int(eIoSaveMethodReplace));
    ASSERT_TRUE(save.Write("new", 3));
    ASSERT_TRUE(save.Commit());
    EXPECT_EQ(ReadFile("own.cfg"), "new");
}

} // namespace
