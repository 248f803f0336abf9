// The Windows naming rules and processor description, as pure functions of what the system
// reports: every table row, on every platform.
#include "sysinfo/sysinfo_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quorvel;
using namespace Quorvel::detail;

namespace {

// One version record as the system would report it, plus the processor architecture and the
// registry's product type text, with the short and long names expected from NameWindowsSystem.
struct NamingCase {
    const char *what;
    // When false, the product type, suite mask and service pack number are ignored and the
    // registry text decides the kind. The row "unknown extended fields are ignored" has suite and
    // service pack set and still yields the plain NT 4.0 Workstation name.
    bool extended;
    // Platform 2 rows are named as workstations (productType 1) or servers (3), and platform 1
    // rows as the consumer line; platforms 0 and 3 give "Windows unknown". The suite bits show in
    // the results: 0x10 alone adds " TS" to the long name, but with 0x100 also set it does not,
    // and 0x400 gives Web only when no other edition bit is set.
    unsigned platform, major, minor, build, productType, suite, spMajor;
    const char *spText;
    unsigned arch;
    const char *registry; // the "ProductType" text, null when not readable
    const char *shortName;
    const char *longName;
};

// The architecture codes passed to NameWindowsSystem; every kAmd64 row gets " x64" after the
// version in both names, and no kX86 row does.
const unsigned kX86 = 0, kAmd64 = 9;

// Build numbers split one version 10.0 into several names. A workstation is Windows 10 up to build
// 21999 and Windows 11 from build 22000. A server is NT 10.0 at 10240, 2016 at 14393 and 17134,
// 2019 at 17763, 2022 at 20348 and 2025 at 29000. Versions past the table, such as 11.0, fall back
// to "WinNT major.minor".
const NamingCase kNaming[] = {
    // Workstations.
    {"XP", true, 2, 5, 1, 0, 1, 0, 0, "", kX86, nullptr, "WinXP Prof",
     "Microsoft Windows XP Professional"},
    {"XP Home SP3", true, 2, 5, 1, 0, 1, 0x200, 3, "Service Pack 3", kX86, nullptr, "WinXP Home",
     "Microsoft Windows XP Home Edition SP3"},
    {"Vista x64", true, 2, 6, 0, 0, 1, 0, 2, "", kAmd64, nullptr, "Vista x64 Prof",
     "Microsoft Windows Vista x64 Professional SP2"},
    {"7 x64 SP1", true, 2, 6, 1, 0, 1, 0x100, 1, "Service Pack 1", kAmd64, nullptr, "Win7 x64 Prof",
     "Microsoft Windows 7 x64 Professional SP1"},
    {"7 Home", true, 2, 6, 1, 0, 1, 0x300, 0, "", kX86, nullptr, "Win7 Home",
     "Microsoft Windows 7 Home Edition"},
    {"8", true, 2, 6, 2, 9200, 1, 0x100, 0, "", kX86, nullptr, "Win8 Prof",
     "Microsoft Windows 8 Professional"},
    {"8.1 x64 Home", true, 2, 6, 3, 9600, 1, 0x310, 0, "", kAmd64, nullptr, "Win8.1 x64 Home",
     "Microsoft Windows 8.1 x64 Home Edition"},
    {"10 x64", true, 2, 10, 0, 19045, 1, 0x110, 0, "", kAmd64, nullptr, "Win10 x64 Prof",
     "Microsoft Windows 10 x64 Professional"},
    {"10, last build before 11", true, 2, 10, 0, 21999, 1, 0x110, 0, "", kAmd64, nullptr,
     "Win10 x64 Prof", "Microsoft Windows 10 x64 Professional"},
    {"11 from build 22000", true, 2, 10, 0, 22000, 1, 0x110, 0, "", kAmd64, nullptr,
     "Win11 x64 Prof", "Microsoft Windows 11 x64 Professional"},
    {"11 Home", true, 2, 10, 0, 26100, 1, 0x310, 0, "", kAmd64, nullptr, "Win11 x64 Home",
     "Microsoft Windows 11 x64 Home Edition"},
    {"workstation after the table", true, 2, 11, 0, 30000, 1, 0x110, 0, "", kAmd64, nullptr,
     "WinNT 11.0 x64 Prof", "Microsoft Windows NT 11.0 x64 Professional"},
    {"5.0 replaces Win2000", true, 2, 5, 0, 0, 1, 0, 0, "", kX86, nullptr, "WinNT 5.0 Prof",
     "Microsoft Windows NT 5.0 Professional"},
    {"terminal bit alone", true, 2, 6, 1, 0, 1, 0x10, 0, "", kX86, nullptr, "Win7 Prof",
     "Microsoft Windows 7 Professional TS"},
    {"terminal bit with single user", true, 2, 6, 1, 0, 1, 0x110, 1, "", kX86, nullptr, "Win7 Prof",
     "Microsoft Windows 7 Professional SP1"},
    // Servers.
    {"2003", true, 2, 5, 1, 0, 3, 0, 0, "", kX86, nullptr, "Win2003 Server",
     "Microsoft Windows 2003 Server"},
    {"2003 R2 x64", true, 2, 5, 2, 0, 3, 0, 2, "", kAmd64, nullptr, "Win2003R2 x64 Server",
     "Microsoft Windows 2003 R2 x64 Server SP2"},
    {"2008 Ent", true, 2, 6, 0, 0, 3, 0x2, 0, "", kX86, nullptr, "Win2008 Ent Server",
     "Microsoft Windows 2008 Enterprise Server"},
    {"2008 R2 DataCenter", true, 2, 6, 1, 0, 3, 0x82, 1, "", kAmd64, nullptr,
     "Win2008R2 x64 DataCenter Server", "Microsoft Windows 2008 R2 x64 DataCenter Server SP1"},
    {"2012", true, 2, 6, 2, 9200, 3, 0x110, 0, "", kAmd64, nullptr, "Win2012 x64 Server",
     "Microsoft Windows 2012 x64 Server"},
    {"2012 R2 DataCenter", true, 2, 6, 3, 9600, 3, 0x190, 0, "", kAmd64, nullptr,
     "Win2012R2 x64 DataCenter Server", "Microsoft Windows 2012 R2 x64 DataCenter Server"},
    {"10.0 preview server", true, 2, 10, 0, 10240, 3, 0x110, 0, "", kAmd64, nullptr,
     "WinNT 10.0 x64 Server", "Microsoft Windows NT 10.0 x64 Server"},
    {"2016", true, 2, 10, 0, 14393, 3, 0x110, 0, "", kAmd64, nullptr, "Win2016 x64 Server",
     "Microsoft Windows 2016 x64 Server"},
    {"2016 semi-annual build", true, 2, 10, 0, 17134, 3, 0x110, 0, "", kAmd64, nullptr,
     "Win2016 x64 Server", "Microsoft Windows 2016 x64 Server"},
    {"2019", true, 2, 10, 0, 17763, 3, 0x112, 0, "", kAmd64, nullptr, "Win2019 x64 Ent Server",
     "Microsoft Windows 2019 x64 Enterprise Server"},
    {"2022", true, 2, 10, 0, 20348, 3, 0x190, 0, "", kAmd64, nullptr,
     "Win2022 x64 DataCenter Server", "Microsoft Windows 2022 x64 DataCenter Server"},
    {"2025 and later builds", true, 2, 10, 0, 29000, 3, 0x110, 0, "", kAmd64, nullptr,
     "Win2025 x64 Server", "Microsoft Windows 2025 x64 Server"},
    {"2022 application server", true, 2, 10, 0, 20348, 3, 0x10, 0, "", kAmd64, nullptr,
     "Win2022 x64 Server", "Microsoft Windows 2022 x64 Server TS"},
    {"NT 4 advanced", true, 2, 4, 0, 0, 3, 0x2, 6, "", kX86, nullptr, "WinNT 4.0 Adv Server",
     "Microsoft Windows NT 4.0 Advanced Server SP6"},
    {"web", true, 2, 5, 2, 0, 3, 0x400, 0, "", kX86, nullptr, "Win2003R2 Web Server",
     "Microsoft Windows 2003 R2 Web Server"},
    {"web bit with enterprise", true, 2, 5, 2, 0, 3, 0x402, 0, "", kX86, nullptr,
     "Win2003R2 Ent Server", "Microsoft Windows 2003 R2 Enterprise Server"},
    {"web bit with another", true, 2, 5, 2, 0, 3, 0x401, 0, "", kX86, nullptr, "Win2003R2 Server",
     "Microsoft Windows 2003 R2 Server"},
    {"datacenter before enterprise", true, 2, 4, 0, 0, 3, 0x82, 0, "", kX86, nullptr,
     "WinNT 4.0 DataCenter Server", "Microsoft Windows NT 4.0 DataCenter Server"},
    {"server terminal services", true, 2, 6, 0, 0, 3, 0x10, 0, "", kX86, nullptr, "Win2008 Server",
     "Microsoft Windows 2008 Server TS"},
    // Other product types keep the preliminary names.
    {"domain controller 5.0", true, 2, 5, 0, 0, 2, 0x10, 4, "", kX86, nullptr, "Win2000",
     "Microsoft Windows 2000  TS SP4"},
    {"domain controller NT 4", true, 2, 4, 0, 0, 2, 0, 0, "", kX86, nullptr, "WinNT 4.0",
     "Microsoft Windows NT 4.0 "},
    {"domain controller 6.1", true, 2, 6, 1, 0, 2, 0, 1, "", kX86, nullptr, "Windows",
     "Windows unknown SP1"},
    // Without the extended record: the registry's product type.
    {"NT 4 workstation", false, 2, 4, 0, 0, 0, 0, 0, "Service Pack 6", kX86, "WINNT", "Windows",
     "Microsoft Windows NT 4.0 Workstation"},
    {"NT 4 server", false, 2, 4, 0, 0, 0, 0, 0, "", kX86, "LanmanNT", "Windows",
     "Microsoft Windows NT 4.0 Server"},
    {"NT 4 advanced server", false, 2, 4, 0, 0, 0, 0, 0, "", kX86, "servernt", "Windows",
     "Microsoft Windows NT 4.0 Advanced Server"},
    {"NT 3.51 unknown type", false, 2, 3, 51, 0, 0, 0, 0, "", kX86, "OTHER", "Windows",
     "Microsoft Windows NT 3.51 "},
    {"unknown extended fields are ignored", false, 2, 4, 0, 0, 0, 0x10, 3, "", kX86, "WINNT",
     "Windows", "Microsoft Windows NT 4.0 Workstation"},
    {"2000 without registry", false, 2, 5, 0, 0, 0, 0, 0, "", kX86, nullptr, "Windows",
     "Microsoft Windows 2000 "},
    // The consumer line: only major 4, no suffixes.
    {"95", true, 1, 4, 0, 0, 0, 0, 0, " A", kX86, nullptr, "Win95", "Microsoft Windows 95"},
    {"95 OSR2 C", true, 1, 4, 0, 0, 0, 0x10, 1, " C", kX86, nullptr, "Win95",
     "Microsoft Windows 95 OSR2"},
    {"95 OSR2 B", true, 1, 4, 0, 0, 0, 0, 0, " B ", kX86, nullptr, "Win95",
     "Microsoft Windows 95 OSR2"},
    {"98", true, 1, 4, 10, 0, 0, 0, 0, "", kX86, nullptr, "Win98", "Microsoft Windows 98"},
    {"98 SE", true, 1, 4, 10, 0, 0, 0, 0, " A ", kX86, nullptr, "Win98", "Microsoft Windows 98 SE"},
    {"ME", true, 1, 4, 90, 0, 0, 0, 0, " A", kX86, nullptr, "Windows", "Microsoft Windows ME"},
    {"consumer 4.3", true, 1, 4, 3, 0, 0, 0, 0, "", kX86, nullptr, "Windows", "Windows unknown"},
    {"consumer 5.0", true, 1, 5, 0, 0, 0, 0, 0, "", kX86, nullptr, "Windows", "Windows unknown"},
    // Other platform kinds are not named.
    {"platform 0", true, 0, 3, 1, 0, 0, 0, 0, "", kX86, nullptr, "Windows", "Windows unknown"},
    {"platform 3", true, 3, 6, 0, 0, 1, 0, 0, "", kX86, nullptr, "Windows", "Windows unknown"},
};

// Every row runs in one test, and the row's label is printed with any mismatch.
TEST(WindowsNaming, EveryTableRow) {
    for (const NamingCase &c : kNaming) {
        tWinVersion v;
        // Set on every row; without it the names stay at their initial values, as the next test
        // shows.
        v.haveRecord = true;
        v.extended = c.extended;
        v.platformId = c.platform;
        v.major = c.major;
        v.minor = c.minor;
        v.build = c.build;
        v.productType = c.productType;
        v.suiteMask = c.suite;
        v.servicePackMajor = c.spMajor;
        // The text is compared as well as the number: for the consumer line " C" and " B " give
        // OSR2, and " A " on 4.10 gives SE. Spaces count: " A" on 4.10 is plain 98.
        v.servicePackText = c.spText;
        // Both outputs start as "stale", so a match proves NameWindowsSystem wrote them, including
        // the rows that expect "Windows unknown".
        cQV_String shortName("stale"), longName("stale");
        NameWindowsSystem(v, c.arch, c.registry, shortName, longName);
        EXPECT_STREQ(static_cast<const char *>(shortName), c.shortName) << c.what;
        EXPECT_STREQ(static_cast<const char *>(longName), c.longName) << c.what;
    }
}

// A record marked as not read leaves the initial names "Windows" and "Windows unknown", even
// though the version, product type and registry text would otherwise name Windows 7.
TEST(WindowsNaming, NoVersionRecordKeepsTheInitialNames) {
    tWinVersion v;
    v.platformId = 2;
    v.major = 6;
    v.minor = 1;
    v.productType = 1;
    cQV_String shortName("stale"), longName("stale");
    NameWindowsSystem(v, kAmd64, "WINNT", shortName, longName);
    EXPECT_STREQ(static_cast<const char *>(shortName), "Windows");
    // The "stale" text is gone, so the initial names are written before the missing record is
    // noticed.
    EXPECT_STREQ(static_cast<const char *>(longName), "Windows unknown");
}

// The name and identifier are joined by ": ", and the clock is given only when both are present. A
// missing identifier keeps the name alone, with clock 0 even though a clock was read. A missing
// name or an unopened key gives "x86" and 0, whatever the other values hold.
TEST(WindowsProcessor, DescriptionFromRegistryValues) {
    struct Case {
        const char *what;
        bool opened;
        const char *name, *identifier;
        bool haveMhz;
        unsigned mhz;
        const char *expectName;
        int expectMhz;
    } cases[] = {
        {"all values", true, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
         "Intel64 Family 6 Model 158 Stepping 10", true, 3192,
         "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz: Intel64 Family 6 Model 158 Stepping 10", 3192},
        {"no identifier", true, "AMD EPYC 7B13", nullptr, true, 2450, "AMD EPYC 7B13", 0},
        {"no clock", true, "AMD EPYC 7B13", "AMD64 Family 25 Model 1 Stepping 1", false, 0,
         "AMD EPYC 7B13: AMD64 Family 25 Model 1 Stepping 1", 0},
        {"no name", true, nullptr, "x86 Family 6", true, 1000, "x86", 0},
        {"no key", false, "ignored", "ignored", true, 1000, "x86", 0},
    };
    for (const Case &c : cases) {
        tCpuRegistry reg;
        reg.keyOpened = c.opened;
        reg.name = c.name;
        reg.identifier = c.identifier;
        reg.haveMhz = c.haveMhz;
        reg.mhz = c.mhz;
        cQV_String name("stale");
        // -1 is never expected, so every row proves the clock output was written, 0 included.
        int mhz = -1;
        DescribeWindowsProcessor(reg, name, mhz);
        EXPECT_STREQ(static_cast<const char *>(name), c.expectName) << c.what;
        EXPECT_EQ(mhz, c.expectMhz) << c.what;
    }
}

// Swap is the page files, memory not counted, as on Linux; the commit figures of the memory
// status stand in, memory taken out, when the page files cannot be listed.
TEST(WindowsSwap, PageFilesOrCommitWithoutMemory) {
    // One gibibyte, 2^30 bytes; the figures below are whole multiples of it.
    const unsigned long long G = 1ULL << 30;
    struct Case {
        const char *what;
        // The first flag says whether the page files were listed; the two values after it are then
        // their size and their use. The remaining four are the memory total and available, then
        // the commit limit and available.
        tWinSwapSources src;
        // Listed: 6 G of page files with 2 G in use gives max 6 G and avail 4 G, and use beyond
        // the size gives avail 0. Not listed: a 20 G commit limit with 11 G available, less 16 G
        // of memory with 9 G available, gives max 4 G and avail 2 G. A limit below the memory
        // gives 0 for both, and with 1 G of memory available the 7 G left over is capped at max 2
        // G.
        long long avail, max;
    } cases[] = {
        {"two page files",
         {true, 6 * G, 2 * G, 16 * G, 9 * G, 22 * G, 12 * G},
         4 * (long long)G,
         6 * (long long)G},
        {"no page file listed", {true, 0, 0, 16 * G, 9 * G, 16 * G, 9 * G}, 0, 0},
        {"in use beyond the size",
         {true, 1 * G, 2 * G, 16 * G, 9 * G, 17 * G, 9 * G},
         0,
         1 * (long long)G},
        {"not listed: commit less memory",
         {false, 0, 0, 16 * G, 9 * G, 20 * G, 11 * G},
         2 * (long long)G,
         4 * (long long)G},
        // Without page files the commit limit falls below the memory (the kernel keeps some).
        {"not listed: commit below memory", {false, 0, 0, 16 * G, 9 * G, 15 * G, 8 * G}, 0, 0},
        {"not listed: available capped by total",
         {false, 0, 0, 16 * G, 1 * G, 18 * G, 8 * G},
         2 * (long long)G,
         2 * (long long)G},
    };
    for (const Case &c : cases) {
        // Both start at -1, which no row expects, so each row proves both outputs were set.
        long long avail = -1, max = -1;
        WindowsSwapFigures(c.src, avail, max);
        EXPECT_EQ(avail, c.avail) << c.what;
        EXPECT_EQ(max, c.max) << c.what;
    }
}

// Each processor group holds at most 64 processors; the count covers every group.
TEST(WindowsProcessorCount, EveryGroupCounts) {
    // The result sums the per-group counts, so two full groups give 128 and three uneven groups
    // give 96.
    const unsigned twoGroups[] = {64, 64};
    EXPECT_EQ(CountWindowsProcessors(twoGroups, 2, 64), 128);
    const unsigned uneven[] = {36, 36, 24};
    EXPECT_EQ(CountWindowsProcessors(uneven, 3, 36), 96);
    const unsigned unread[] = {0};
    // A group list that reports no processors yields the third argument as given.
    EXPECT_EQ(CountWindowsProcessors(unread, 1, 8), 8) << "no group read: the caller's count";
    // With no groups at all, even a null array returns the third argument.
    EXPECT_EQ(CountWindowsProcessors(nullptr, 0, 4), 4);
}

} // namespace
