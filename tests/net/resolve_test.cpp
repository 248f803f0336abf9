// Host names, resolution and interfaces. Names are numeric, "localhost" or reserved names that
// cannot exist (".invalid"), so that no answer depends on the network around the machine.
#include "net_test_util.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#endif

using namespace Quorvel;

namespace {

std::string Bytes4(unsigned v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// Both failure tests expect this exact name inside the brackets of the resolver's error message.
const char kNoSuchHost[] = "no-such-host.invalid";

TEST(HostName, IsNeverEmpty) {
    cQV_String name = osGetHostName();
    EXPECT_GT(name.Length(), 0u);
}

// Both out-pointers start as the non-null value 1 so the test can see that the call sets them to
// null. v6Count starts at 77 to show that a null host leaves it alone.
TEST(GetHostAddr, NullHost) {
    unsigned *v4 = reinterpret_cast<unsigned *>(1);
    tQV_Ip6 *v6 = reinterpret_cast<tQV_Ip6 *>(1);
    unsigned v6Count = 77;
    cQV_Error err;
    EXPECT_EQ(osGetHostAddr(&err, nullptr, v4, v6, v6Count), 0u);
    EXPECT_EQ(v4, nullptr);
    EXPECT_EQ(v6, nullptr);
    EXPECT_EQ(v6Count, 77u) << "not written for a null host";
    EXPECT_TRUE(err.IsNotError());
}

TEST(GetHostAddr, NumericAddresses) {
    unsigned *v4 = nullptr;
    tQV_Ip6 *v6 = nullptr;
    unsigned v6Count = 9;
    cQV_Error err;
    // The return value counts IPv4 and IPv6 addresses together. v6Count gives the IPv6 share, so 1
    // returned with v6Count 0 means one IPv4 entry. The caller frees each array with delete[].
    ASSERT_EQ(osGetHostAddr(&err, "127.0.0.1", v4, v6, v6Count), 1u) << err.text;
    EXPECT_EQ(v6Count, 0u);
    ASSERT_NE(v4, nullptr);
    EXPECT_EQ(v6, nullptr);
    EXPECT_EQ(Bytes4(v4[0]), "127.0.0.1");
    delete[] v4;

    ASSERT_EQ(osGetHostAddr(&err, "::1", v4, v6, v6Count), 1u) << err.text;
    EXPECT_EQ(v6Count, 1u);
    EXPECT_EQ(v4, nullptr);
    ASSERT_NE(v6, nullptr);
    tQV_InetAddress a{};
    a.family = eSoctFamilyIPv6;
    a.address = v6[0];
    // IPv6 addresses are encoded as eight four-digit upper-case hex groups joined by '-'.
    EXPECT_STREQ(EncodeIpAddress(a), "0000-0000-0000-0000-0000-0000-0000-0001");
    delete[] v6;

    // The only address is link-local: left out, so nothing is left.
    ASSERT_EQ(osGetHostAddr(&err, "fe80::1", v4, v6, v6Count), 0u) << err.text;
    EXPECT_EQ(v6Count, 0u);
    EXPECT_EQ(v4, nullptr);
    EXPECT_EQ(v6, nullptr);
    EXPECT_TRUE(err.IsNotError()) << "a name that resolves is no failure";
}

TEST(GetHostAddr, UnknownNameFails) {
    unsigned *v4 = nullptr;
    tQV_Ip6 *v6 = nullptr;
    unsigned v6Count = 9;
    cQV_Error err;
    EXPECT_EQ(osGetHostAddr(&err, kNoSuchHost, v4, v6, v6Count), 0u);
    EXPECT_EQ(v6Count, 0u);
    EXPECT_EQ(v4, nullptr);
    EXPECT_EQ(v6, nullptr);
    EXPECT_EQ(err.code, kErrResolve);
    EXPECT_STREQ(err.file, "ossocket");
    EXPECT_TRUE(nettest::MessageIs(err, std::string("Failed to get address by host name [") +
                                            kNoSuchHost + "]. WSAGetLastError()="))
        << err.text;
}

// No error object is passed to the lookup, so only counts and addresses are compared, not failure
// text.
TEST(GetLocalHostAddr, AgreesWithLookupOfHostName) {
    unsigned *v4 = nullptr, *w4 = nullptr;
    tQV_Ip6 *v6 = nullptr, *w6 = nullptr;
    unsigned v6Count = 0, w6Count = 0;
    const unsigned n = osGetLocalHostAddr(v4, v6, v6Count);
    const unsigned m = osGetHostAddr(nullptr, osGetHostName(), w4, w6, w6Count);
    EXPECT_EQ(n, m);
    EXPECT_EQ(v6Count, w6Count);
    // n - v6Count is the number of IPv4 entries, so this bound keeps i inside both IPv4 arrays
    // even when the two counts differ.
    for (unsigned i = 0; i + v6Count < n && i + w6Count < m; ++i)
        EXPECT_EQ(v4[i], w4[i]);
    // The IPv4 array is null exactly when every returned address is IPv6, including the case where
    // nothing is returned.
    EXPECT_EQ(v4 == nullptr, n == v6Count);
    delete[] v4;
    delete[] v6;
    delete[] w4;
    delete[] w6;
}

TEST(GetAddrByHostnameOld, NumericAndUnknown) {
    cQV_Error err;
    // count is set to 5 before each call so the test sees it overwritten: 1 on success, 0 on
    // failure.
    unsigned count = 5;
    unsigned *v = osGetAddrByHostnameOld(&err, "127.0.0.1", count);
    ASSERT_NE(v, nullptr) << err.text;
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Bytes4(v[0]), "127.0.0.1");
    delete[] v;

    count = 5;
    EXPECT_EQ(osGetAddrByHostnameOld(&err, kNoSuchHost, count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(err.code, kErrResolve);
    EXPECT_TRUE(nettest::MessageIs(err, std::string("Failed to get address by host name [") +
                                            kNoSuchHost + "]. WSAGetLastError()="))
        << err.text;
}

TEST(GetHostAddrOld, NeverEmpty) {
    unsigned count = 0;
    unsigned *v = osGetHostAddrOld(count);
    ASSERT_NE(v, nullptr);
    EXPECT_GE(count, 1u);
    delete[] v;
}

// Whether loopback has a reverse name depends on the machine's hosts setup, so both outcomes are
// accepted. Without a name, the dotted text of the address comes back.
TEST(GetHostnameByIp, FoundAndNotFound) {
    bool found = false;
    unsigned loop = 0;
    const unsigned char lb[4] = {127, 0, 0, 1};
    std::memcpy(&loop, lb, 4);
    cQV_String name = osGetHostnameByIp(loop, found);
    if (found) {
        EXPECT_GT(name.Length(), 0u);
    } else {
        EXPECT_STREQ(name, "127.0.0.1");
    }
    // TEST-NET-1 has no reverse entry anywhere.
    unsigned testNet = 0;
    const unsigned char tn[4] = {192, 0, 2, 231};
    std::memcpy(&testNet, tn, 4);
    // found is preset to true so the test sees the call clear it.
    found = true;
    EXPECT_STREQ(osGetHostnameByIp(testNet, found), "192.0.2.231");
    EXPECT_FALSE(found);
}

// Whatever this machine has: every record is a kept address of an interface that is up.
TEST(NetGetInterfaces, RecordsFollowTheRules) {
    // list is preset to 1 so the test sees the call replace it, with null when there are no
    // records.
    tNetInterfaceInfo *list = reinterpret_cast<tNetInterfaceInfo *>(1);
    const int n = osNetGetInterfaces(list);
    ASSERT_GE(n, 0);
    EXPECT_EQ(list == nullptr, n == 0);
    for (int i = 0; i < n; ++i) {
        const tNetInterfaceInfo &r = list[i];
        EXPECT_GT(r.name.Length(), 0u);
        EXPECT_TRUE(r.address.family == eSoctFamilyIPv4 || r.address.family == eSoctFamilyIPv6);
        EXPECT_EQ(r.address.port, 0);
        // Only the PPP flag may be set on a record.
        EXPECT_EQ(r.flags & ~kNetInterfacePPP, 0u);
        if (r.address.family == eSoctFamilyIPv6) {
            EXPECT_FALSE(r.address.address.bytes[0] == 0xFE && r.address.address.bytes[1] == 0x80);
        } else {
            EXPECT_NE(r.address.address.bytes[0], 127) << "loopback is left out";
        }
    }
    delete[] list;
}

#if !defined(_WIN32)

// The checks run in a child with a network namespace of its own, where the test builds the
// interfaces it expects; nothing outside the child's namespace changes. The child reports what
// went wrong on a pipe; an empty report is success.
class NetNamespace : public ::testing::Test {
protected:
    // An exit status distinct from the child's 0 and 1 results, telling the parent that unshare
    // was refused.
    static constexpr int kSkip = 77;

    // Runs fn in a child in a new network namespace; fn returns "" or what went wrong.
    void RunInNamespace(std::string (*fn)()) {
        // Ip() runs "ip" through the shell, so the test is skipped when neither usual location
        // holds it.
        if (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0)
            GTEST_SKIP() << "the ip program is not installed";
        int fds[2];
        // O_CLOEXEC keeps the pipe ends out of the shells and ip programs the child starts through
        // system().
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child keeps only the write end. The parent closes its own write end at once, so
            // the read loop ends at end of file when the child exits.
            close(fds[0]);
            // Only the child changes namespace; the test process keeps its own.
            if (unshare(CLONE_NEWNET) != 0) _exit(kSkip);
            const std::string report = fn();
            if (!report.empty()) (void)!write(fds[1], report.data(), report.size());
            // _exit skips the exit handlers and test teardown the child inherited from the parent.
            _exit(report.empty() ? 0 : 1);
        }
        close(fds[1]);
        int status = 0;
        pid_t done = 0;
        // Polls every 10 ms for up to 30 s. After a timeout the child is killed and then reaped,
        // so no zombie is left.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        std::string report;
        char buf[512];
        ssize_t n;
        // Loops because a report can be longer than one 512-byte read.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            report.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        ASSERT_NE(done, 0) << "the child did not finish in time";
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kSkip)
            GTEST_SKIP() << "network namespaces are not allowed here (needs root)";
        EXPECT_EQ(WEXITSTATUS(status), 0) << report;
        EXPECT_EQ(report, "");
    }
};

// Output is discarded. A zero exit status gives "", anything else a line naming the failed
// command, so results can simply be concatenated into a report.
std::string Ip(const std::string &args) {
    const std::string cmd = "ip " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? "" : "failed: ip " + args + "\n";
}

// Formats each record as "name address flags;". An empty result means no records. A count that
// disagrees with a null list is reported inline.
std::string Interfaces() {
    tNetInterfaceInfo *list = nullptr;
    const int n = osNetGetInterfaces(list);
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += std::string(list[i].name) + " " +
             static_cast<const char *>(EncodeIpAddress(list[i].address)) + " " +
             std::to_string(list[i].flags) + ";";
    }
    if ((n == 0) != (list == nullptr)) s += "list and count disagree;";
    delete[] list;
    return s;
}

