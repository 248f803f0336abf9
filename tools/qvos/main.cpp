// qvos: a command-line front end to the qv_os library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvos.h"

namespace qvos {

namespace {

struct Command {
    const char *name;
    const char *usage;
    CommandFn fn;
    const char *exitCodes;
};
struct InfoSection {
    InfoFn fn;
    int order;
};

// Function-local statics: registrars in other files may run before anything in this file.
std::vector<Command> &Commands() {
    static std::vector<Command> c;
    return c;
}
std::vector<InfoSection> &InfoSections() {
    static std::vector<InfoSection> s;
    return s;
}

const char kSharedExitCodes[] =
    "  0  done\n"
    "  1  not found: a name without an address, a process that is not running or has ended\n"
    "  2  the arguments do not fit the usage\n"
    "  3  the library reported an error\n"
    "  4  the output could not be written (whatever else happened)\n";

// The widest synopsis that keeps its description on its own line; a wider one puts the
// description on the lines below it, in the same column.
constexpr size_t kMaxSynopsis = 28;

// One form of a command: "qvos " + synopsis, then the description's lines.
struct Form {
    std::string synopsis;
    std::vector<std::string> description;
};

std::string TrimRight(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::vector<Form> ParseUsage(const char *usage) {
    std::vector<Form> forms;
    const char *p = usage;
    while (*p) {
        const char *newline = std::strchr(p, '\n');
        const size_t length = newline ? static_cast<size_t>(newline - p) : std::strlen(p);
        const std::string line(p, length);
        p += length + (newline ? 1 : 0);
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        std::string text = TrimRight(line.substr(indent));
        const bool another = text.compare(0, 5, "qvos ") == 0;
        if (another) text = text.substr(text.find_first_not_of(' ', 5));
        if (!forms.empty() && !another && indent > 0) {
            forms.back().description.push_back(text);
            continue;
        }
        // The text ends in no blank, so a gap is always followed by the description.
        Form form;
        const size_t gap = text.find("  ");
        form.synopsis = text.substr(0, gap);
        if (gap != std::string::npos)
            form.description.push_back(text.substr(text.find_first_not_of(' ', gap)));
        forms.push_back(form);
    }
    return forms;
}

size_t SynopsisWidth(const std::vector<Form> &forms) {
    size_t width = 0;
    for (const Form &f : forms)
        if (f.synopsis.size() <= kMaxSynopsis) width = std::max(width, f.synopsis.size());
    return width;
}

// Each form as `prefix` "qvos " synopsis, its description from one column on. The first form
// gets `first` as its prefix, the others `rest`; both are as long.
void PrintForms(std::FILE *out, const std::vector<Form> &forms, const char *first, const char *rest,
                size_t width) {
    const size_t column = std::strlen(rest) + 5 + width + 2;
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form &f = forms[i];
        std::string line = std::string(i == 0 ? first : rest) + "qvos " + f.synopsis;
        size_t d = 0;
        if (!f.description.empty() && line.size() + 2 <= column) {
            line.append(column - line.size(), ' ');
            line += f.description[d++];
        }
        std::fprintf(out, "%s\n", line.c_str());
        for (; d < f.description.size(); ++d)
            std::fprintf(out, "%*s%s\n", static_cast<int>(column), "", f.description[d].c_str());
    }
}

const Command *Find(const char *name) {
    for (const Command &c : Commands())
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

bool IsHelp(const char *arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

void PrintHelp(std::FILE *out) {
    std::vector<Command> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command &a, const Command &b) { return std::strcmp(a.name, b.name) < 0; });
    std::vector<Form> forms = ParseUsage("--help  this text\n"
                                         "qvos COMMAND --help  the command's usage and exit codes");
    for (const Command &c : sorted) {
        const std::vector<Form> more = ParseUsage(c.usage);
        forms.insert(forms.end(), more.begin(), more.end());
    }
    std::fprintf(out, "usage: qvos COMMAND [ARGUMENTS]\n\ncommands:\n");
    PrintForms(out, forms, "  ", "  ", SynopsisWidth(forms));
    std::fprintf(out, "\n");
    PrintExitCodes(out, nullptr);
}

int Info(int argc, char **) {
    if (argc != 1) return UsageError("info");
    std::vector<InfoSection> sorted = InfoSections();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InfoSection &a, const InfoSection &b) { return a.order < b.order; });
    for (const InfoSection &s : sorted)
        s.fn(stdout);
    return kOk;
}

int Dispatch(int argc, char **argv) {
    if (argc < 2) {
        PrintHelp(stderr);
        return kUsage;
    }
    if (IsHelp(argv[1])) {
        PrintHelp(stdout);
        return kOk;
    }
    const Command *c = Find(argv[1]);
    if (!c) {
        std::fprintf(stderr, "qvos: unknown command '%s'\n", argv[1]);
        PrintHelp(stderr);
        return kUsage;
    }
    if (argc > 2 && IsHelp(argv[2])) {
        PrintUsage(stdout, c->usage);
        std::fprintf(stdout, "\n");
        PrintExitCodes(stdout, c->exitCodes);
        return kOk;
    }
    return c->fn(argc - 1, argv + 1);
}

// Why standard output failed, when OutputFailed saw it first; 0 when unknown.
int gOutputError = 0;

// Standard output is buffered: what a command printed may reach the system only now, and a write
// that failed earlier is remembered in the stream's error indicator.
int CheckOutput(const char *name, int code) {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int error = flushFailed && errno ? errno : gOutputError;
    if (!flushFailed && !std::ferror(stdout)) return code;
    const std::string who = name ? std::string("qvos ") + name : std::string("qvos");
    if (error)
        std::fprintf(stderr, "%s: the output could not be written: %s\n", who.c_str(),
                     std::strerror(error));
    else
        std::fprintf(stderr, "%s: the output could not be written\n", who.c_str());
    return kOutputFailed;
}

} // namespace

Registrar::Registrar(const char *name, const char *usage, CommandFn fn, const char *exitCodes) {
    Commands().push_back({name, usage, fn, exitCodes});
}

Registrar::Registrar(InfoFn fn, int order) {
    InfoSections().push_back({fn, order});
}

void PrintUsage(std::FILE *out, const char *usage) {
    const std::vector<Form> forms = ParseUsage(usage);
    PrintForms(out, forms, "usage: ", "       ", SynopsisWidth(forms));
}

void PrintExitCodes(std::FILE *out, const char *exitCodes) {
    std::fprintf(out, "exit codes:\n%s", exitCodes ? exitCodes : kSharedExitCodes);
}

int UsageError(const char *name) {
    if (const Command *c = Find(name)) {
        PrintUsage(stderr, c->usage);
        return kUsage;
    }
    PrintHelp(stderr);
    return kUsage;
}

bool OutputFailed() {
    if (!std::ferror(stdout)) return false;
    // Asked right after writing, errno still tells why the write failed; the C library may have
    // dropped the unwritten bytes, so that the last flush no longer fails and cannot tell.
    if (!gOutputError) gOutputError = errno;
    return true;
}

QVOS_COMMAND("info", "info  what the library offers on this machine", Info);

} // namespace qvos

int main(int argc, char **argv) {
    const int code = qvos::Dispatch(argc, argv);
    return qvos::CheckOutput(argc > 1 && qvos::Find(argv[1]) ? argv[1] : nullptr, code);
}
