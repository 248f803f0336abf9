// Sockets on Windows: Winsock 2.2. The socket set holds 2048 sockets, so the platform's set is
// sized to match before its header is read. The service starts once, on the first call that
// needs it, never while the loader runs the library's initialisers.
#define FD_SETSIZE 2048
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include "base/library.h"
#include "net/net_os.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// After the system's socket headers, whose types it uses.
#include "net/sockaddr.h"

namespace Quorvel::detail {

static_assert(FD_SETSIZE == kSocketSetSize, "the platform's socket set must hold every socket");

namespace {

INIT_ONCE gServiceOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK StartService(PINIT_ONCE, PVOID, PVOID *) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        // Without the service no socket call can work; the process ends at once.
        ExitProcess(static_cast<UINT>(-1));
    }
    return TRUE;
}

// The handle is 32 bits wide while a SOCKET is pointer-sized. Kernel handles fit in 32 bits,
// but a value that did not (or a 0, which means "no socket") is closed and refused rather than
// cut down to another socket's number.
bool ToHandle(SOCKET s, unsigned &handle) {
    if (s == 0 || s > static_cast<SOCKET>(UINT_MAX)) {
        closesocket(s);
        WSASetLastError(WSAEMFILE);
        return false;
    }
    handle = static_cast<unsigned>(s);
    return true;
}

SOCKET ToSocket(unsigned handle) {
    return static_cast<SOCKET>(handle);
}

// Whether the socket is a stream socket; false with the reason set when it is no socket.
bool IsStream(SOCKET s, bool &stream) {
    int type = 0;
    int len = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &len) != 0)
        return false;
    stream = type == SOCK_STREAM;
    return true;
}

bool SetIntOption(SOCKET s, int name, int value) {
    return setsockopt(s, SOL_SOCKET, name, reinterpret_cast<const char *>(&value), sizeof value) ==
           0;
}

} // namespace

void InitSocketService() {
    // Nothing here: WSAStartup may not run under the loader lock (see library.cpp).
}

void FiniSocketService() {
    // WSACleanup may not run under the loader lock either, where this unload step runs: at a
    // process exit the system ends the service with the process, and after a FreeLibrary the
    // service keeps its one reference until then (see library.cpp).
}

void PlatformEnsureSocketService() {
    InitOnceExecuteOnce(&gServiceOnce, StartService, nullptr, nullptr);
}

int PlatformSoctLastError() {
    return WSAGetLastError();
}

bool PlatformSoctIsWouldBlock(int e) {
    return e == WSAEWOULDBLOCK; // also how a non-blocking connect under way is told
}

bool PlatformSoctIsInUse(int e) {
    return WinsockBindInUse(e);
}

bool PlatformSoctCreate(eSoctFamily family, eSoctType type, unsigned &socket) {
    const bool stream = type == eSoctTypeStream;
    // Not inheritable from the first moment, so that no child started meanwhile by any code in
    // the process holds the socket; overlapped as socket() makes it.
    SOCKET s = WSASocketW(family == eSoctFamilyIPv6 ? AF_INET6 : AF_INET,
                          stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP,
                          nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return false;
    if (!stream) {
        // A datagram that draws a "port unreachable" would otherwise make the next receive fail
        // with a reset, whoever the next datagram comes from: one departed client would stop a
        // server. POSIX reports nothing to a socket that is not connected.
        BOOL report = FALSE;
        DWORD bytes = 0;
        if (WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr,
                     nullptr) != 0) {
            const int e = WSAGetLastError();
            closesocket(s);
            WSASetLastError(e);
            return false;
        }
    }
    return ToHandle(s, socket);
}

bool PlatformSoctClose(unsigned socket) {
    // The system cancels the calls blocked on the socket: they fail.
    return closesocket(ToSocket(socket)) == 0;
}

bool PlatformSoctShutdown(unsigned socket, eSoctShutdownMode mode) {
    const int how = mode == eSoctShutdownSend   ? SD_SEND
                    : mode == eSoctShutdownRecv ? SD_RECEIVE
                                                : SD_BOTH;
    return shutdown(ToSocket(socket), how) == 0;
}

bool PlatformSoctSetNonblock(unsigned socket, bool on) {
    u_long v = on ? 1 : 0;
    return ioctlsocket(ToSocket(socket), FIONBIO, &v) == 0;
}

