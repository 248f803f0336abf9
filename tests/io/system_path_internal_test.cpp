// The form in which a path goes to the system's wide calls: as given while it is short, else the
// extended form of its full path, resolved here because the system takes that form literally.
#include "io/system_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quorvel::detail;

namespace {

template <class Ch>
std::basic_string<Ch> Form(const std::basic_string<Ch> &path, const std::basic_string<Ch> &base,
                           size_t extendedFrom) {
    std::vector<Ch> out(SystemPathRoom(path.size(), base.size()), Ch('#'));
    size_t n = SystemPathForm(path.c_str(), base.c_str(), out.data(), extendedFrom);
    EXPECT_EQ(out[n], Ch(0));
    return std::basic_string<Ch>(out.data(), n);
}

struct FormCase {
    const char *path;
    const char *base;
    const char *expected;
};

// With a limit of 1 every path that can be extended is, so the table shows the full forms.
class ExtendedForm : public testing::TestWithParam<FormCase> {};

TEST_P(ExtendedForm, ResolvesWhatThePlainParsingWould) {
    const FormCase &c = GetParam();
    EXPECT_EQ(Form<char>(c.path, c.base, 1), c.expected) << c.path << " in " << c.base;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtendedForm,
    testing::Values(
        // Drive paths: separators of either kind, repeated ones folded, "." and ".." resolved.
        FormCase{"C:\\a\\b", "", "\\\\?\\C:\\a\\b"},
        FormCase{"C:/a//b/./c/../d", "", "\\\\?\\C:\\a\\b\\d"},
        FormCase{"C:\\..\\..\\x", "", "\\\\?\\C:\\x"}, // never above the drive
        FormCase{"C:\\", "", "\\\\?\\C:\\"}, FormCase{"C:\\a\\..", "", "\\\\?\\C:\\"},
        FormCase{"C:\\a\\b\\", "", "\\\\?\\C:\\a\\b\\"}, // a trailing separator stays
        // The last name loses trailing dots and spaces; other names and a name ending in a
        // separator keep theirs.
        FormCase{"C:\\d.\\name. . ", "", "\\\\?\\C:\\d.\\name"},
        FormCase{"C:\\d\\name.\\", "", "\\\\?\\C:\\d\\name.\\"},
        // UNC paths: server and share are the root.
        FormCase{"\\\\srv\\share\\dir\\f", "", "\\\\?\\UNC\\srv\\share\\dir\\f"},
        FormCase{"//srv/share/../x", "", "\\\\?\\UNC\\srv\\share\\x"},
        FormCase{"\\\\srv\\share\\a\\..\\..\\..\\x", "", "\\\\?\\UNC\\srv\\share\\x"},
        // Relative paths join the current folder.
        FormCase{"a\\b", "C:\\work", "\\\\?\\C:\\work\\a\\b"},
        FormCase{"..\\x", "C:\\work\\sub", "\\\\?\\C:\\work\\x"},
        FormCase{".\\x/./y", "C:\\work\\", "\\\\?\\C:\\work\\x\\y"},
        FormCase{"a", "\\\\srv\\sh\\w", "\\\\?\\UNC\\srv\\sh\\w\\a"},
        // A rooted path takes the current folder's drive or share.
        FormCase{"\\x", "C:\\work", "\\\\?\\C:\\x"},
        FormCase{"/x/../y", "\\\\srv\\sh\\w", "\\\\?\\UNC\\srv\\sh\\y"},
        // A drive-relative path: the current folder on its drive, else that drive's root.
        FormCase{"c:rel", "C:\\work", "\\\\?\\C:\\work\\rel"},
        FormCase{"D:rel\\..\\x", "C:\\work", "\\\\?\\D:\\x"},
        // A current folder given in the extended form counts as its plain form.
        FormCase{"a", "\\\\?\\C:\\w", "\\\\?\\C:\\w\\a"},
        FormCase{"a", "\\\\?\\UNC\\srv\\sh\\w", "\\\\?\\UNC\\srv\\sh\\w\\a"},
        // Paths in the system's own namespaces and the empty path go as they are.
        FormCase{"\\\\?\\C:\\x\\..\\y", "C:\\w", "\\\\?\\C:\\x\\..\\y"},
        FormCase{"\\\\.\\COM1", "C:\\w", "\\\\.\\COM1"}, FormCase{"", "C:\\w", ""}));

// The plain form is kept while the full form stays below the limit, counted on the full form:
// a short relative name in a deep current folder is extended, a long path that ".." shortens is
// not.
TEST(SystemPath, ShortPathsGoAsGiven) {
    const std::string deep = "C:\\" + std::string(240, 'd');
    struct Case {
        std::string path, base, expected;
    };
    const std::string at247 = "C:\\" + std::string(244, 'x');
    const std::string at248 = "C:\\" + std::string(245, 'x');
    const Case cases[] = {
        {"C:\\dir\\a.txt", "", "C:\\dir\\a.txt"},
        {"rel/a.txt", "C:\\w", "rel/a.txt"},
        {"NUL", "C:\\w", "NUL"},
        {at247, "", at247},
        {at248, "", "\\\\?\\" + at248},
        {"name.txt", deep, "\\\\?\\" + deep + "\\name.txt"},
        {at248 + "\\..\\y", "", at248 + "\\..\\y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Form<char>(c.path, c.base, kIoExtendedFrom), c.expected) << c.path;
}

// The system's wide characters take the same path.
TEST(SystemPath, WideCharacters) {
    EXPECT_EQ(Form<wchar_t>(L"a/\x65e5\x672c/../b", L"C:\\w", 1), L"\\\\?\\C:\\w\\a\\b");
    EXPECT_EQ(Form<wchar_t>(L"\\\\s\\sh\\\x65e5", L"", 1), L"\\\\?\\UNC\\s\\sh\\\x65e5");
}

} // namespace
