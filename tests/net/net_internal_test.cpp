// The interface and hardware-address rules over adapter lists as the platforms hand them over.
#include "net/net_os.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace Quorvel;
using namespace Quorvel::detail;

namespace {

tQV_InetAddress Addr(const char *text) {
    tQV_InetAddress a{};
    EXPECT_TRUE(osParseIpAddress(a, text, 0, nullptr)) << text;
    return a;
}

tAdapter Adapter(const char *name, bool up, bool loopback, bool ppp, unsigned long long tx,
                 unsigned long long rx, std::vector<const char *> addrs) {
    tAdapter a;
    a.name = name;
    a.up = up;
    a.loopback = loopback;
    a.pointToPoint = ppp;
    a.txSpeed = tx;
    a.rxSpeed = rx;
    for (const char *t : addrs)
        a.unicast.push_back(Addr(t));
    return a;
}

std::string Describe(const std::vector<tNetInterfaceInfo> &v) {
    std::string s;
    for (const tNetInterfaceInfo &i : v) {
        tQV_InetAddress a = i.address;
        s += std::string(i.name) + " " + static_cast<const char *>(EncodeIpAddress(a)) + " " +
             std::to_string(i.flags) + " " + std::to_string(i.speed) + " " +
             std::to_string(i.address.port) + "\n";
    }
    return s;
}

TEST(SelectInterfaces, KeepsUpNonLoopbackWithoutLinkLocal) {
    std::vector<tAdapter> adapters = {
        Adapter("lo", true, true, false, 0, 0, {"127.0.0.1", "::1"}),
        Adapter("eth0", true, false, false, 1000000000ull, 100000000ull,
                {"10.0.0.2", "fe80::1", "2001:db8::2"}),
        Adapter("down0", false, false, false, 1000, 1000, {"10.1.0.2"}),
        Adapter("ppp0", true, false, true, 0, 0, {"192.0.2.9"}),
        // 10 Gbit/s does not fit 32 bits: the largest value the field holds.
        Adapter("fast", true, false, false, 10000000000ull, 10000000000ull, {"10.2.0.1"}),
        // The lower of the two speeds decides; just above the range (whose low 32 bits are 1)
        // still gives the largest value.
        Adapter("edge", true, false, false, 0x200000000ull, 0x100000001ull, {"10.3.0.1"}),
        Adapter("onlylocal", true, false, false, 5, 5, {"fe80::2"}),
    };
    adapters[1].unicast[0].port = 99; // a stray port never reaches the record
    EXPECT_EQ(Describe(SelectInterfaces(adapters)),
              "eth0 10.0.0.2 0 100000000 0\n"
              "eth0 2001-0DB8-0000-0000-0000-0000-0000-0002 0 100000000 0\n"
              "ppp0 192.0.2.9 1 0 0\n"
              "fast 10.2.0.1 0 4294967295 0\n"
              "edge 10.3.0.1 0 4294967295 0\n");
    EXPECT_TRUE(SelectInterfaces({}).empty());
    EXPECT_TRUE(SelectInterfaces({adapters[0], adapters[2], adapters[6]}).empty());
}

TEST(SelectInterfaces, IPv4RecordsHaveZeroTail) {
    tAdapter a = Adapter("e", true, false, false, 0, 0, {"1.2.3.4"});
    std::memset(a.unicast[0].address.bytes + 4, 0xEE, 12);
    std::vector<tNetInterfaceInfo> v = SelectInterfaces({a});
    ASSERT_EQ(v.size(), 1u);
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(v[0].address.address.bytes[i], 0) << i;
}

TEST(SelectEtherMAC, FirstEthernetAdapter) {
    auto hw = [](bool ether, std::vector<unsigned char> bytes) {
        tHwAdapter a;
        a.ethernet = ether;
        a.address = bytes;
        return a;
    };
    unsigned char mac[6];
    std::memset(mac, 0xCC, 6);
    EXPECT_FALSE(SelectEtherMAC({}, mac));
    EXPECT_FALSE(SelectEtherMAC({hw(false, {1, 2, 3, 4, 5, 6})}, mac));
    EXPECT_EQ(mac[0], 0xCC) << "nothing written without an Ethernet adapter";
    ASSERT_TRUE(SelectEtherMAC({hw(false, {9, 9, 9, 9, 9, 9}), hw(true, {1, 2, 3, 4, 5, 6, 7, 8}),
                                hw(true, {7, 7, 7, 7, 7, 7})},
                               mac));
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    std::memset(mac, 0xCC, 6);
    ASSERT_TRUE(SelectEtherMAC({hw(true, {1, 2})}, mac));
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6),
              (std::vector<unsigned char>{1, 2, 0xCC, 0xCC, 0xCC, 0xCC}))
        << "at most the adapter's own bytes are copied";
}