// IFF_RUNNING reflects carrier, read with SIOCGIFFLAGS through a throwaway datagram socket.
bool Running(const char *name) {
    ifreq req{};
    // The value-initialised request keeps its last name byte zero, so the copied name stays
    // terminated.
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING);
    if (fd >= 0) close(fd);
    return ok;
}

// The first Ethernet-type device in index order, read through another call than the library's.
std::string FirstEtherByIoctl() {
    struct if_nameindex *names = if_nameindex();
    std::string mac;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unsigned best = 0;
    // The name index list ends at an entry whose index is 0.
    for (struct if_nameindex *p = names; p && p->if_index; ++p) {
        ifreq req{};
        std::strncpy(req.ifr_name, p->if_name, IFNAMSIZ - 1);
        if (ioctl(fd, SIOCGIFHWADDR, &req) != 0 || req.ifr_hwaddr.sa_family != ARPHRD_ETHER)
            continue;
        // Keeps the lowest index whatever order the list comes in: indices seen as 3 then 2 leave
        // best at 2.
        if (best && p->if_index > best) continue;
        best = p->if_index;
        // For an Ethernet device the first six bytes of sa_data are its hardware address.
        mac.assign(req.ifr_hwaddr.sa_data, 6);
    }
    close(fd);
    if_freenameindex(names);
    return mac;
}

