// Parsers over the text the system hands over about processes; no platform call here.
#include "sync/process_text.h"

#include <cstdlib>
#include <cstring>

namespace Quorvel::detail {

eProcState ParseProcStatus(const char *text, long pid) {
    char state = 0;
    long tgid = -1, threads = 0;
    // Each pass checks one line's prefix and then moves past the next newline, so keys match only
    // at the start of a line.
    for (const char *line = text; line && *line;) {
        if (!std::strncmp(line, "State:", 6)) {
            const char *s = line + 6;
            while (*s == ' ' || *s == '\t')
                ++s;
            state = *s;
        } else if (!std::strncmp(line, "Tgid:", 5)) {
            tgid = std::strtol(line + 5, nullptr, 10);
        } else if (!std::strncmp(line, "Threads:", 8)) {
            threads = std::strtol(line + 8, nullptr, 10);
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    // Text without a State or Tgid line counts as unknown, unless nothing was read at all.
    if (!state || tgid < 0) return *text ? eProcState::eUnknown : eProcState::eMissing;
    // For example, thread 1235 of process 1234 reads Tgid 1234, so it counts as missing.
    if (tgid != pid) return eProcState::eMissing;
    if (state == 'X' || state == 'x') return eProcState::eEnded;
    // With no Threads line the count stays 0, so such a zombie counts as ended.
    if (state == 'Z' && threads <= 1) return eProcState::eEnded;
    return eProcState::eRunning;
}

} // namespace Quorvel::detail
