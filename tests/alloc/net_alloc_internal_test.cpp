// Allocation failures of name resolution and the interface lists. Only numeric addresses and
// names of a hosts file are resolved (on POSIX one of the test's own), so that nothing goes to the
// network. A lookup by name counts the program's allocations only: the C library, refused memory
// inside its own file lookup, would go on to ask a name server.
#include "alloc_steps.h"

#include "qv_error.h"
#include "qv_socket.h"
#include "support/child_case.h"
#include "support/qvtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quorvel;
using allocsteps::Case;
using allocsteps::eScope;
using allocsteps::StepThrough;

namespace {

unsigned Ip4(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    unsigned v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// osGetHostAddr on one host: on success the arrays hold what a clean lookup gives; on failure
// the result is 0, both arrays are null, ipv6Count is 0 and the error record says why (code 8
// for a lookup the resolver refused, code 7 for the library's own arrays).
void StepHostAddr(const char *host, eScope scope) {
    cQV_Error err;
    unsigned *ipv4 = nullptr;
    tQV_Ip6 *ipv6 = nullptr;
    unsigned v6 = 0;
    const unsigned total = osGetHostAddr(&err, host, ipv4, ipv6, v6);
    ASSERT_GT(total, 0u) << host << ": " << (const char *)err.text;
    const std::vector<unsigned> want4(ipv4, ipv4 + (total - v6));
    std::vector<std::string> want6;
    for (unsigned i = 0; i < v6; ++i)
        want6.emplace_back(reinterpret_cast<const char *>(ipv6[i].bytes), 16);
    delete[] ipv4;
    delete[] ipv6;

    unsigned got = 0;
    Case c{host,
           [&] {
               err.Reset();
               v6 = 12345;
           },
           [&] { got = osGetHostAddr(&err, host, ipv4, ipv6, v6); },
           [&](bool failed) {
               if (got == 0) {
                   EXPECT_TRUE(failed);
                   EXPECT_EQ(ipv4, nullptr);
                   EXPECT_EQ(ipv6, nullptr);
                   EXPECT_EQ(v6, 0u);
                   EXPECT_TRUE(err.code == kErrResolve || err.code == kErrMemory) << err.code;
                   EXPECT_STREQ(err.file, "ossocket");
                   EXPECT_NE(std::string(err.text), "");
                   return;
               }
               EXPECT_EQ(got, total);
               EXPECT_EQ(err.code, kErrNone);
               ASSERT_EQ(v6, want6.size());
               EXPECT_EQ(std::vector<unsigned>(ipv4, ipv4 + (got - v6)), want4);
               for (unsigned i = 0; i < v6; ++i)
                   EXPECT_EQ(std::string(reinterpret_cast<const char *>(ipv6[i].bytes), 16),
                             want6[i]);
               delete[] ipv4;
               delete[] ipv6;
           }};
    c.scope = scope;
    StepThrough(c);
}

std::vector<unsigned> Four(const unsigned *list, unsigned n) {
    return list ? std::vector<unsigned>(list, list + n) : std::vector<unsigned>();
}

std::vector<std::string> Six(const tQV_Ip6 *list, unsigned n) {
    std::vector<std::string> out;
    for (unsigned i = 0; list && i < n; ++i)
        out.emplace_back(reinterpret_cast<const char *>(list[i].bytes), 16);
    return out;
}

#ifndef _WIN32
// The lookups of the local host and of "localhost" depend on how the machine is named: they run
// in a child whose host name and hosts file are the test's own (documentation addresses, so
// that nothing is mistaken for the machine's).
const char kHostName[] = "qv-named-host";
const char kHosts[] = "127.0.0.1 localhost\n"
                      "::1 localhost ip6-localhost\n"
                      "192.0.2.10 qv-named-host\n"
                      "2001:db8::10 qv-named-host\n";
const std::string kNamedHostSix("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x10", 16);

#define QV_WITH_OWN_NAMING(...)                                                                    \
    do {                                                                                           \
        qvtest::TempDir scratch_;                                                                  \
        QV_EXPECT_CHILD_PASSED(                                                                    \
            qvtest::RunWithHostNaming(scratch_.path(), kHostName, kHosts, __VA_ARGS__));           \
    } while (0)
#else
// Windows has no way to give a test a naming of its own: the cases run in place. The system
// answers for its own name and for "localhost" itself (Wine asks the host it runs on).
#define QV_WITH_OWN_NAMING(...) (__VA_ARGS__)()
#endif

TEST(AllocStepsNet, ForwardLookup) {
    StepHostAddr("127.0.0.1", eScope::Everything);
    StepHostAddr("::1", eScope::Everything);
    QV_WITH_OWN_NAMING([] { StepHostAddr("localhost", eScope::Program); });
}

// What the local host's lookups give when nothing fails.
struct LocalHost {
    std::vector<unsigned> four;
    std::vector<std::string> six;
    std::vector<unsigned> old; // the IPv4-only lookup
    std::string name;
};

LocalHost CleanLocalHost() {
    LocalHost h;
    unsigned *ipv4 = nullptr;
    tQV_Ip6 *ipv6 = nullptr;
    unsigned v6 = 0;
    const unsigned total = osGetLocalHostAddr(ipv4, ipv6, v6);
    h.four = Four(ipv4, total - v6);
    h.six = Six(ipv6, v6);
    delete[] ipv4;
    delete[] ipv6;
    unsigned count = 0;
    unsigned *list = osGetHostAddrOld(count);
    h.old = Four(list, count);
    delete[] list;
    h.name = static_cast<const char *>(osGetHostName());
    return h;
}

// Each allocation of the local host's lookups failing in turn: a lookup gives what a clean one
// gives, or nothing (the IPv4-only lookup its fallback address, or nothing at all when even that
// finds no memory). A clean lookup that finds no address is matched by none.
void StepLocalHost(const LocalHost &clean) {
    unsigned *ipv4 = nullptr;
    tQV_Ip6 *ipv6 = nullptr;
    unsigned v6 = 0, got = 0;
    const bool none = clean.four.empty() && clean.six.empty();
    Case local{"local host addresses", [&] { v6 = 12345; },
               [&] { got = osGetLocalHostAddr(ipv4, ipv6, v6); },
               [&](bool failed) {
                   if (got == 0) {
                       EXPECT_TRUE(failed || none);
                       EXPECT_EQ(ipv4, nullptr);
                       EXPECT_EQ(ipv6, nullptr);
                       EXPECT_EQ(v6, 0u);
                       return;
                   }
                   ASSERT_LE(v6, got);
                   EXPECT_EQ(Four(ipv4, got - v6), clean.four);
                   EXPECT_EQ(Six(ipv6, v6), clean.six);
                   delete[] ipv4;
                   delete[] ipv6;
               }};
    local.scope = eScope::Program;
    // A name without addresses may be turned down before anything is allocated.
    local.allocates = !none;
    StepThrough(local);

    unsigned *list = nullptr;
    unsigned count = 0;
    Case old{"local host addresses, IPv4 lookup", [&] { count = 12345; },
             [&] { list = osGetHostAddrOld(count); },
             [&](bool failed) {
                 if (!list) {
                     // Only running out of memory keeps even the fallback address from coming.
                     EXPECT_TRUE(failed);
                     EXPECT_EQ(count, 0u);
                     return;
                 }
                 const std::vector<unsigned> got = Four(list, count);
                 delete[] list;
                 if (failed && got == std::vector<unsigned>{Ip4(127, 0, 0, 1)}) return;
                 EXPECT_EQ(got, clean.old);
             }};
    old.scope = eScope::Program;
    StepThrough(old);

    std::string name;
    Case host{"host name",
              [&] {
                  name.reserve(256);
                  name = "old";
              },
              [&] {
                  const cQV_String result = osGetHostName();
                  name = static_cast<const char *>(result);
              },
              [&](bool failed) {
                  if (failed && name.empty()) return;
                  EXPECT_EQ(name, clean.name);
              }};
    host.scope = eScope::Program;
    StepThrough(host);
}

TEST(AllocStepsNet, LocalHostLookups) {
    QV_WITH_OWN_NAMING([] {
        const LocalHost clean = CleanLocalHost();
#ifndef _WIN32
        EXPECT_EQ(clean.name, kHostName);
        EXPECT_EQ(clean.four, std::vector<unsigned>{Ip4(192, 0, 2, 10)});
        EXPECT_EQ(clean.six, std::vector<std::string>{kNamedHostSix});
        EXPECT_EQ(clean.old, std::vector<unsigned>{Ip4(192, 0, 2, 10)});
#else
        // The machine's own naming, whatever it is, is the reference: Windows answers for its own
        // name, but Wine passes the question on to the host it runs on.
        ASSERT_FALSE(clean.name.empty());
        ASSERT_FALSE(clean.old.empty()) << "not even the fallback address";
#endif
        StepLocalHost(clean);
    });
}

TEST(AllocStepsNet, IPv4LookupAndReverseLookup) {
    QV_WITH_OWN_NAMING([] {
        cQV_Error err;
        unsigned *list = nullptr;
        unsigned count = 0;
        Case byName{"localhost, IPv4 lookup",
                    [&] {
                        err.Reset();
                        count = 12345;
                    },
                    [&] { list = osGetAddrByHostnameOld(&err, "localhost", count); },
                    [&](bool failed) {
                        if (!list) {
                            EXPECT_TRUE(failed);
                            EXPECT_EQ(count, 0u);
                            EXPECT_NE(err.code, kErrNone);
                            EXPECT_STREQ(err.file, "ossocket");
                            return;
                        }
                        ASSERT_GE(count, 1u);
                        EXPECT_EQ(list[0], Ip4(127, 0, 0, 1));
                        delete[] list;
                    }};
        byName.scope = eScope::Program;
        StepThrough(byName);

        // The result is built in place and read into room made beforehand: assigning a string
        // (a copy) could fail on its own and would hide what the call returned.
        std::string name;
        bool found = false;
        Case reverse{"reverse lookup of 127.0.0.1",
                     [&] {
                         name.reserve(64);
                         name = "old";
                     },
                     [&] {
                         const cQV_String result = osGetHostnameByIp(Ip4(127, 0, 0, 1), found);
                         name = static_cast<const char *>(result);
                     },
                     [&](bool failed) {
                         if (!failed) {
                             EXPECT_TRUE(found);
                             EXPECT_EQ(name, "localhost");
                             return;
                         }
                         // Without the name: the dotted form, or nothing when even that could not
                         // be made; never a name reported found that is not there.
                         if (found) {
                             EXPECT_EQ(name, "localhost");
                         } else {
                             EXPECT_TRUE(name == "127.0.0.1" || name.empty()) << name;
                         }
                     }};
        reverse.scope = eScope::Program;
        StepThrough(reverse);
    });
}

std::string Describe(const tNetInterfaceInfo *list, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += std::string(list[i].name) + "|" + std::to_string(list[i].address.family) + "|" +
               std::string(reinterpret_cast<const char *>(list[i].address.address.bytes), 16) +
               "|" + std::to_string(list[i].flags) + "|" + std::to_string(list[i].speed) + "\n";
    }
    return out;
}

// The interface list is whole or empty: never a list with an element short.
TEST(AllocStepsNet, InterfaceLists) {
    tNetInterfaceInfo *list = nullptr;
    const int cleanCount = osNetGetInterfaces(list);
    const std::string clean = Describe(list, cleanCount);
    delete[] list;
    int n = -1;
    StepThrough({"interfaces", [&] { list = reinterpret_cast<tNetInterfaceInfo *>(&n); },
                 [&] { n = osNetGetInterfaces(list); },
                 [&](bool failed) {
                     if (n == 0) {
                         EXPECT_EQ(list, nullptr);
                         EXPECT_TRUE(failed || cleanCount == 0);
                         return;
                     }
                     EXPECT_EQ(n, cleanCount);
                     EXPECT_EQ(Describe(list, n), clean);
                     delete[] list;
                 }});

    unsigned char cleanMac[6] = {0}, mac[6];
    const bool cleanHas = osNetGetEtherMAC(cleanMac);
    bool has = false;
    StepThrough({"Ethernet address", [&] { std::memset(mac, 0xee, sizeof mac); },
                 [&] { has = osNetGetEtherMAC(mac); },
                 [&](bool failed) {
                     if (!has) {
                         EXPECT_TRUE(failed || !cleanHas);
                         return;
                     }
                     EXPECT_EQ(std::memcmp(mac, cleanMac, 6), 0);
                 }});
}

TEST(AllocStepsNet, DescriptorSet) {
    cQV_Error err;
    cFD_SET *set = nullptr;
    StepThrough({"descriptor set", [&] { err.Reset(); }, [&] { set = cFD_SET::Create(&err); },
                 [&](bool) {
                     if (set) {
                         cFD_SET::Delete(set);
                         return;
                     }
                     EXPECT_EQ(err.code, kErrMemory);
                     EXPECT_STREQ(err.file, "ossocket");
                     EXPECT_EQ(std::string(err.text).rfind("Failed to allocate memory. Requested "
                                                           "size:",
                                                           0),
                               0u)
                         << (const char *)err.text;
                 }});
}

} // namespace
