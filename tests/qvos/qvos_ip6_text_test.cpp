// The IPv6 text form qvos prints: RFC 5952's canonical form, from the tool's own formatter.
#include "qvos/ip6_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QvosIp6Text, CanonicalForm) {
    const struct {
        unsigned groups[8];
        const char *text;
    } cases[] = {
        {{0xfd00, 0, 0, 0, 0, 0, 0, 2}, "fd00::2"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        // Lower case, no leading zeros in a group.
        {{0x2001, 0xDB8, 0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE, 0xFFFF},
         "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff"},
        {{0x00ab, 0x0cde, 0, 0, 0, 0, 0, 0x000f}, "ab:cde::f"},
        // One zero group stays as "0"; of two equally long runs the first is compressed; a
        // longer later run wins.
        {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
        {{0, 1, 0, 1, 0, 1, 0, 1}, "0:1:0:1:0:1:0:1"},
        {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0x2001, 0, 0, 1, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {{0, 0, 1, 0, 0, 0, 0, 0}, "0:0:1::"},
        {{0xfe80, 0, 0, 0, 0xa, 0xb, 0xc, 0xd}, "fe80::a:b:c:d"},
        // IPv4-mapped addresses end in a dotted quad; nothing else does.
        {{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, "::ffff:192.0.2.1"},
        {{0, 0, 0, 0, 0, 0xffff, 0, 0}, "::ffff:0.0.0.0"},
        {{0, 0, 0, 0, 0, 0xfffe, 0xc000, 0x0201}, "::fffe:c000:201"},
        {{1, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, "1::ffff:c000:201"},
    };
    for (const auto &c : cases) {
        unsigned char bytes[16];
        for (int i = 0; i < 8; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(c.groups[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(c.groups[i]);
        }
        EXPECT_EQ(qvos::Ip6Text(bytes), c.text);
    }
}

} // namespace