TEST(LinkSpeedBits, KernelValues) {
    EXPECT_EQ(LinkSpeedBits(0), 0u);
    EXPECT_EQ(LinkSpeedBits(0xFFFFFFFFu), 0u) << "unknown";
    EXPECT_EQ(LinkSpeedBits(10), 10000000ull);
    EXPECT_EQ(LinkSpeedBits(100000), 100000000000ull);
}

TEST(IsLinkLocal6, OnlyFe80) {
    const unsigned char fe80[16] = {0xFE, 0x80};
    const unsigned char fe81[16] = {0xFE, 0x81};
    const unsigned char febf[16] = {0xFE, 0xBF};
    EXPECT_TRUE(IsLinkLocal6(fe80));
    EXPECT_FALSE(IsLinkLocal6(fe81));
    EXPECT_FALSE(IsLinkLocal6(febf));
}

TEST(NetClamps, LinkSpeedAndLinger) {
    const struct {
        unsigned long long bits;
        unsigned speed;
    } speeds[] = {{0, 0},
                  {100000000ull, 100000000u},
                  {0xFFFFFFFFull, 0xFFFFFFFFu},
                  {0x100000000ull, 0xFFFFFFFFu},
                  {10000000000ull, 0xFFFFFFFFu},
                  {~0ull, 0xFFFFFFFFu}};
    for (const auto &c : speeds)
        EXPECT_EQ(ClampLinkSpeed(c.bits), c.speed) << c.bits;
    const struct {
        int in, out;
    } lingers[] = {{0, 0},  {7, 7},      {65535, 65535},   {65536, 65535}, {70000, 65535},
                   {-1, 0}, {-70000, 0}, {INT_MAX, 65535}, {INT_MIN, 0}};
    for (const auto &c : lingers)
        EXPECT_EQ(ClampLinger(c.in), c.out) << c.in;
}

// Where SO_REUSEADDR allows taking over a port: a stream socket never hands the option on and
// always binds exclusively; a datagram socket shares its port only when its owner asked to.
TEST(NetReuseAddr, PlanAndInUseCodes) {
    EXPECT_FALSE(ReuseAddrReachesSystem(true));
    EXPECT_TRUE(ReuseAddrReachesSystem(false));
    EXPECT_TRUE(BindExclusively(true, false));
    EXPECT_TRUE(BindExclusively(true, true));
    EXPECT_TRUE(BindExclusively(false, false));
    EXPECT_FALSE(BindExclusively(false, true));
    EXPECT_TRUE(WinsockBindInUse(10048));
    EXPECT_TRUE(WinsockBindInUse(10013));
    for (int other : {0, 10022, 10049, 10038, 98})
        EXPECT_FALSE(WinsockBindInUse(other)) << other;
}

// A system list whose size changes between calls, as adapters come and go: each of the first
// `growths` calls reports "too small" and asks for more than the last time.
struct tFakeList {
    tFakeList(unsigned long n, int g, unsigned long by) : need(n), growths(g), growBy(by) {}
    unsigned long need;
    int growths;
    unsigned long growBy;
    int calls = 0;
    std::vector<unsigned long> offered;
    bool fail = false;
    bool askSame = false; // answers "too small" asking for what it was given
    bool outgrow = false; // doubles whatever it was given before the next call
};

