// qvos resolve, qvos ifaces and the network lines of qvos info, run as real child processes.
#include "qv_socket.h"
#include "qvos/ip6_text.h"
#include "qvos_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class QvosNet : public qvostest::QvosTest {};

// Each line holds the family, the canonical text and the argument as given; the upper-case,
// zero-padded IPv6 input comes back as fd00::2 followed by its original spelling.
TEST_F(QvosNet, ResolvePrintsEveryAddress) {
    qvtest::RunResult r = Qvos({"resolve", "127.0.0.1", "::1", "FD00:0:0:0:0:0:0:02"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "IPv4 127.0.0.1 127.0.0.1\n"
                     "IPv6 ::1 ::1\n"
                     "IPv6 fd00::2 FD00:0:0:0:0:0:0:02\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(QvosNet, ResolveFailureSaysWhyAndGoesOn) {
    qvtest::RunResult r = Qvos({"resolve", "no-such-host.invalid", "127.0.0.1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "IPv4 127.0.0.1 127.0.0.1\n");
    EXPECT_NE(r.err.find("Failed to get address by host name [no-such-host.invalid]. "
                         "WSAGetLastError()="),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Qvos({"resolve"}).code, 2);
    EXPECT_EQ(Qvos({"ifaces", "extra"}).code, 2);
}

// One line per record of the library's own list, with four fields each; IPv6 addresses in the
// canonical short form.
TEST_F(QvosNet, IfacesListsTheLibrarysRecords) {
    qvtest::RunResult r = Qvos({"ifaces"});
    ASSERT_EQ(r.code, 0) << r.err;
    Quorvel::tNetInterfaceInfo *list = nullptr;
    const int n = Quorvel::osNetGetInterfaces(list);
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    // Line i must match record i of the library's list in order; lines beyond the list are only
    // checked for their shape, and the count check below catches them.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, address, flags, speed, extra;
        fields >> name >> address >> flags >> speed;
        EXPECT_FALSE(speed.empty()) << line;
        // A fifth word on the line fails the four-field rule.
        EXPECT_FALSE(fields >> extra) << line;
        EXPECT_TRUE(flags == "-" || flags == "ppp") << line;
        if (count < n) {
            const Quorvel::tQV_InetAddress &a = list[count].address;
            // IPv4 addresses use the library's own text form, anything else the canonical IPv6
            // form from the raw bytes.
            EXPECT_EQ(address, a.family == Quorvel::eSoctFamilyIPv4
                                   ? std::string(Quorvel::EncodeIpAddress(a))
                                   : qvos::Ip6Text(a.address.bytes))
                << line;
            EXPECT_EQ(name, static_cast<const char *>(list[count].name));
            EXPECT_EQ(speed, std::to_string(list[count].speed));
        }
        ++count;
    }
    EXPECT_EQ(count, n);
    delete[] list;
}

// The host name line must come directly after the "network:" heading.
TEST_F(QvosNet, InfoShowsTheNetwork) {
    qvtest::RunResult r = Qvos({"info"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("network:\n  host name          " + std::string(Quorvel::osGetHostName()) +
                         "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  host address       "), std::string::npos);
    EXPECT_NE(r.out.find("  Ethernet address   "), std::string::npos);
}

} // namespace
