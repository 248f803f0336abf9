// Interfaces on Windows through the IP helper: adapter addresses for the interface list, the
// older adapter information list for the hardware address. Neither needs the socket service.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "net/net_os.h"

#include <cstring>
#include <vector>

namespace Quorvel::detail {

namespace {

eListFetch FetchAddresses(void *buffer, unsigned long &size, void *) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG room = size;
    // AF_UNSPEC lists the adapters with both their IPv4 and IPv6 addresses. Anycast, multicast and
    // DNS-server entries are skipped, so only the unicast chain is filled.
    const ULONG rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                          static_cast<IP_ADAPTER_ADDRESSES *>(buffer), &room);
    // The size the call says it needs goes back through size, so FetchWholeList can grow the
    // buffer to it on "too small".
    size = room;
    return rc == NO_ERROR                ? eListFetchDone
           : rc == ERROR_BUFFER_OVERFLOW ? eListFetchTooSmall
                                         : eListFetchFailed;
}

eListFetch FetchInfo(void *buffer, unsigned long &size, void *) {
    // The same protocol as FetchAddresses, for the older list. Here success is ERROR_SUCCESS, and
    // room reports the size needed.
    ULONG room = size;
    const ULONG rc = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO *>(buffer), &room);
    size = room;
    return rc == ERROR_SUCCESS           ? eListFetchDone
           : rc == ERROR_BUFFER_OVERFLOW ? eListFetchTooSmall
                                         : eListFetchFailed;
}

} // namespace

// Both lists are asked for until the buffer holds them whole: adapters come and go between
// the call that tells the size and the one that reads.
bool PlatformGetAdapters(std::vector<tAdapter> &out) {
    std::vector<unsigned long long> buf;
    // Start with room for 16 entries. The vector of unsigned long long keeps the buffer 8-byte
    // aligned for the adapter records. Every Next pointer points into buf, so the chain is only
    // valid while buf lives.
    if (!FetchWholeList(16 * sizeof(IP_ADAPTER_ADDRESSES), buf, FetchAddresses, nullptr))
        return false;
    const IP_ADAPTER_ADDRESSES *first = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buf.data());
    for (const IP_ADAPTER_ADDRESSES *a = first; a; a = a->Next) {
        tAdapter adapter;
        adapter.name = a->AdapterName ? a->AdapterName : "";
        // An adapter counts as up only in the operational "up" state. Dormant or testing states
        // count as down.
        adapter.up = a->OperStatus == IfOperStatusUp;
        adapter.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        adapter.pointToPoint = a->IfType == IF_TYPE_PPP;
        adapter.txSpeed = a->TransmitLinkSpeed;
        adapter.rxSpeed = a->ReceiveLinkSpeed;
        for (const IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr *sa = u->Address.lpSockaddr;
            if (!sa) continue;
            tQV_InetAddress addr;
            // The record is zeroed, so the port is 0 and the 12 bytes after an IPv4 address stay
            // zero.
            std::memset(&addr, 0, sizeof addr);
            if (sa->sa_family == AF_INET) {
                addr.family = eSoctFamilyIPv4;
                std::memcpy(addr.address.bytes,
                            &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr, 4);
            } else if (sa->sa_family == AF_INET6) {
                addr.family = eSoctFamilyIPv6;
                std::memcpy(addr.address.bytes,
                            &reinterpret_cast<const sockaddr_in6 *>(sa)->sin6_addr, 16);
            } else {
                // Other families are skipped. An adapter with no IPv4 or IPv6 address is still
                // listed, with an empty unicast list.
                continue;
            }
            adapter.unicast.push_back(addr);
        }
        out.push_back(adapter);
    }
    return true;
}

bool PlatformGetHwAdapters(std::vector<tHwAdapter> &out) {
    std::vector<unsigned long long> buf;
    if (!FetchWholeList(8 * sizeof(IP_ADAPTER_INFO), buf, FetchInfo, nullptr)) return false;
    const IP_ADAPTER_INFO *first = reinterpret_cast<const IP_ADAPTER_INFO *>(buf.data());
    for (const IP_ADAPTER_INFO *a = first; a; a = a->Next) {
        tHwAdapter hw;
        hw.ethernet = a->Type == MIB_IF_TYPE_ETHERNET;
        // The length is capped at the Address array's size, so assign never reads past it. An
        // Ethernet adapter reporting length 6 gives 6 bytes.
        const UINT n = a->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH ? a->AddressLength
                                                                     : MAX_ADAPTER_ADDRESS_LENGTH;
        hw.address.assign(a->Address, a->Address + n);
        out.push_back(hw);
    }
    return true;
}

} // namespace Quorvel::detail