bool PlatformSoctBind(unsigned socket, const tQV_InetAddress &addr) {
    const SOCKET s = ToSocket(socket);
    bool stream = false;
    if (!IsStream(s, stream)) return false;
    int reuse = 0;
    int len = sizeof reuse;
    if (!stream &&
        getsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char *>(&reuse), &len) != 0)
        return false;
    // Claimed exclusively, no other socket can take the address over with SO_REUSEADDR.
    if (BindExclusively(stream, reuse != 0) && !SetIntOption(s, SO_EXCLUSIVEADDRUSE, 1))
        return false;
    sockaddr_storage ss;
    const int ssLen = ToSockaddr(addr, ss);
    return bind(s, reinterpret_cast<sockaddr *>(&ss), ssLen) == 0;
}

bool PlatformSoctListen(unsigned socket, int backlog) {
    return listen(ToSocket(socket), backlog) == 0;
}

bool PlatformSoctAccept(unsigned listener, unsigned &accepted, tQV_InetAddress *peer) {
    sockaddr_storage ss;
    int len = sizeof ss;
    SOCKET s = accept(ToSocket(listener), reinterpret_cast<sockaddr *>(&ss), &len);
    if (s == INVALID_SOCKET) return false;
    // An accepted socket is made inheritable whatever the listener is; the system has no accept
    // that makes it otherwise in one step.
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
        const int e = static_cast<int>(GetLastError());
        closesocket(s);
        WSASetLastError(e);
        return false;
    }
    if (!ToHandle(s, accepted)) return false;
    if (peer) FromSockaddr(ss, *peer);
    return true;
}

bool PlatformSoctConnect(unsigned socket, const tQV_InetAddress &addr) {
    if (!IsInetFamily(addr.family)) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return false;
    }
    sockaddr_storage ss;
    const int len = ToSockaddr(addr, ss);
    return connect(ToSocket(socket), reinterpret_cast<sockaddr *>(&ss), len) == 0;
}

