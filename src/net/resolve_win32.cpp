// Name lookups on Windows through Winsock. The IPv4-only lookup keeps its result per thread, so
// any thread may call it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/net_os.h"

#include <cstring>

// After the system's socket headers, whose types it uses.
#include "net/sockaddr.h"

namespace Quorvel::detail {

bool PlatformGetHostName(char *buffer, unsigned size) {
    return gethostname(buffer, static_cast<int>(size)) == 0;
}

bool PlatformGetAddrInfo(const char *host, std::vector<tQV_InetAddress> &out) {
    addrinfo *res = nullptr;
    const int rc = GetStreamAddrInfo(host, res);
    if (rc != 0) {
        WSASetLastError(rc);
        return false;
    }
    TakeAddrinfo(res, out);
    return true;
}

bool PlatformGetHostByNameOld(const char *host, std::vector<unsigned> &out) {
    const hostent *entry = gethostbyname(host);
    if (!entry) return false;
    if (TakeIPv4Entry(*entry, out)) return true;
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
}

bool PlatformGetNameInfo(const tQV_InetAddress &addr, char *host, unsigned size) {
    return LookUpName(addr, host, size);
}

} // namespace Quorvel::detail
