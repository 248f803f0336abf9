// Naming rules and parsers over the system's own text; no platform call here.
#include "sysinfo/sysinfo_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Quorvel::detail {

namespace {

// --- Windows naming --------------------------------------------------------------------------

// One row of a naming table: the version it names and, for versions that several systems
// share, the first build of the system the row names.
struct tNameRow {
    // Versions and builds are compared as plain unsigned numbers; a firstBuild of 0 lets the row
    // match every build of its version.
    unsigned major, minor, firstBuild;
    const char *shortText, *longText;
};

// The names of the last row that matches the version and whose first build the system reaches
// (rows of one version are in build order), "WinNT major.minor" when no row matches; " x64" marks
// 64-bit x86.
template <size_t N>
void NameFromRows(const tNameRow (&rows)[N], const tWinVersion &v, unsigned arch,
                  cQV_String &shortName, cQV_String &longName) {
    // The scan does not stop at the first hit. A later row of the same version whose build is
    // reached replaces it, so workstation 10.0 build 22631 ends on the 22000 row, while build
    // 19045 ends on the row with build 0.
    const tNameRow *found = nullptr;
    for (const tNameRow &r : rows) {
        if (r.major == v.major && r.minor == v.minor && v.build >= r.firstBuild) found = &r;
    }
    if (found) {
        shortName = found->shortText;
        longName = found->longText;
    } else {
        // A version that no row lists, such as 6.4, is still named from its numbers, so the names
        // are never left empty here.
        shortName.Format("WinNT %u.%u", v.major, v.minor);
        longName.Format("Microsoft Windows NT %u.%u", v.major, v.minor);
    }
    // The architecture mark comes before the editions that the callers append, so a 64-bit
    // workstation reads "Win10 x64 Prof".
    if (arch == kWinArchAmd64) {
        shortName += " x64";
        longName += " x64";
    }
}

void NameWorkstation(const tWinVersion &v, unsigned arch, cQV_String &shortName,
                     cQV_String &longName) {
    static const tNameRow kRows[] = {
        {5, 1, 0, "WinXP", "Microsoft Windows XP"},
        {6, 0, 0, "Vista", "Microsoft Windows Vista"},
        {6, 1, 0, "Win7", "Microsoft Windows 7"},
        {6, 2, 0, "Win8", "Microsoft Windows 8"},
        {6, 3, 0, "Win8.1", "Microsoft Windows 8.1"},
        {10, 0, 0, "Win10", "Microsoft Windows 10"},
        {10, 0, 22000, "Win11", "Microsoft Windows 11"},
    };
    NameFromRows(kRows, v, arch, shortName, longName);
    // Only the personal-suite bit decides the edition; any other workstation, whatever its suite
    // bits, is named Professional.
    if (v.suiteMask & kWinSuitePersonal) {
        shortName += " Home";
        longName += " Home Edition";
    } else {
        shortName += " Prof";
        longName += " Professional";
    }
}

void NameServer(const tWinVersion &v, unsigned arch, cQV_String &shortName, cQV_String &longName) {
    // The servers of version 10.0 from their first long-term build on; earlier 10.0 builds were
    // previews and keep the version number.
    static const tNameRow kRows[] = {
        {5, 1, 0, "Win2003", "Microsoft Windows 2003"},
        {5, 2, 0, "Win2003R2", "Microsoft Windows 2003 R2"},
        {6, 0, 0, "Win2008", "Microsoft Windows 2008"},
        {6, 1, 0, "Win2008R2", "Microsoft Windows 2008 R2"},
        {6, 2, 0, "Win2012", "Microsoft Windows 2012"},
        {6, 3, 0, "Win2012R2", "Microsoft Windows 2012 R2"},
        {10, 0, 14393, "Win2016", "Microsoft Windows 2016"},
        {10, 0, 17763, "Win2019", "Microsoft Windows 2019"},
        {10, 0, 20348, "Win2022", "Microsoft Windows 2022"},
        {10, 0, 26100, "Win2025", "Microsoft Windows 2025"},
    };
    NameFromRows(kRows, v, arch, shortName, longName);
    const char *shortEdition = " Server";
    const char *longEdition = " Server";
    // The tests run in this order, so the data-centre bit wins over the enterprise bit. The web
    // edition counts only when the low 16 suite bits equal the blade bit alone; any other bit
    // beside it leaves the plain " Server".
    if (v.suiteMask & kWinSuiteDataCenter) {
        shortEdition = longEdition = " DataCenter Server";
    } else if ((v.suiteMask & kWinSuiteEnterprise) && v.major == 4) {
        shortEdition = " Adv Server";
        longEdition = " Advanced Server";
    } else if (v.suiteMask & kWinSuiteEnterprise) {
        shortEdition = " Ent Server";
        longEdition = " Enterprise Server";
    } else if ((v.suiteMask & 0xFFFF) == kWinSuiteBlade) {
        shortEdition = longEdition = " Web Server";
    }
    shortName += shortEdition;
    longName += longEdition;
}

void NameConsumer(const tWinVersion &v, cQV_String &shortName, cQV_String &longName) {
    // Only version 4 consumer systems get a name here; any other version keeps the names the
    // caller set, "Windows" and "Windows unknown".
    if (v.major != 4) return;
    // The second character of the service-pack text marks the release, as in " C". Checking the
    // first character keeps an empty text from being read past its NUL.
    const char sp1 = v.servicePackText[0] ? v.servicePackText[1] : '\0';
    if (v.minor == 0) {
        shortName = "Win95";
        longName = "Microsoft Windows 95";
        if (sp1 == 'C' || sp1 == 'B') longName += " OSR2";
    } else if (v.minor == 10) {
        shortName = "Win98";
        longName = "Microsoft Windows 98";
        if (sp1 == 'A') longName += " SE";
    } else if (v.minor == 90) {
        // For minor 90 only the long name changes; the short name stays as the caller set it.
        longName = "Microsoft Windows ME";
    }
}

// --- Linux text --------------------------------------------------------------------------------

// One "key : value" line of /proc/cpuinfo: the key without trailing blanks, the value without
// leading and trailing blanks.
bool SplitCpuInfoLine(const char *line, size_t len, std::string &key, std::string &value) {
    // Only the first colon splits the line, so a value that holds colons stays whole; a line
    // without a colon is not a key line, and the caller skips it.
    const char *colon = static_cast<const char *>(std::memchr(line, ':', len));
    if (!colon) return false;
    size_t keyEnd = static_cast<size_t>(colon - line);
    // cpuinfo pads its keys with tabs before the colon, as in "model name\t: ...", so both blanks
    // and tabs are trimmed to make exact key comparisons work.
    while (keyEnd > 0 && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t'))
        --keyEnd;
    size_t valBegin = static_cast<size_t>(colon - line) + 1;
    size_t valEnd = len;
    while (valBegin < valEnd && (line[valBegin] == ' ' || line[valBegin] == '\t'))
        ++valBegin;
    // The end of the value is trimmed with isspace, which also drops a carriage return. Its start
    // is trimmed of blanks and tabs only.
    while (valEnd > valBegin && std::isspace(static_cast<unsigned char>(line[valEnd - 1])))
        --valEnd;
    key.assign(line, keyEnd);
    value.assign(line + valBegin, valEnd - valBegin);
    return true;
}

// A decimal clock figure ("2596.142", "2200.000000MHz") rounded to whole MHz; 0 when none.
int MhzFromText(const std::string &text) {
    const char *s = text.c_str();
    char *end = nullptr;
    // strtod stops at the first character that is not part of the number, so a unit such as "MHz"
    // is ignored; "2596.142" rounds to 2596.
    const double v = std::strtod(s, &end);
    // Several cases give 0: no digits, a zero or negative figure, NaN (the !(v > 0) form rejects
    // it too) and anything above 1e7. Callers read 0 as not known and move on to their next
    // source.
    if (end == s || !(v > 0) || v > 1e7) return 0;
    return static_cast<int>(std::lround(v));
}

// The value of "name = value" inside an s390 "processor N: version = FF, machine = 8561" line.
std::string FieldAfter(const std::string &text, const char *name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) return std::string();
    // The value runs from just after the name to the next comma or blank, or to the end of the
    // text; a name that is absent gives an empty string.
    size_t b = at + std::strlen(name);
    size_t e = b;
    while (e < text.size() && text[e] != ',' && text[e] != ' ')
        ++e;
    return text.substr(b, e - b);
}

// Removes one trailing word group such as " GNU/Linux" or " Linux" from a distribution name.
std::string ShortDistributionName(const std::string &name) {
    // " GNU/Linux" is tried before " Linux", because the shorter suffix also matches the longer
    // one and would leave " GNU/" behind. Only one suffix is removed, and a name that is nothing
    // but the suffix is kept whole.
    static const char *const kSuffixes[] = {" GNU/Linux", " Linux"};
    for (const char *suffix : kSuffixes) {
        const size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
            return name.substr(0, name.size() - n);
    }
    return name;
}

// The release-file value after '=': double quotes (backslash escapes $ " \ and `), single
// quotes (all literal), or a bare word (backslash escapes any character); '#' after blanks
// outside quotes starts a comment.
std::string UnquoteReleaseValue(const char *s, size_t len) {
    std::string out;
    char quote = 0;
    // Quoting can change within one value, so 'a'"b" gives ab, and a quote that is never closed
    // keeps every remaining character of the line.
    for (size_t i = 0; i < len; ++i) {
        const char c = s[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < len && std::strchr("$\"\\`", s[i + 1]))
                out += s[++i];
            else
                out += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '\\' && i + 1 < len) {
            out += s[++i];
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // Because a bare value ends at its first blank, a '#' comment that follows blanks is
            // never reached.
            break; // a bare value ends at a blank
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseULL(const char *&p, unsigned long long &v) {
    // Leading blanks and tabs are skipped and a digit is required, so a sign or a letter fails
    // without moving p. On success p rests just after the digits, ready for the next field; a
    // figure too large for the type comes back from strtoull as ULLONG_MAX.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char *end = nullptr;
    v = std::strtoull(p, &end, 10);
    p = end;
    return true;
}

} // namespace

void NameWindowsSystem(const tWinVersion &v, unsigned architecture, const char *productTypeText,
                       cQV_String &shortName, cQV_String &longName) {
    shortName = "Windows";
    longName = "Windows unknown";
    // Without the version record both names keep these defaults, the same ones ReadFacts gives the
    // facts.
    if (!v.haveRecord) return;
    if (v.platformId == kWinPlatformConsumer) {
        NameConsumer(v, shortName, longName);
        return;
    }
    // Any platform other than consumer and NT keeps the defaults.
    if (v.platformId != kWinPlatformNt) return;
    if (v.major <= 4) {
        shortName.Format("WinNT %u.%u", v.major, v.minor);
        // The trailing space leaves room for the product-type word that is appended below when
        // there is no extended record.
        longName.Format("Microsoft Windows NT %u.%u ", v.major, v.minor);
    } else if (v.major == 5 && v.minor == 0) {
        shortName = "Win2000";
        longName = "Microsoft Windows 2000 ";
    }
    // With the extended record, the workstation and server tables replace the names just set; a
    // product type that is neither leaves those names as they are.
    if (v.extended) {
        if (v.productType == kWinProductWorkstation)
            NameWorkstation(v, architecture, shortName, longName);
        else if (v.productType == kWinProductServer)
            NameServer(v, architecture, shortName, longName);
    } else {
        if (productTypeText) {
            if (cQV_String::CmpNoCase(productTypeText, "WINNT"))
                longName += "Workstation";
            else if (cQV_String::CmpNoCase(productTypeText, "LANMANNT"))
                longName += "Server";
            else if (cQV_String::CmpNoCase(productTypeText, "SERVERNT"))
                longName += "Advanced Server";
        }
        // Without the extended record the short name is always plain "Windows", whatever the
        // version branches above put there.
        shortName = "Windows";
    }
    // Without the extended record the suite bits and service-pack number are not known.
    const unsigned suite = v.extended ? v.suiteMask : 0;
    const unsigned servicePack = v.extended ? v.servicePackMajor : 0;
    // Every system since 2000 sets the terminal bit; only a terminal server in application mode
    // leaves the single-user bit clear.
    if ((suite & kWinSuiteTerminal) && !(suite & kWinSuiteSingleUserTs)) longName += " TS";
    if (servicePack != 0) {
        cQV_String sp;
        sp.Format(" SP%u", servicePack);
        longName += sp;
    }
}

void DescribeWindowsProcessor(const tCpuRegistry &reg, cQV_String &name, int &speedMhz) {
    name = "x86";
    speedMhz = 0;
    // The name stays "x86" unless the key was opened and gave a name. The speed is taken only when
    // an identifier is also present, so a name alone leaves it at 0.
    if (!reg.keyOpened || !reg.name) return;
    name = reg.name;
    if (!reg.identifier) return;
    name += ": ";
    name += reg.identifier;
    if (reg.haveMhz) speedMhz = static_cast<int>(reg.mhz);
}

void WindowsSwapFigures(const tWinSwapSources &src, long long &swapAvail, long long &swapMax) {
    unsigned long long total = 0, avail = 0;
    // With page-file figures, the free swap is the total minus the part in use, held at 0 once the
    // part in use reaches the total.
    if (src.havePageFiles) {
        total = src.pageFileTotal;
        avail = src.pageFileInUse < total ? total - src.pageFileInUse : 0;
    } else {
        // Otherwise swap is what the commit limit holds beyond physical memory: a 12 GiB limit
        // over 8 GiB of RAM gives 4 GiB. Each difference is 0 rather than wrapping when the
        // physical figure is larger, and the available swap is capped by the total.
        total = src.commitLimit > src.totalPhys ? src.commitLimit - src.totalPhys : 0;
        avail = src.commitAvail > src.availPhys ? src.commitAvail - src.availPhys : 0;
        if (avail > total) avail = total;
    }
    // Both figures are clamped to the largest signed 64-bit value before the cast, so a huge
    // unsigned figure never turns negative.
    const unsigned long long most = 0x7FFFFFFFFFFFFFFFULL;
    swapMax = static_cast<long long>(total < most ? total : most);
    swapAvail = static_cast<long long>(avail < most ? avail : most);
}

int CountWindowsProcessors(const unsigned *groupCounts, unsigned groups, unsigned fallback) {
    // The sum is 64-bit, so many groups cannot overflow it. No groups, or groups that all report
    // 0, give the fallback, and the result is clamped to the largest int.
    unsigned long long sum = 0;
    for (unsigned i = 0; i < groups; ++i)
        sum += groupCounts[i];
    if (sum == 0) sum = fallback;
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(sum);
}

void ParseCpuInfo(const char *text, const char *machine, cQV_String &name, int &speedMhz) {
    // The first value of each key wins: every processor block repeats the same keys.
    std::string modelName, oldArmName, powerName, vendor, family, model, stepping;
    std::string implementer, architecture, variant, part, revision, s390Machine, mhz;
    std::string mhzDynamic, mhzStatic, powerClock;
    struct tKey {
        const char *key;
        std::string *value;
    };
    // A key must equal the whole trimmed key, so "model" never takes the "model name" line and
    // "cpu MHz" never takes "cpu MHz dynamic".
    const tKey keys[] = {
        {"model name", &modelName},
        {"Processor", &oldArmName},
        {"cpu", &powerName},
        {"vendor_id", &vendor},
        {"cpu family", &family},
        {"model", &model},
        {"stepping", &stepping},
        {"CPU implementer", &implementer},
        {"CPU architecture", &architecture},
        {"CPU variant", &variant},
        {"CPU part", &part},
        {"CPU revision", &revision},
        {"cpu MHz", &mhz},
        {"cpu MHz dynamic", &mhzDynamic},
        {"cpu MHz static", &mhzStatic},
        {"clock", &powerClock},
    };
    const char *p = text ? text : "";
    std::string key, value;
    while (*p) {
        const char *eol = std::strchr(p, '\n');
        const size_t len = eol ? static_cast<size_t>(eol - p) : std::strlen(p);
        // The s390 test needs the key to begin with "processor " including the blank, so a bare
        // nine-character "processor" key does not match it.
        if (SplitCpuInfoLine(p, len, key, value)) {
            for (const tKey &k : keys) {
                // A value is stored only while its slot is still empty, which makes the first
                // processor block the one that counts.
                if (key == k.key && k.value->empty()) *k.value = value;
            }
            // s390: "processor 0: version = FF,  identification = 0B2B48,  machine = 8561"
            if (s390Machine.empty() && key.compare(0, 10, "processor ") == 0)
                s390Machine = FieldAfter(value, "machine = ");
        }
        p += len;
        // Steps over the newline; at the end of the text p rests on the NUL and the loop ends.
        if (*p) ++p;
    }

    // The name falls back from the model name to the "Processor" line, the "cpu" line, the vendor,
    // the kernel's machine name and finally "unknown", so it is never empty.
    std::string cpuName = modelName;
    if (cpuName.empty()) cpuName = oldArmName;
    if (cpuName.empty()) cpuName = powerName;
    if (cpuName.empty()) cpuName = vendor;
    if (cpuName.empty()) cpuName = machine ? machine : "";
    if (cpuName.empty()) cpuName = "unknown";

    std::string id;
    // One identity style is used, chosen in this order: family, then implementer, then the s390
    // machine. For example, family 6, model 85 and stepping 7 append ": Family 6 Model 85 Stepping
    // 7".
    if (!family.empty()) {
        id = "Family " + family;
        if (!model.empty()) id += " Model " + model;
        if (!stepping.empty()) id += " Stepping " + stepping;
    } else if (!implementer.empty()) {
        id = "Implementer " + implementer;
        if (!architecture.empty()) id += " Architecture " + architecture;
        if (!variant.empty()) id += " Variant " + variant;
        if (!part.empty()) id += " Part " + part;
        if (!revision.empty()) id += " Revision " + revision;
    } else if (!s390Machine.empty()) {
        id = "Machine " + s390Machine;
    }
    if (!id.empty()) cpuName += ": " + id;
    name = cpuName.c_str();

    // Each clock source is tried in turn until one gives non-zero whole MHz; when none does, the
    // speed stays 0.
    speedMhz = MhzFromText(mhz);
    if (!speedMhz) speedMhz = MhzFromText(mhzDynamic);
    if (!speedMhz) speedMhz = MhzFromText(mhzStatic);
    if (!speedMhz) speedMhz = MhzFromText(powerClock);
}

void ParseOsRelease(const char *text, tOsRelease &release) {
    // The record is reset first, so a text without the known keys leaves every field empty and
    // NameLinuxSystem falls back to "Linux".
    release = tOsRelease();
    const char *p = text ? text : "";
    while (*p) {
        const char *eol = std::strchr(p, '\n');
        const size_t len = eol ? static_cast<size_t>(eol - p) : std::strlen(p);
        size_t b = 0;
        while (b < len && (p[b] == ' ' || p[b] == '\t'))
            ++b;
        const char *eq = static_cast<const char *>(std::memchr(p + b, '=', len - b));
        // Lines whose first non-blank character is '#', and lines without '=', are skipped. The
        // key is not trimmed, so a line starting "NAME =" is not taken as NAME.
        if (eq && p[b] != '#') {
            const std::string key(p + b, static_cast<size_t>(eq - p) - b);
            const size_t vb = static_cast<size_t>(eq - p) + 1;
            const std::string value = UnquoteReleaseValue(p + vb, len - vb);
            // A key that occurs twice keeps its last value.
            if (key == "NAME")
                release.name = value.c_str();
            else if (key == "VERSION_ID")
                release.versionId = value.c_str();
            else if (key == "PRETTY_NAME")
                release.prettyName = value.c_str();
        }
        p += len;
        if (*p) ++p;
    }
}

void NameLinuxSystem(const tOsRelease &release, const char *machine, const char *kernelRelease,
                     cQV_String &shortName, cQV_String &longName) {
    // A release file without NAME or PRETTY_NAME means "Linux", as the format defines.
    const std::string name =
        release.name.Length() ? static_cast<const char *>(release.name) : "Linux";
    // Worked example: NAME "Example GNU/Linux", VERSION_ID "12", machine "x86_64" and kernel
    // "6.1.0-18-amd64", with no PRETTY_NAME, give "Example 12 x64" and "Example GNU/Linux x64,
    // kernel 6.1.0".
    std::string shortText = ShortDistributionName(name);
    if (release.versionId.Length())
        shortText += std::string(" ") + static_cast<const char *>(release.versionId);
    std::string longText =
        release.prettyName.Length() ? static_cast<const char *>(release.prettyName) : name.c_str();

    // As with the Windows names, 64-bit x86 is marked " x64" and 32-bit x86 not at all; any other
    // architecture is named as the kernel names it.
    const std::string arch = machine ? machine : "";
    std::string archText;
    // 32-bit x86 is any four-character name of 'i', one character and "86", such as i386 or i686,
    // and gets no mark.
    if (arch == "x86_64" || arch == "amd64")
        archText = " x64";
    else if (!arch.empty() &&
             !(arch.size() == 4 && arch[0] == 'i' && arch.compare(2, 2, "86") == 0))
        archText = " " + arch;
    shortText += archText;
    longText += archText;

    // The kernel's version numbers without the build suffix: "6.1.0-18-amd64" gives "6.1.0".
    std::string kernel = kernelRelease ? kernelRelease : "";
    size_t k = 0;
    while (k < kernel.size() &&
           (std::isdigit(static_cast<unsigned char>(kernel[k])) || kernel[k] == '.'))
        ++k;
    // A release that does not start with a digit leaves k at 0, and the whole string is kept.
    if (k > 0) kernel.resize(k);
    if (!kernel.empty()) longText += ", kernel " + kernel;

    shortName = shortText.c_str();
    longName = longText.c_str();
}

bool ParseMemInfoValue(const char *text, const char *key, unsigned long long &bytes) {
    if (!text) return false;
    const size_t keyLen = std::strlen(key);
    const char *p = text;
    while (*p) {
        // The key is compared only at the start of each line and must be followed directly by ':',
        // so "Cached" never matches "SwapCached" and "MemFree" never matches a longer key that
        // begins with it.
        if (std::strncmp(p, key, keyLen) == 0 && p[keyLen] == ':') {
            const char *v = p + keyLen + 1;
            unsigned long long n = 0;
            // A key found without a number ends the search as a failure; later lines are not
            // tried.
            if (!ParseULL(v, n)) return false;
            while (*v == ' ')
                ++v;
            // Every figure of the file is in kB (KiB) except the page counts, which have no unit.
            bytes = (v[0] == 'k' && v[1] == 'B') ? n * 1024ULL : n;
            return true;
        }
        const char *eol = std::strchr(p, '\n');
        if (!eol) break;
        p = eol + 1;
    }
    return false;
}

bool ParseMemInfo(const char *text, long long &ramAvail, long long &swapAvail, long long &swapMax) {
    unsigned long long avail = 0, swapFree = 0, swapTotal = 0;
    // When the kernel gives no MemAvailable line, free memory plus buffers and page cache stands
    // in for it, with a missing Buffers or Cached counting as 0. MemFree and both swap lines are
    // required.
    if (!ParseMemInfoValue(text, "MemAvailable", avail)) {
        unsigned long long memFree = 0, buffers = 0, cached = 0;
        if (!ParseMemInfoValue(text, "MemFree", memFree)) return false;
        ParseMemInfoValue(text, "Buffers", buffers);
        ParseMemInfoValue(text, "Cached", cached);
        avail = memFree + buffers + cached;
    }
    if (!ParseMemInfoValue(text, "SwapFree", swapFree) ||
        !ParseMemInfoValue(text, "SwapTotal", swapTotal))
        return false;
    ramAvail = static_cast<long long>(avail);
    swapAvail = static_cast<long long>(swapFree);
    swapMax = static_cast<long long>(swapTotal);
    return true;
}

bool ParseProcStatCpu(const char *text, unsigned long long &idle, unsigned long long &total) {
    // Only the aggregate line counts: it must open the text with "cpu " including the blank,
    // unlike the per-processor "cpu0" lines.
    if (!text || std::strncmp(text, "cpu ", 4) != 0) return false;
    // user nice system idle iowait irq softirq steal guest guest_nice; old kernels give fewer.
    unsigned long long f[10] = {0};
    const char *p = text + 4;
    int n = 0;
    // Parsing stops at the first field that is not a number, such as the newline that ends the
    // line, so n counts the fields the kernel gave, at most 10.
    while (n < 10 && ParseULL(p, f[n]))
        ++n;
    if (n < 4) return false;
    // Idle includes iowait; with only four fields f[4] is still 0.
    idle = f[3] + f[4];
    total = 0;
    // Only the first eight fields are summed, because guest time is already counted in user and
    // nice. For example, "cpu 100 0 50 800 50 0 0 0" gives an idle of 850 and a total of 1000.
    for (int i = 0; i < 8 && i < n; ++i)
        total += f[i];
    return true;
}

bool ParseProcPidStat(const char *text, tProcStat &stat) {
    if (!text) return false;
    // The process name in parentheses may itself hold spaces or ')', so its end is the last ')'.
    const char *close = std::strrchr(text, ')');
    if (!close) return false;
    const char *p = close + 1;
    // Fields from 3 (state) on; the wanted ones by their number in proc(5).
    int field = 3;
    while (*p == ' ')
        ++p;
    if (!*p) return false;
    while (*p && *p != ' ')
        ++p; // the state letter
    tProcStat out;
    // Fields 4 through 24 are read in order. If the text or line ends before field 24 the parse
    // fails, and stat is left untouched, because results collect in out and are copied only at the
    // end.
    while (field < 24) {
        ++field;
        unsigned long long v = 0;
        // Fields 4 to 8 and 21 may be negative (ppid of 0 aside, tty and tpgid); they are skipped.
        while (*p == ' ')
            ++p;
        if (!*p || *p == '\n') return false;
        // A leading minus is dropped and the magnitude is read, so such a field only keeps its
        // place in the count; none of the stored fields is among them.
        if (*p == '-') {
            ++p;
        }
        if (!ParseULL(p, v)) return false;
        switch (field) {
        case 10:
            out.minorFaults = v;
            break;
        case 12:
            out.majorFaults = v;
            break;
        case 14:
            out.userTicks = v;
            break;
        case 15:
            out.systemTicks = v;
            break;
        case 22:
            out.startTicks = v;
            break;
        case 24:
            out.rssPages = v;
            break;
        default:
            break;
        }
    }
    stat = out;
    return true;
}

bool ParseProcStatm(const char *text, unsigned long long &residentPages) {
    if (!text) return false;
    const char *p = text;
    unsigned long long size = 0;
    // statm starts with the total program size in pages, which is skipped; the second figure is
    // the resident set in pages.
    if (!ParseULL(p, size)) return false;
    return ParseULL(p, residentPages);
}

unsigned long long TicksTo100ns(unsigned long long ticks, long ticksPerSecond) {
    // A non-positive rate, such as a failed sysconf gives, yields 0 instead of a division by zero.
    if (ticksPerSecond <= 0) return 0;
    // Worked example: 250 ticks at 100 per second give 2 × 10,000,000 plus 50 × 10,000,000 / 100,
    // that is 25,000,000 units, or 2.5 seconds.
    const unsigned long long hz = static_cast<unsigned long long>(ticksPerSecond);
    // Whole seconds and the rest apart, so that large counts do not overflow.
    return ticks / hz * 10000000ULL + ticks % hz * 10000000ULL / hz;
}

} // namespace Quorvel::detail
