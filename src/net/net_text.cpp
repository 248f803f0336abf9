// Pure helpers of resolution and interfaces: the filtering rules over what the platform lists,
// and the link speed as the kernel reports it. Shared by every platform and tested on samples.
#include "net/net_os.h"

#include <cstring>
#include <new>

namespace Quorvel::detail {

bool IsLinkLocal6(const unsigned char *bytes) {
    return bytes[0] == 0xFE && bytes[1] == 0x80;
}

std::vector<tNetInterfaceInfo> SelectInterfaces(const std::vector<tAdapter> &adapters) {
    const auto kept = [](const tAdapter &a, const tQV_InetAddress &addr) {
        if (!a.up || a.loopback) return false;
        if (addr.family != eSoctFamilyIPv4 && addr.family != eSoctFamilyIPv6) return false;
        return !(addr.family == eSoctFamilyIPv6 && IsLinkLocal6(addr.address.bytes));
    };
    size_t count = 0;
    for (const tAdapter &a : adapters)
        for (const tQV_InetAddress &addr : a.unicast)
            count += kept(a, addr) ? 1 : 0;
    // The elements are made in place: a name string that cannot be copied is lost without a
    // word, so the list is never grown by copying them.
    std::vector<tNetInterfaceInfo> out;
    out.reserve(count);
    for (const tAdapter &a : adapters) {
        const unsigned long long speed = a.txSpeed < a.rxSpeed ? a.txSpeed : a.rxSpeed;
        for (const tQV_InetAddress &addr : a.unicast) {
            if (!kept(a, addr)) continue;
            tNetInterfaceInfo &info = out.emplace_back();
            info.name = a.name.c_str();
            if (info.name.Length() != a.name.size()) throw std::bad_alloc();
            info.address.family = addr.family;
            std::memcpy(info.address.address.bytes, addr.address.bytes, 16);
            if (addr.family == eSoctFamilyIPv4) std::memset(info.address.address.bytes + 4, 0, 12);
            info.address.port = 0;
            info.flags = a.pointToPoint ? kNetInterfacePPP : 0;
            info.speed = ClampLinkSpeed(speed);
        }
    }
    return out;
}

bool SelectEtherMAC(const std::vector<tHwAdapter> &adapters, unsigned char *mac) {
    for (const tHwAdapter &a : adapters) {
        if (!a.ethernet) continue;
        const size_t n = a.address.size() < 6 ? a.address.size() : 6;
        if (n) std::memcpy(mac, a.address.data(), n);
        return true;
    }
    return false;
}

unsigned long long LinkSpeedBits(unsigned mbits) {
    // 0 and all bits set are the kernel's "unknown" (no link, or a device that cannot tell).
    if (mbits == 0 || mbits == 0xFFFFFFFFu) return 0;
    return static_cast<unsigned long long>(mbits) * 1000000ull;
}

unsigned ClampLinkSpeed(unsigned long long bitsPerSecond) {
    return bitsPerSecond > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(bitsPerSecond);
}

int ClampLinger(int seconds) {
    return seconds < 0 ? 0 : seconds > 65535 ? 65535 : seconds;
}

bool ReuseAddrReachesSystem(bool stream) {
    return !stream;
}

bool BindExclusively(bool stream, bool reuseRequested) {
    return stream || !reuseRequested;
}

bool WinsockBindInUse(int sysError) {
    return sysError == kWsaAddressInUse || sysError == kWsaAccessDenied;
}

bool FetchWholeList(unsigned long size, std::vector<unsigned long long> &buffer,
                    eListFetch (*fetch)(void *buffer, unsigned long &size, void *context),
                    void *context) {
    constexpr unsigned long kWord = sizeof(unsigned long long);
    constexpr unsigned long kLargest = kListFetchLargest;
    for (int tooSmall = 0; tooSmall < kListFetchTries; ++tooSmall) {
        buffer.resize((size + kWord - 1) / kWord);
        const unsigned long room = static_cast<unsigned long>(buffer.size() * kWord);
        unsigned long asked = room;
        const eListFetch answer = fetch(buffer.data(), asked, context);
        if (answer == eListFetchDone) return true;
        if (answer == eListFetchFailed) return false;
        // The size the system asked for, but at least half as much again as was offered: a
        // system that asked for no more than it was given would otherwise be asked forever.
        const unsigned long grown = room + room / 2 + kWord;
        size = asked > grown ? asked : grown;
        if (size > kLargest) return false;
    }
    return false;
}

unsigned long long NextSoctCloseMark(unsigned long long mark, int fd) {
    const unsigned long long closes = ((mark >> 32) + 1) & 0xFFFFFFFFull;
    return (closes << 32) | static_cast<unsigned>(fd);
}

bool SoctClosedSince(unsigned long long before, unsigned long long after, int fd) {
    if (after == before) return false;
    const bool oneClose = (after >> 32) == (((before >> 32) + 1) & 0xFFFFFFFFull);
    return !(oneClose && static_cast<unsigned>(after) != static_cast<unsigned>(fd));
}

} // namespace Quorvel::detail
