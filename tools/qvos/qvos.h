// The qvos program's command registry. Each cmd_*.cpp file registers its subcommand with
// QVOS_COMMAND and may add lines to `qvos info` with QVOS_INFO; main.cpp knows none of them.
//
// What every subcommand gets from main.cpp without doing anything for it:
// - `qvos NAME --help` (or -h) prints the usage and the exit codes on standard output, exit 0;
// - after the subcommand returns, standard output is flushed and checked: output that could not
//   be written is reported on standard error and the exit code becomes kOutputFailed.
// A subcommand that keeps writing (a count, a live table) asks OutputFailed() as it goes and stops
// as soon as it is true.
#pragma once

#include <cstdio>

namespace qvos {

// Gets the arguments after the subcommand's name (argv[0] is the subcommand's name).
using CommandFn = int (*)(int argc, char **argv);
// Prints its section of `qvos info` to out.
using InfoFn = void (*)(std::FILE *out);

// A usage text is one or more forms: "NAME ARGUMENTS  description", the description after two or
// more blanks. A line that starts with blanks continues the description; a line that starts with
// "qvos " (blanks before it allowed) is another form. The help lays the forms out in columns.
struct Registrar {
    // exitCodes: lines "  N  meaning\n" for `--help`; null for the ones every subcommand shares.
    Registrar(const char *name, const char *usage, CommandFn fn, const char *exitCodes = nullptr);
    Registrar(InfoFn fn, int order);
};

// Exit codes shared by the subcommands.
enum ExitCode { kOk = 0, kNotFound = 1, kUsage = 2, kLibraryError = 3, kOutputFailed = 4 };

// Prints the usage of name to stderr and returns kUsage.
int UsageError(const char *name);

// Prints a usage text (the forms of a Registrar's usage) as "usage: qvos ..." lines in columns.
void PrintUsage(std::FILE *out, const char *usage);

// Prints "exit codes:" and the lines of exitCodes, or the shared ones when it is null.
void PrintExitCodes(std::FILE *out, const char *exitCodes);

// True once something written to standard output could not be written (a full disk, a pipe whose
// reader has gone): what follows would be lost too.
bool OutputFailed();

} // namespace qvos

#define QVOS_CAT2(a, b) a##b
#define QVOS_CAT(a, b) QVOS_CAT2(a, b)
// QVOS_COMMAND(name, usage, fn) or QVOS_COMMAND(name, usage, fn, exitCodes).
#define QVOS_COMMAND(name, usage, ...)                                                             \
    static const ::qvos::Registrar QVOS_CAT(qvos_command_, __LINE__)(name, usage, __VA_ARGS__)
#define QVOS_INFO(fn, order)                                                                       \
    static const ::qvos::Registrar QVOS_CAT(qvos_info_, __LINE__)(fn, order)
