// The canonical IPv6 text form, written without the library so that tests can build it alone.
#include "ip6_text.h"

#include <cstdio>

namespace qvos {

std::string Ip6Text(const unsigned char bytes[16]) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    char text[48];
    if (!groups[0] && !groups[1] && !groups[2] && !groups[3] && !groups[4] && groups[5] == 0xFFFF) {
        std::snprintf(text, sizeof text, "::ffff:%u.%u.%u.%u", bytes[12], bytes[13], bytes[14],
                      bytes[15]);
        return text;
    }
    // The longest run of zero groups; a later run must be strictly longer to win.
    int runStart = -1, runLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && !groups[j])
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    if (runLength < 2) runStart = -1;
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            out += "::";
            i += runLength - 1;
            continue;
        }
        // A group after the "::" follows it directly; any other is joined by ':'.
        if (i > 0 && !(runStart >= 0 && i == runStart + runLength)) out += ':';
        std::snprintf(text, sizeof text, "%x", groups[i]);
        out += text;
    }
    return out;
}

} // namespace qvos