int PlatformSoctRecv(unsigned socket, unsigned char *buffer, int size) {
    const int n = recv(ToSocket(socket), reinterpret_cast<char *>(buffer), size, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int PlatformSoctSend(unsigned socket, const unsigned char *data, int size) {
    const int n = send(ToSocket(socket), reinterpret_cast<const char *>(data), size, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int PlatformSoctRecvFrom(unsigned socket, unsigned char *buffer, unsigned size,
                         tQV_InetAddress &from, bool &truncated) {
    if (size > static_cast<unsigned>(INT_MAX)) size = static_cast<unsigned>(INT_MAX);
    sockaddr_storage ss;
    std::memset(&ss, 0, sizeof ss); // a stream socket names no sender
    int len = sizeof ss;
    const int n = recvfrom(ToSocket(socket), reinterpret_cast<char *>(buffer),
                           static_cast<int>(size), 0, reinterpret_cast<sockaddr *>(&ss), &len);
    if (n != SOCKET_ERROR) {
        FromSockaddr(ss, from);
        return n;
    }
    // A longer datagram fails, but the buffer holds its first bytes and the sender is named.
    if (WSAGetLastError() != WSAEMSGSIZE) return -1;
    FromSockaddr(ss, from);
    truncated = true;
    WSASetLastError(WSAEMSGSIZE);
    return static_cast<int>(size);
}

int PlatformSoctSendTo(unsigned socket, const unsigned char *data, int size,
                       const tQV_InetAddress &to) {
    if (!IsInetFamily(to.family)) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return -1;
    }
    sockaddr_storage ss;
    const int len = ToSockaddr(to, ss);
    const int n = sendto(ToSocket(socket), reinterpret_cast<const char *>(data), size, 0,
                         reinterpret_cast<sockaddr *>(&ss), len);
    return n == SOCKET_ERROR ? -1 : n;
}

bool PlatformSoctGetPeerName(unsigned socket, tQV_InetAddress &peer) {
    sockaddr_storage ss;
    int len = sizeof ss;
    if (getpeername(ToSocket(socket), reinterpret_cast<sockaddr *>(&ss), &len) != 0) return false;
    FromSockaddr(ss, peer);
    return true;
}

bool PlatformSockGetReadSize(unsigned socket, unsigned &size) {
    u_long n = 0;
    if (ioctlsocket(ToSocket(socket), FIONREAD, &n) != 0) return false;
    size = static_cast<unsigned>(n);
    return true;
}

bool PlatformSoctGetOpt(unsigned socket, eSoctOption option, int &value) {
    int level = 0, name = 0;
    OptionLevel(option, level, name);
    int v = 0;
    int len = sizeof v;
    if (getsockopt(ToSocket(socket), level, name, reinterpret_cast<char *>(&v), &len) != 0)
        return false;
    value = v;
    return true;
}

bool PlatformSoctSetOpt(unsigned socket, eSoctOption option, int value) {
    if (option == eOptReuseAddr) {
        // Here SO_REUSEADDR would let the socket take over a port in use. A stream socket gets
        // what the option gives on POSIX, a quick restart, from the system as it is; its bind
        // claims the address exclusively. A datagram socket asks to share its port, as on POSIX.
        bool stream = false;
        if (!IsStream(ToSocket(socket), stream)) return false;
        if (!ReuseAddrReachesSystem(stream)) return true;
    }
    int level = 0, name = 0;
    OptionLevel(option, level, name);
    return setsockopt(ToSocket(socket), level, name, reinterpret_cast<const char *>(&value),
                      sizeof value) == 0;
}

bool PlatformSoctSetLinger(unsigned socket, bool on, int seconds) {
    linger l;
    l.l_onoff = static_cast<u_short>(on ? 1 : 0);
    l.l_linger = static_cast<u_short>(seconds);
    return setsockopt(ToSocket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l),
                      sizeof l) == 0;
}

namespace {

// A platform socket set with room for a caller's write set and except set together: select
// reads as many handles as the count says, whatever FD_SETSIZE was.
struct tWideSet {
    u_int fd_count;
    SOCKET fd_array[2 * kSocketSetSize];
};

fd_set *AsFdSet(tWideSet &set) {
    return reinterpret_cast<fd_set *>(&set);
}

bool Holds(const std::vector<SOCKET> &sorted, SOCKET s) {
    return std::binary_search(sorted.begin(), sorted.end(), s);
}

// Whether the socket has a peer; a stream socket whose connect failed has none.
bool Connected(SOCKET s) {
    sockaddr_storage ss;
    int len = sizeof ss;
    return getpeername(s, reinterpret_cast<sockaddr *>(&ss), &len) == 0;
}

} // namespace

void PlatformSoctSetNoMemory() {
    WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
}

// The platform's sets hold pointer-sized sockets: the 32-bit handles are widened on the way in
// and the ready ones narrowed back on the way out, in the order select leaves them. Winsock
// reports a failed non-blocking connect only in the except set, where a caller written for POSIX
// does not look: the sockets of the write set are therefore watched for exceptions too, and one
// that shows there without a peer is reported as writable. The caller's except set still shows
// it when it holds the socket.
int PlatformSoctSelect(tSocketSet *read, tSocketSet *write, tSocketSet *except, unsigned timeout) {
    std::unique_ptr<tWideSet[]> fds(new (std::nothrow) tWideSet[3]);
    if (!fds) {
        PlatformSoctSetNoMemory();
        return -1;
    }
    std::vector<SOCKET> ready[3];
    for (std::vector<SOCKET> &r : ready)
        r.reserve(2 * kSocketSetSize);
    tSocketSet *sets[3] = {read, write, except};
    fd_set *platform[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (!sets[i]) continue;
        platform[i] = AsFdSet(fds[i]);
        fds[i].fd_count = sets[i]->count;
        for (unsigned h = 0; h < sets[i]->count; ++h)
            fds[i].fd_array[h] = ToSocket(sets[i]->handles[h]);
    }
    if (write && write->count) {
        tWideSet &x = fds[2];
        if (!except) x.fd_count = 0;
        platform[2] = AsFdSet(x);
        for (unsigned h = 0; h < write->count; ++h) {
            const SOCKET s = ToSocket(write->handles[h]);
            if (!except ||
                std::find(x.fd_array, x.fd_array + except->count, s) == x.fd_array + except->count)
                x.fd_array[x.fd_count++] = s;
        }
    }
    timeval tv;
    timeval *limit = nullptr;
    if (timeout != 0xFFFFFFFFu) {
        tv.tv_sec = static_cast<long>(timeout / 1000);
        tv.tv_usec = static_cast<long>((timeout % 1000) * 1000);
        limit = &tv;
    }
    if (select(0, platform[0], platform[1], platform[2], limit) == SOCKET_ERROR) return -1;
    for (int i = 0; i < 3; ++i) {
        if (!platform[i]) continue;
        ready[i].assign(fds[i].fd_array, fds[i].fd_array + fds[i].fd_count);
        std::sort(ready[i].begin(), ready[i].end());
    }
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (!sets[i]) continue;
        unsigned kept = 0;
        for (unsigned h = 0; h < sets[i]->count; ++h) {
            const SOCKET s = ToSocket(sets[i]->handles[h]);
            bool shows = Holds(ready[i], s);
            if (i == 1 && !shows) shows = Holds(ready[2], s) && !Connected(s);
            if (shows) sets[i]->handles[kept++] = sets[i]->handles[h];
        }
        sets[i]->count = kept;
        count += static_cast<int>(kept);
    }
    return count;
}

} // namespace Quorvel::detail