eListFetch FakeFetch(void *buffer, unsigned long &size, void *context) {
    tFakeList &f = *static_cast<tFakeList *>(context);
    ++f.calls;
    f.offered.push_back(size);
    if (f.fail) return eListFetchFailed;
    if (f.askSame) return eListFetchTooSmall;
    if (f.outgrow) {
        f.need = 2 * size + 1;
        size = f.need;
        return eListFetchTooSmall;
    }
    if (size < f.need) {
        size = f.need;
        if (f.growths-- > 0) f.need += f.growBy; // the list grew before the next call
        return eListFetchTooSmall;
    }
    std::memset(buffer, 0xAB, f.need);
    size = f.need;
    return eListFetchDone;
}

TEST(FetchWholeList, GrowsUntilTheListFits) {
    std::vector<unsigned long long> buf;
    tFakeList grows(5000, 3, 3000);
    ASSERT_TRUE(FetchWholeList(100, buf, FakeFetch, &grows));
    EXPECT_EQ(grows.calls, 5);
    EXPECT_GE(buf.size() * sizeof buf[0], 14000u);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(buf.data())[13999], 0xAB);
    for (size_t i = 1; i < grows.offered.size(); ++i)
        EXPECT_GT(grows.offered[i], grows.offered[i - 1]) << i;

    // Many adapters: the first answer already fits, no second call.
    tFakeList fits(800, 0, 0);
    ASSERT_TRUE(FetchWholeList(1024, buf, FakeFetch, &fits));
    EXPECT_EQ(fits.calls, 1);

    tFakeList fails(100, 0, 0);
    fails.fail = true;
    EXPECT_FALSE(FetchWholeList(64, buf, FakeFetch, &fails));
    EXPECT_EQ(fails.calls, 1);

    // A system that keeps asking for what it was given is offered more each time, and given up
    // on after a bounded number of calls.
    tFakeList same(0, 0, 0);
    same.askSame = true;
    EXPECT_FALSE(FetchWholeList(64, buf, FakeFetch, &same));
    EXPECT_LE(same.calls, kListFetchTries);
    EXPECT_GT(same.offered.back(), same.offered.front());

    // A list that outgrows every buffer is given up on too.
    tFakeList endless(0, 0, 0);
    endless.outgrow = true;
    EXPECT_FALSE(FetchWholeList(64, buf, FakeFetch, &endless));
    EXPECT_LE(endless.calls, kListFetchTries);
    EXPECT_GT(endless.calls, 1);
}

} // namespace

// The close marks by which a receive woken as an end of data tells its own socket's close from
// the peer's end: any close but exactly one of another number may have been its own.
TEST(SoctCloseMark, ClosedSinceCountsClosesOfTheSlot) {
    const unsigned long long start = 0;
    const unsigned long long byFive = NextSoctCloseMark(start, 5);
    const unsigned long long byNine = NextSoctCloseMark(start, 9);
    const unsigned long long twice = NextSoctCloseMark(byNine, 9);
    const unsigned long long wrapped = NextSoctCloseMark(0xFFFFFFFF00000007ull, 9);
    struct {
        const char *what;
        unsigned long long before, after;
        int fd;
        bool closed;
    } const cases[] = {
        {"no close", byNine, byNine, 5, false},
        {"its own close", start, byFive, 5, true},
        {"one close of another number", start, byNine, 5, false},
        {"two closes, the last of another number", start, twice, 5, true},
        {"one close since, of another number", byFive, twice, 5, false},
        {"the count wraps, another number", 0xFFFFFFFF00000007ull, wrapped, 5, false},
        {"the count wraps, its own number", 0xFFFFFFFF00000007ull, wrapped, 9, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SoctClosedSince(c.before, c.after, c.fd), c.closed);
    }
    EXPECT_EQ(byFive, (1ull << 32) | 5u);
    EXPECT_EQ(wrapped, 9u);
}
