// The qvos cfg command, run as a real child process on a real file.
#include "cfg/cfg_test_util.h"
#include "qvos_test_util.h"

#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace cfgtest;

namespace {

using qvostest::QvosPath;

class QvosCfg : public qvostest::QvosTest {
protected:
    void SetUp() override {
        QvosTest::SetUp();
        if (IsSkipped()) return;
        file_ = dir_ / "a.cfg";
        // Section "Main" and key "name" are stored in mixed case, while the queries below ask for
        // "main" and "NAME". Those queries still find `x`, so lookups of sections and keys ignore
        // case.
        WriteBytes(file_, "# top\n[Main] # main\nname = x # who\n\n; old\n[Other]\nk=1\n");
    }
    std::string file_;
};

TEST_F(QvosCfg, Queries) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *out;
    };
    // The cases fix these exit codes: 0 found, 1 section or key not found, 2 bad usage (a missing
    // key argument, an unknown subcommand, or no arguments at all), 3 file cannot be opened. The
    // list output also shows `k=1` printed back as `k = 1`.
    const Case cases[] = {
        {{"get", file_, "main", "NAME"}, 0, "x\n"},
        {{"get", file_, "main", "k"}, 1, ""},
        {{"get", file_, "nope", "k"}, 1, ""},
        {{"sections", file_}, 0, "Main\nOther\n"},
        {{"list", file_}, 0, "[Main]\nname = x\n[Other]\nk = 1\n"},
        {{"list", file_, "other"}, 0, "k = 1\n"},
        {{"list", file_, "nope"}, 1, ""},
        {{"get", dir_ / "missing.cfg", "a", "b"}, 3, ""},
        {{"get", file_, "main"}, 2, ""},
        {{"frobnicate", file_}, 2, ""},
        {{}, 2, ""},
    };
    const std::string before = ReadBytes(file_);
    for (const Case &c : cases) {
        // Each case's words follow the command word "cfg", so args[1] is the subcommand and serves
        // as the failure label. The empty case leaves only "cfg", and its label is "".
        std::vector<std::string> args{"cfg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        qvtest::RunResult r = Qvos(args);
        std::string what = args.size() > 1 ? args[1] : "";
        EXPECT_EQ(r.code, c.code) << what << " " << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        if (c.code != 0) {
            EXPECT_FALSE(r.err.empty()) << what << ": a failure says why on stderr";
        }
    }
    EXPECT_EQ(ReadBytes(file_), before); // queries never write
    // The path names a file that is never created, so the open fails and the error text must
    // contain "Files to open".
    EXPECT_NE(Qvos({"cfg", "get", dir_ / "missing.cfg", "a", "b"}).err.find("Files to open"),
              std::string::npos);
}

TEST_F(QvosCfg, EditsKeepCommentsAndOrder) {
    // The three sets change an existing value and keep its comment, add a commented key to Main
    // (matched from "Main"), and create a new section. The expected text shows the added key
    // placed after the section's last key, a blank line before the new section, and the `; old`
    // line rewritten as `# ; old`.
    ASSERT_EQ(Qvos({"cfg", "set", file_, "main", "name", "y"}).code, 0);
    ASSERT_EQ(Qvos({"cfg", "set", file_, "Main", "added", "v 2", "--comment", "new"}).code, 0);
    ASSERT_EQ(Qvos({"cfg", "set", file_, "Third", "t", "3"}).code, 0);
    EXPECT_EQ(ReadBytes(file_), Native("# top\n[Main] # main\nname = y # who\nadded = v 2 # new\n"
                                       "\n# ; old\n[Other]\nk = 1\n\n[Third]\nt = 3\n"));
    // Deleting a missing key or a missing section exits 1. Deleting with only a section name
    // removes the whole section with its keys, as the second expected text shows for Other.
    EXPECT_EQ(Qvos({"cfg", "del", file_, "other", "nope"}).code, 1);
    EXPECT_EQ(Qvos({"cfg", "del", file_, "nope"}).code, 1);
    ASSERT_EQ(Qvos({"cfg", "del", file_, "main", "added"}).code, 0);
    ASSERT_EQ(Qvos({"cfg", "del", file_, "Other"}).code, 0);
    EXPECT_EQ(ReadBytes(file_), Native("# top\n[Main] # main\nname = y # who\n\n# ; old\n"
                                       "[Third]\nt = 3\n"));
    // A file that does not exist yet is created by set.
    std::string fresh = dir_ / "fresh.cfg";
    ASSERT_EQ(Qvos({"cfg", "set", fresh, "S", "k", "v"}).code, 0);
    EXPECT_EQ(ReadBytes(fresh), Native("[S]\nk = v\n"));
}

