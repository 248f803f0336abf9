// Paths longer than the system's plain limit, and names outside ASCII: made, found, read and
// deleted through the library, and checked with the system's own calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_storage.h"
#include "qv_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Quorvel;
namespace fs = iotest::fs;

namespace {

const char kSep = iotest::kSep;

// The names in `dir` that the library's search reports, "." and ".." left out.
std::set<std::string> Listed(const std::string &dir) {
    std::set<std::string> names;
    cQV_String name;
    void *s = osFileFindFirst(dir.c_str(), "*", name);
    for (bool more = s != nullptr; more; more = osFileFindNext(s, name))
        if (!(name == ".") && !(name == "..")) names.insert(std::string(name));
    osFileFindEnd(s);
    return names;
}

#ifdef _WIN32
std::wstring Wide(const std::string &ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The system's own view of a path of any length, independent of the library's conversions.
bool ExistsWide(const std::wstring &path) {
    return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a tree of any depth with the system's wide calls, for the cleanup after a failure.
void RemoveTreeWide(const std::wstring &dir) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((L"\\\\?\\" + dir + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = d.cFileName;
            if (n == L"." || n == L"..") continue;
            std::wstring p = dir + L"\\" + n;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeWide(p);
            else
                DeleteFileW((L"\\\\?\\" + p).c_str());
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    RemoveDirectoryW((L"\\\\?\\" + dir).c_str());
}

// The bytes that spell `name` in the process's code page; empty when the code page lacks one of
// its characters.
std::string Spell(const std::wstring &name) {
    BOOL lost = FALSE;
    const bool utf8 = GetACP() == CP_UTF8;
    char buf[256];
    int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name.c_str(), -1, buf,
                                sizeof buf, nullptr, utf8 ? nullptr : &lost);
    return n > 0 && !lost ? std::string(buf) : std::string();
}
#else
// Names are bytes here; the tests spell them in UTF-8.
std::string Spell(const std::wstring &name) {
    std::string out;
    for (wchar_t c : name) {
        const unsigned u = unsigned(c);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}
#endif

class LongPathTest : public iotest::TempDirTest {};

// A tree whose deepest paths are longer than the 260 characters of the system's plain calls is
// made, written, read, searched, timed and deleted.
TEST_F(LongPathTest, TreeBeyondThePlainLimit) {
    const std::string top = Path("t");
    std::string deep = top;
    for (char c = 'a'; c < 'f'; ++c)
        deep += kSep + std::string(60, c);
    const std::string file = deep + kSep + "f.txt";
    ASSERT_GT(file.size(), 320u);
    cQV_Error err;
    ASSERT_TRUE(osCreateDirectory(&err, deep.c_str(), true)) << (const char *)err.text;
    EXPECT_TRUE(osIsDirectory(deep.c_str()));

    void *h = osFileOpen(file.c_str(), eFileOpenWrite | eFileOpenCreate, 0);
    ASSERT_NE(h, reinterpret_cast<void *>(-1));
    unsigned written = 0;
    EXPECT_TRUE(osFileWrite(h, reinterpret_cast<const unsigned char *>("deep"), 4, written));
    osFileClose(h);
#ifdef _WIN32
    EXPECT_TRUE(ExistsWide(Wide(file))) << "the file is not where the path names it";
#else
    EXPECT_TRUE(fs::exists(file));
#endif
    cQV_String text;
    EXPECT_TRUE(osReadFileTxt(&err, file.c_str(), text, 100)) << (const char *)err.text;
    EXPECT_STREQ((const char *)text, "deep");
    EXPECT_TRUE(osFileIsExist(file.c_str()));
    EXPECT_EQ(Listed(deep), std::set<std::string>{"f.txt"});
    unsigned t = 0;
    EXPECT_TRUE(osSetFileTime(&err, file.c_str(), 1000000000u)) << (const char *)err.text;
    EXPECT_TRUE(osGetFileTime(&err, file.c_str(), t));
    EXPECT_EQ(t, 1000000000u);

    // A relative step inside the long path is resolved before the path reaches the system.
    const std::string viaDots = deep + kSep + ".." + kSep + std::string(60, 'e') + kSep + "f.txt";
    EXPECT_TRUE(osFileIsExist(viaDots.c_str())) << viaDots;
    EXPECT_TRUE(osDeleteFile(&err, viaDots.c_str())) << (const char *)err.text;
    EXPECT_FALSE(osFileIsExist(file.c_str()));
    WriteFile("keep", ""); // removing the tree leaves its neighbours
    h = osFileOpen(file.c_str(), eFileOpenWrite | eFileOpenCreate, 0);
    osFileClose(h);

    EXPECT_TRUE(osDeleteDirectory(&err, top.c_str(), true)) << (const char *)err.text;
    EXPECT_FALSE(fs::exists(top));
    EXPECT_TRUE(fs::exists(Path("keep")));
#ifdef _WIN32
    if (fs::exists(top)) RemoveTreeWide(Wide(top));
#endif
}

// A log file, a file stream and a lock file deeper than the plain limit are made, written and
// read back where their paths name them.
TEST_F(LongPathTest, LogStreamAndLockBeyondThePlainLimit) {
    std::string deep = Path("t");
    for (char c = 'a'; c < 'f'; ++c)
        deep += kSep + std::string(60, c);
    cQV_Error err;
    ASSERT_TRUE(osCreateDirectory(&err, deep.c_str(), true)) << (const char *)err.text;

    const std::string streamFile = deep + kSep + "s.dat";
    ASSERT_GT(streamFile.size(), 320u);
    {
        cFileIO f;
        ASSERT_TRUE(f.Open(streamFile.c_str(), "wb")) << (const char *)f.GetStatus().text;
        EXPECT_TRUE(f.WriteBytes(4, reinterpret_cast<const unsigned char *>("deep")));
        EXPECT_TRUE(f.Close());
    }
    cQV_String text;
    EXPECT_TRUE(osReadFileTxt(&err, streamFile.c_str(), text, 100)) << (const char *)err.text;
    EXPECT_STREQ((const char *)text, "deep");

    const std::string logFile = deep + kSep + "l.log";
    cQV_Log *log = cQV_Log::Create(&err, logFile.c_str());
    ASSERT_NE(log, nullptr);
    cQV_Log::Log(log, 0, "here", 1, "a record");
    delete log;
    EXPECT_TRUE(osReadFileTxt(&err, logFile.c_str(), text, 4096)) << (const char *)err.text;
    EXPECT_NE(std::string((const char *)text).find("a record"), std::string::npos);

    const std::string lockFile = deep + kSep + "k.lock";
    void *lock = osLockFile(&err, lockFile.c_str(), 0);
    EXPECT_NE(lock, nullptr) << (const char *)err.text;
    osUnlockFile(lock);
    EXPECT_TRUE(osFileIsExist(lockFile.c_str()));

    EXPECT_TRUE(osDeleteDirectory(&err, Path("t").c_str(), true)) << (const char *)err.text;
#ifdef _WIN32
    if (fs::exists(Path("t"))) RemoveTreeWide(Wide(Path("t")));
#endif
}

class NameTest : public iotest::TempDirTest, public testing::WithParamInterface<const wchar_t *> {};

// A name that the process's code page can spell is made, found and deleted under that spelling.
// One it cannot spell (Windows, a Japanese name in a Western code page) is not reported by the
// search, whose spelling would name another file or none, and a deletion of its folder fails with
// a line that says why and leaves it in place.
TEST_P(NameTest, OutsideAscii) {
    const std::wstring wname = GetParam();
#ifdef _WIN32
    // Set for a run of this test in a program whose code page the test fixes (see below).
    if (const char *acp = getenv("QV_TEST_EXPECT_ACP")) {
        ASSERT_EQ(GetACP(), unsigned(atoi(acp))) << "the code page did not reach the program";
    }
#endif
    const std::string spelled = Spell(wname);
    const std::string dir = Path("n");
    fs::create_directories(dir);
    cQV_Error err;
    if (!spelled.empty()) {
        const std::string file = dir + kSep + spelled, sub = file + "_d";
        void *h = osFileOpen(file.c_str(), eFileOpenWrite | eFileOpenCreate, 0);
        ASSERT_NE(h, reinterpret_cast<void *>(-1));
        osFileClose(h);
        ASSERT_TRUE(osCreateDirectory(&err, sub.c_str(), false)) << (const char *)err.text;
#ifdef _WIN32
        EXPECT_TRUE(ExistsWide(Wide(dir) + L"\\" + wname)) << "made under another name";
        EXPECT_TRUE(ExistsWide(Wide(dir) + L"\\" + wname + L"_d"));
#else
        EXPECT_TRUE(fs::exists(file));
#endif
        EXPECT_EQ(Listed(dir), (std::set<std::string>{spelled, spelled + "_d"}));
        EXPECT_TRUE(osIsDirectory(sub.c_str()));
        EXPECT_TRUE(osDeleteDirectory(&err, dir.c_str(), true)) << (const char *)err.text;
        EXPECT_FALSE(fs::exists(dir));
        return;
    }
#ifdef _WIN32
    const std::wstring wfile = Wide(dir) + L"\\" + wname;
    HANDLE h = CreateFileW(wfile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW((wfile + L"_d").c_str(), nullptr));
    WriteFile(std::string("n") + kSep + "plain.txt", "x");
    EXPECT_EQ(Listed(dir), std::set<std::string>{"plain.txt"});
    EXPECT_FALSE(osDeleteDirectory(&err, dir.c_str(), true));
    const std::string msg(err.text);
    EXPECT_NE(msg.find("file [" + dir + kSep), std::string::npos) << msg;
    EXPECT_NE(msg.find("dir [" + dir + kSep), std::string::npos) << msg;
    EXPECT_NE(msg.find("GetLastError()=1113"), std::string::npos) << msg;
    EXPECT_TRUE(ExistsWide(wfile)) << "the entry it could not name is gone";
    EXPECT_FALSE(fs::exists(dir + kSep + "plain.txt")) << "every other entry was tried";
    RemoveTreeWide(Wide(dir));
#endif
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, testing::Values(L"caf\x00e9.txt", L"\x65e5\x672c.txt"),
                         [](const testing::TestParamInfo<const wchar_t *> &info) {
                             return info.index == 0 ? std::string("Western")
                                                    : std::string("Japanese");
                         });

#ifdef _WIN32
// The code page of a Windows program is fixed when it starts, by its manifest. A copy of this test
// program whose manifest asks for UTF-8 runs the name tests again: there every name is spelled, and
// the Japanese name is made, found and deleted.
TEST_F(NameTest, Utf8ProgramSpellsEveryName) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const fs::path program = root_ / "utf8_names.exe";
    std::error_code ec;
    fs::copy_file(self, program, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(qvtest::ProgramDir() / "qv_os.dll", root_ / "qv_os.dll", ec);
    ASSERT_FALSE(ec) << ec.message();
    qvtest::WriteBytes(
        program.string() + ".manifest",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<assembly manifestVersion=\"1.0\" xmlns=\"urn:schemas-microsoft-com:asm.v1\">\n"
        "  <assemblyIdentity type=\"win32\" name=\"qv.utf8names\" version=\"1.0.0.0\"/>\n"
        "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\n"
        "    <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
        "UTF-8</activeCodePage>\n"
        "  </windowsSettings></application>\n"
        "</assembly>\n");
    qvtest::ScopedEnv acp("QV_TEST_EXPECT_ACP");
    acp.Set("65001");
    fs::create_directories(root_ / "scratch");
    const qvtest::RunResult r = qvtest::RunProgram(
        program.string(), {"--gtest_filter=Names/NameTest.OutsideAscii/*"}, root_ / "scratch");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 2 tests."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
}
#endif

} // namespace
