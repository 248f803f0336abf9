// What every qvos subcommand gets from the dispatcher, run as the real program: `--help` after
// the subcommand, the top-level usage, and output that cannot be written (a pipe whose reader has
// gone, a file that may not grow) reported as a failure.
#include "qv_process.h"
#include "qv_socket.h"
#include "qvos_test_util.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Where the child's standard output goes.
enum class Sink {
    kClosedPipe,          // a pipe whose reader is closed before the child starts
    kPipeClosedAfterLine, // a pipe whose reader takes one line and then closes
    kFullFile,            // a file the child may not make any longer (POSIX only)
};

// The size the child may not write beyond; the output file already has it.
constexpr long kFileLimit = 65536;

struct Outcome {
    bool ended;            // false: still running at the bound, then killed
    int code;              // the exit code, -1 when it did not exit normally
    std::string firstLine; // what the reader took (kPipeClosedAfterLine)
    std::string err;       // standard error
};

#ifndef _WIN32

// Starts program with args, SIGPIPE and SIGXFSZ ignored as a shell's `trap '' PIPE` would do, so
// that a failed write is seen as a failed write, not as a signal.
Outcome RunWithSink(const std::string &program, const std::vector<std::string> &args, Sink sink,
                    const qvtest::TempDir &dir) {
    Outcome r{false, -1, "", ""};
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    const std::string errPath = dir / "stderr.txt";
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int outFd = -1, readFd = -1;
    if (sink == Sink::kFullFile) {
        const std::string outPath = dir / "out.txt";
        qvtest::WriteBytes(outPath, std::string(kFileLimit, 'x'));
        outFd = open(outPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } else {
        int p[2];
        if (pipe(p) == 0) {
            fcntl(p[0], F_SETFD, FD_CLOEXEC);
            fcntl(p[1], F_SETFD, FD_CLOEXEC);
            readFd = p[0];
            outFd = p[1];
        }
        if (sink == Sink::kClosedPipe) {
            close(readFd);
            readFd = -1;
        }
    }
    if (errFd < 0 || outFd < 0) {
        ADD_FAILURE() << "cannot make the child's output";
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        if (sink == Sink::kFullFile) {
            const rlimit limit{static_cast<rlim_t>(kFileLimit), static_cast<rlim_t>(kFileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
    if (readFd >= 0) {
        char c = 0;
        while (pid > 0) {
            pollfd p{readFd, POLLIN, 0};
            if (poll(&p, 1, qvtest::kBoundMs) != 1 || read(readFd, &c, 1) != 1 || c == '\n') break;
            r.firstLine += c;
        }
        close(readFd);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return r;
    }
    int status = 0;
    r.ended = qvtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!r.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
    }
    r.err = qvtest::ReadBytes(errPath);
    return r;
}

#else

std::string Quote(const std::string &s) {
    return "\"" + s + "\"";
}

// Starts program with args, its standard output on a pipe. Windows has no limit on the size of a
// process's files: kFullFile is not offered there.
Outcome RunWithSink(const std::string &program, const std::vector<std::string> &args, Sink sink,
                    const qvtest::TempDir &dir) {
    Outcome r{false, -1, "", ""};
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string errPath = dir / "stderr.txt";
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (err == INVALID_HANDLE_VALUE || !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "cannot make the child's output";
        return r;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    if (sink == Sink::kClosedPipe) {
        CloseHandle(readEnd);
        readEnd = nullptr;
    }
    std::string command = Quote(program);
    for (const std::string &a : args)
        command += " " + Quote(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const bool started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    CloseHandle(err);
    if (readEnd) {
        const DWORD start = GetTickCount();
        while (started && GetTickCount() - start < static_cast<DWORD>(qvtest::kBoundMs)) {
            DWORD available = 0, got = 0;
            if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;
            if (available == 0) {
                Sleep(1);
                continue;
            }
            char c = 0;
            if (!ReadFile(readEnd, &c, 1, &got, nullptr) || got != 1 || c == '\n') break;
            if (c != '\r') r.firstLine += c;
        }
        CloseHandle(readEnd);
    }
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return r;
    }
    r.ended = WaitForSingleObject(pi.hProcess, qvtest::kBoundMs) == WAIT_OBJECT_0;
    if (!r.ended) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, qvtest::kBoundMs);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.code = static_cast<int>(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.err = qvtest::ReadBytes(errPath);
    for (size_t at; (at = r.err.find('\r')) != std::string::npos;)
        r.err.erase(at, 1);
    return r;
}

#endif

using qvostest::Lines;

class QvosCommon : public qvostest::QvosTest {
protected:
    void SetUp() override {
        QvosTest::SetUp();
        if (IsSkipped()) return;
        qvtest::WriteBytes(cfg_, "[S]\nk = v\n");
    }
    Outcome QvosTo(const std::vector<std::string> &args, Sink sink) {
        return RunWithSink(qvos_, args, sink, dir_);
    }
    // Every command that writes to standard output, with what names it in the message.
    std::vector<std::pair<std::vector<std::string>, std::string>> Writers() {
        std::vector<std::pair<std::vector<std::string>, std::string>> w = {
            {{"--help"}, "qvos"},
            {{"uid", "--help"}, "qvos uid"},
            {{"cfg", "get", "--help"}, "qvos cfg"},
            {{"info"}, "qvos info"},
            {{"time"}, "qvos time"},
            {{"uid", "3"}, "qvos uid"},
            {{"version"}, "qvos version"},
            {{"resolve", "127.0.0.1"}, "qvos resolve"},
            {{"monitor", "-n", "1", "-i", "1"}, "qvos monitor"},
            {{"cfg", "get", cfg_, "S", "k"}, "qvos cfg"},
            {{"cfg", "list", cfg_}, "qvos cfg"},
            {{"cfg", "sections", cfg_}, "qvos cfg"},
            {{"process", "alive", std::to_string(Quorvel::osGetCurrentProcessId())},
             "qvos process"},
        };
        Quorvel::tNetInterfaceInfo *list = nullptr;
        const int interfaces = Quorvel::osNetGetInterfaces(list);
        delete[] list;
        if (interfaces > 0) w.push_back({{"ifaces"}, "qvos ifaces"});
        return w;
    }
    void ExpectOutputFailure(Sink sink) {
        for (const auto &[args, who] : Writers()) {
            const Outcome r = QvosTo(args, sink);
            EXPECT_TRUE(r.ended) << args[0];
            EXPECT_EQ(r.code, 4) << args[0] << " " << r.err;
            EXPECT_EQ(r.err.rfind(who + ": the output could not be written", 0), 0u)
                << args[0] << ": " << r.err;
        }
    }
    std::string cfg_ = dir_ / "c.cfg";
};

// Every subcommand the top-level usage lists answers `--help` and `-h` with its usage and the
// exit codes on standard output; nothing runs (resolve looks no name up).
TEST_F(QvosCommon, HelpAfterEverySubcommand) {
    const qvtest::RunResult top = Qvos({"--help"});
    ASSERT_EQ(top.code, 0) << top.err;
    std::set<std::string> names;
    for (const std::string &line : Lines(top.out)) {
        if (line.rfind("  qvos ", 0) != 0) continue;
        const std::string name = line.substr(7, line.find(' ', 7) - 7);
        if (name != "--help" && name != "COMMAND") names.insert(name);
    }
    for (const char *known :
         {"cfg", "ifaces", "info", "monitor", "process", "resolve", "time", "uid", "version"})
        EXPECT_EQ(names.count(known), 1u) << known << " missing from\n" << top.out;
    for (const std::string &name : names) {
        for (const char *flag : {"--help", "-h"}) {
            const qvtest::RunResult r = Qvos({name, flag});
            EXPECT_EQ(r.code, 0) << name << " " << flag;
            EXPECT_EQ(r.err, "") << name << " " << flag;
            EXPECT_EQ(r.out.rfind("usage: qvos " + name + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\n\nexit codes:\n  0  "), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("IPv"), std::string::npos) << r.out;
        }
    }
}

// The descriptions of the top-level usage start in one column, whether beside their command or
// on the lines below it, and the exit codes follow, 0 to 4. Without arguments the same text goes
// to standard error.
TEST_F(QvosCommon, TopLevelUsageLinesUpAndListsTheExitCodes) {
    const qvtest::RunResult help = Qvos({"--help"});
    ASSERT_EQ(help.code, 0) << help.err;
    const std::vector<std::string> lines = Lines(help.out);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "commands:")
        ++at;
    ASSERT_LT(at, lines.size()) << help.out;
    size_t column = 0;
    int described = 0;
    for (++at; at < lines.size() && !lines[at].empty(); ++at) {
        const std::string &line = lines[at];
        size_t start = std::string::npos;
        if (line.rfind("  qvos ", 0) == 0) {
            const size_t gap = line.find("  ", 7);
            if (gap != std::string::npos) start = line.find_first_not_of(' ', gap);
        } else {
            start = line.find_first_not_of(' ');
            ASSERT_GT(start, 7u) << "neither a command nor a description: " << line;
        }
        if (start == std::string::npos) continue;
        if (!column) column = start;
        EXPECT_EQ(start, column) << line;
        ++described;
    }
    EXPECT_GE(described, 12) << help.out;
    ASSERT_LT(at + 1, lines.size()) << help.out;
    EXPECT_EQ(lines[++at], "exit codes:");
    for (char code = '0'; code <= '4'; ++code) {
        ASSERT_LT(at + 1, lines.size()) << help.out;
        EXPECT_EQ(lines[++at].substr(0, 5), std::string("  ") + code + "  ") << help.out;
    }

    const qvtest::RunResult bare = Qvos({});
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);
}

// Output into a pipe that nobody reads any more fails every command that writes, with a message
// that names the command; before the check such a command ended with 0 and said nothing.
TEST_F(QvosCommon, OutputIntoAClosedPipeFails) {
    ExpectOutputFailure(Sink::kClosedPipe);
}

// The same for a file that cannot grow (a full disk), made with a file-size limit on the child.
TEST_F(QvosCommon, OutputIntoAFileThatCannotGrowFails) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file-size limit to make a full file with";
#else
    ExpectOutputFailure(Sink::kFullFile);
#endif
}

// A command that would go on writing for a long time stops as soon as its reader has gone
// (`qvos uid 1000000 | head -1`, a monitor without a line count).
TEST_F(QvosCommon, AWriterStopsWhenItsReaderGoes) {
    const Outcome uid = QvosTo({"uid", "1000000"}, Sink::kPipeClosedAfterLine);
    EXPECT_EQ(uid.firstLine.size(), 34u) << uid.firstLine;
    EXPECT_TRUE(uid.ended) << "a million identifiers take a quarter of an hour";
    EXPECT_EQ(uid.code, 4) << uid.err;
    EXPECT_EQ(uid.err.rfind("qvos uid: the output could not be written", 0), 0u) << uid.err;

    const Outcome monitor = QvosTo({"monitor", "-i", "1"}, Sink::kPipeClosedAfterLine);
    EXPECT_NE(monitor.firstLine.find("sys-cpu%"), std::string::npos) << monitor.firstLine;
    EXPECT_TRUE(monitor.ended) << "the monitor runs until Ctrl-C";
    EXPECT_EQ(monitor.code, 4) << monitor.err;
    EXPECT_EQ(monitor.err.rfind("qvos monitor: the output could not be written", 0), 0u)
        << monitor.err;
}

} // namespace