TEST_F(QvosCfg, FmtRewritesInTheLibraryLayout) {
    // The input has CRLF endings, no spaces around `=` and a comment touching the value. fmt gives
    // back spaced `x = 1 # c` and a blank line before the later section.
    WriteBytes(file_, "[A]\r\nx=1#c\r\n[B]\r\n");
    ASSERT_EQ(Qvos({"cfg", "fmt", file_}).code, 0);
    EXPECT_EQ(ReadBytes(file_), Native("[A]\nx = 1 # c\n\n[B]\n"));
}

// Text the file could not give back is refused, and so is an edit of a file that the reader
// cannot read to its end: writing it would drop the rest of the file.
TEST_F(QvosCfg, RefusesEditsThatWouldLoseData) {
    const std::string before = ReadBytes(file_);
    // Each call must exit 2 and leave the file byte for byte as it was. The calls cover keys
    // starting with a digit, empty or spaced names, a trailing space, a line break, a lone closing
    // quote, a 40000-byte value, and comments with a break or a leading space.
    const std::vector<std::string> refused[] = {
        {"set", file_, "Main", "9key", "v"},
        {"set", file_, "Main", "", "v"},
        {"set", file_, "", "k", "v"},
        {"get", file_, "", "k"},
        {"del", file_, ""},
        {"list", file_, ""},
        {"set", file_, "a b", "k", "v"},
        {"set", file_, "Main", "k", "trail "},
        {"set", file_, "Main", "k", "line\nbreak"},
#ifndef _WIN32 // the Windows command line holds at most 8191 bytes, and no bare quote
        {"set", file_, "Main", "k", "end\""},
        {"set", file_, "Main", "k", std::string(40000, 'v')},
#endif
        {"set", file_, "Main", "k", "v", "--comment", "x\ny"},
        {"set", file_, "Main", "k", "v", "--comment", " lead"},
    };
    for (const auto &args : refused) {
        std::vector<std::string> full{"cfg"};
        full.insert(full.end(), args.begin(), args.end());
        qvtest::RunResult r = Qvos(full);
        // Key and value are cut to 20 bytes in the label, so the 40000-byte value does not flood
        // the log.
        EXPECT_EQ(r.code, 2) << args[0] << " [" << args[2] << "] ["
                             << (args.size() > 3 ? args[3].substr(0, 20) : "") << "] "
                             << (args.size() > 4 ? args[4].substr(0, 20) : "");
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(ReadBytes(file_), before);

    // Values that need quotes to survive are written so, and read back as set.
    const std::string kept[] = {"a#b", " lead", "http://x/#frag", std::string(4000, 'v')};
    for (const std::string &v : kept) {
        ASSERT_EQ(Qvos({"cfg", "set", file_, "Main", "k", v}).code, 0) << v.substr(0, 20);
        qvtest::RunResult r = Qvos({"cfg", "get", file_, "Main", "k"});
        EXPECT_EQ(r.out, v + "\n");
    }

    const std::string bad = "[A]\nx=1\n9bad=2\ny=3\n";
    WriteBytes(file_, bad);
    qvtest::RunResult r = Qvos({"cfg", "set", file_, "A", "z", "1"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_EQ(Qvos({"cfg", "fmt", file_}).code, 3);
    EXPECT_EQ(ReadBytes(file_), bad);
    // Reading still works, with a warning.
    r = Qvos({"cfg", "get", file_, "A", "x"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_NE(r.err.find("line 3"), std::string::npos);
}

// Lines the reader would take apart or join are refused for an edit, naming the line, and a
// record that the writer cannot give back is refused naming the record.
TEST_F(QvosCfg, RefusesEditsThatWouldChangeAnotherRecord) {
    struct Case {
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        {"[A]\rx = 1\r", "line 1"},
        {"[A]\nx = " + std::string(40000, 'v') + "\ny = 2\n", "line 2"},
        {"[A]\nk = a\"b \" # c\n", "key [k] in section [A]"},
    };
    for (const Case &c : cases) {
        WriteBytes(file_, c.text);
        // Both editing paths, set and fmt, must refuse every case with exit 3 and the same
        // message.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"cfg", "set", file_, "A", "z", "1"},
              std::vector<std::string>{"cfg", "fmt", file_}}) {
            qvtest::RunResult r = Qvos(args);
            EXPECT_EQ(r.code, 3) << c.message << " " << args[1];
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_EQ(ReadBytes(file_), c.text);
    }
}

// `--help` after any subcommand prints its usage and the exit codes on standard output.
TEST_F(QvosCfg, HelpAfterAnySubcommand) {
    // `--help` is accepted after a file or section argument too. The bare `cfg --help` call has no
    // subcommand, so only the exit-code text is checked for it.
    const std::vector<std::string> calls[] = {
        {"cfg", "--help"},
        {"cfg", "get", "--help"},
        {"cfg", "set", file_, "--help"},
        {"cfg", "del", "--help"},
        {"cfg", "sections", "--help"},
        {"cfg", "list", file_, "S", "--help"},
        {"cfg", "fmt", "--help"},
    };
    for (const auto &args : calls) {
        qvtest::RunResult r = Qvos(args);
        EXPECT_EQ(r.code, 0) << args[1];
        if (args[1] != "--help") {
            EXPECT_NE(r.out.find("usage: qvos cfg " + args[1]), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("exit codes:\n  0  done\n  1  section or key not found\n"),
                  std::string::npos)
            << r.out;
        // An exit code 4 line must be present, but its wording is not fixed here.
        EXPECT_NE(r.out.find("\n  4  "), std::string::npos) << r.out;
    }
}

// Edits from several processes at once take turns: none is lost and none fails.
TEST_F(QvosCfg, ConcurrentEditsKeepEveryKey) {
    // Four threads each launch six separate processes that set distinct keys in the same section
    // of one file, 24 edits in all.
    const int kWriters = 4, kEach = 6;
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    std::vector<std::unique_ptr<TempDir>> scratch;
    for (int w = 0; w < kWriters; ++w)
        scratch.push_back(std::make_unique<TempDir>());
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop variable keeps changing. Each thread writes only
        // its own failures slot, so the counters need no lock.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                qvtest::RunResult r =
                    qvtest::RunProgram(QvosPath(), {"cfg", "set", file_, "Main", key, "v"},
                                       scratch[size_t(w)]->path());
                if (r.code != 0) ++failures[size_t(w)];
            }
        });
    }
    for (std::thread &t : writers)
        t.join();
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(failures[size_t(w)], 0) << "writer " << w;
    // The result is read with the library reader, not through the command. All 24 keys w0_0 to
    // w3_5 must be in Main, and the original "name" key must also survive, so no process wrote
    // over another's edit.
    Quorvel::cQV_CfgFile doc;
    Quorvel::cQV_Error err;
    ASSERT_TRUE(doc.ReadFile(err, file_.c_str()));
    Quorvel::cQV_CfgRecord *s = doc.FindSection("Main");
    ASSERT_NE(s, nullptr);
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            if (!doc.FindParam(s, ("w" + std::to_string(w) + "_" + std::to_string(i)).c_str()))
                ++lost;
    EXPECT_EQ(lost, 0) << "of " << kWriters * kEach << " edits";
    EXPECT_NE(doc.FindParam(s, "name"), nullptr);
}

} // namespace