// A new namespace holds only lo, at first down. Loopback is left out, so no records are expected
// before or after bringing it up, and lo is not an Ethernet device.
std::string LoopbackOnly() {
    std::string r;
    unsigned char mac[6];
    if (!Interfaces().empty()) r += "loopback down: " + Interfaces() + "\n";
    r += Ip("link set lo up");
    if (!Interfaces().empty()) r += "loopback up: " + Interfaces() + "\n";
    if (osNetGetEtherMAC(mac)) r += "an Ethernet address without an Ethernet device\n";
    return r;
}

// Addresses go on qva only. nodad makes the IPv6 address usable at once rather than tentative, and
// qvb gets only a link-local address.
std::string VethPair() {
    std::string r;
    r += Ip("link add qva type veth peer name qvb");
    r += Ip("addr add 10.9.8.7/24 dev qva");
    r += Ip("-6 addr add 2001:db8::7/64 dev qva nodad");
    r += Ip("link set qva up");
    r += Ip("link set qvb up");
    // Stops before waiting if any setup command failed.
    if (!r.empty()) return r;
    // Waits up to 2 s (200 × 10 ms) for both ends to have carrier.
    for (int i = 0; i < 200 && !(Running("qva") && Running("qvb")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Link-local addresses come with the link; wait for qva's so that leaving it out is tested.
    for (int i = 0; i < 200; ++i) {
        ifaddrs *list = nullptr;
        bool linkLocal = false;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs *p = list; p; p = p->ifa_next) {
                if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET6 &&
                    std::strcmp(p->ifa_name, "qva") == 0)
                    linkLocal =
                        linkLocal || IN6_IS_ADDR_LINKLOCAL(
                                         &reinterpret_cast<sockaddr_in6 *>(p->ifa_addr)->sin6_addr);
            }
            freeifaddrs(list);
        }
        if (linkLocal) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string both = Interfaces();
    // Only qva's IPv4 and global IPv6 addresses are expected: its fe80 address and link-local-only
    // qvb are absent. Flags are 0 because a veth is not point-to-point.
    const std::string want = "qva 10.9.8.7 0;qva 2001-0DB8-0000-0000-0000-0000-0000-0007 0;";
    if (both != want) r += "up: got [" + both + "] want [" + want + "]\n";

    tNetInterfaceInfo *list = nullptr;
    const int n = osNetGetInterfaces(list);
    for (int i = 0; i < n; ++i) {
        // A veth reports 10 Gbit/s, more than the field holds: its largest value, or no speed.
        if (list[i].speed != 0 && list[i].speed != 0xFFFFFFFFu)
            r += "speed " + std::to_string(list[i].speed) + "\n";
    }
    delete[] list;

    unsigned char mac[6];
    // qva and qvb are both Ethernet-type, so the expected address is that of whichever has the
    // lower index, as read by ioctl.
    if (!osNetGetEtherMAC(mac))
        r += "no Ethernet address\n";
    else if (std::string(reinterpret_cast<char *>(mac), 6) != FirstEtherByIoctl())
        r += "not the first Ethernet device's address\n";

    // The peer going down takes qva's carrier: no interface is active.
    r += Ip("link set qvb down");
    // Waits up to 2 s for qva to lose carrier after its peer goes down.
    for (int i = 0; i < 200 && Running("qva"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Interfaces().empty()) r += "peer down: " + Interfaces() + "\n";
    r += Ip("link set qva down");
    // With qva administratively down as well, still no records are expected.
    if (!Interfaces().empty()) r += "down: " + Interfaces() + "\n";
    return r;
}

TEST_F(NetNamespace, OnlyLoopbackGivesNothing) {
    RunInNamespace(LoopbackOnly);
}

TEST_F(NetNamespace, VethUpAndDown) {
    RunInNamespace(VethPair);
}

#endif

} // namespace
