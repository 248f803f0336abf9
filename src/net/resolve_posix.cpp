// Name lookups on POSIX, with the reentrant calls only: any thread may resolve at any time.
#include "net/net_os.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
        // The resolver's own code is what tells the reasons apart; errno only for EAI_SYSTEM.
        if (rc != EAI_SYSTEM) errno = rc;
        return false;
    }
    TakeAddrinfo(res, out);
    return true;
}

bool PlatformGetHostByNameOld(const char *host, std::vector<unsigned> &out) {
    hostent entry;
    hostent *result = nullptr;
    int herr = 0;
    std::vector<char> buf(2048);
    for (;;) {
        const int rc = gethostbyname_r(host, &entry, buf.data(), buf.size(), &result, &herr);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0) {
            errno = rc;
            return false;
        }
        break;
    }
    if (!result) {
        errno = herr;
        return false;
    }
    if (TakeIPv4Entry(*result, out)) return true;
    errno = EAFNOSUPPORT;
    return false;
}

bool PlatformGetNameInfo(const tQV_InetAddress &addr, char *host, unsigned size) {
    return LookUpName(addr, host, size);
}

} // namespace Quorvel::detail
