// Socket operations: argument rules, would-block outcomes and the failure messages. The messages
// are part of the interface: callers and their logs match on them.
#include "qv_socket.h"

#include "base/error_codes.h"
#include "net/net_os.h"
#include "base/no_throw.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace Quorvel {

namespace {

const char kModule[] = "ossocket";

using namespace detail;

// The set behind cFD_SET: a count and the handles in the order they were added, which is what
// the platform's select is handed. Beside it, a count of held handles per bucket (handle modulo
// a prime) answers "absent" without a search for almost every handle, so that filling a set is
// linear rather than quadratic; a search runs only where a bucket is shared.
class cFD_SETimpl final : public cFD_SET {
public:
    cFD_SETimpl() { DelAllSockets(); }

    void DelSocket(unsigned socket) override {
        if (_inBucket[Bucket(socket)] == 0) return;
        const unsigned i = Find(socket);
        if (i == _set.count) return;
        for (unsigned k = i + 1; k < _set.count; ++k)
            _set.handles[k - 1] = _set.handles[k];
        --_set.count;
        --_inBucket[Bucket(socket)];
    }
    bool IsSocketSet(unsigned socket) override {
        return _inBucket[Bucket(socket)] != 0 && Find(socket) != _set.count;
    }
    void AddSocket(unsigned socket) override {
        if (_set.count >= kSocketSetSize || IsSocketSet(socket)) return;
        _set.handles[_set.count++] = socket;
        ++_inBucket[Bucket(socket)];
    }
    void DelAllSockets() override {
        _set.count = 0;
        std::memset(_inBucket, 0, sizeof _inBucket);
    }

    // After the platform has changed the handles (select keeps only the ready ones).
    void Reindex() {
        std::memset(_inBucket, 0, sizeof _inBucket);
        for (unsigned i = 0; i < _set.count; ++i)
            ++_inBucket[Bucket(_set.handles[i])];
    }

    tSocketSet _set;

private:
    // A prime: descriptor numbers (consecutive) and Windows handles (multiples of 4) both spread
    // over every bucket.
    static constexpr unsigned kBuckets = 4093;
    static unsigned Bucket(unsigned socket) { return socket % kBuckets; }
    unsigned Find(unsigned socket) const {
        unsigned i = 0;
        while (i < _set.count && _set.handles[i] != socket)
            ++i;
        return i;
    }

    unsigned short _inBucket[kBuckets];
};

// Every cFD_SET with storage is made by Create; a caller's own subclass has none and counts as
// an absent set.
cFD_SETimpl *ImplOf(cFD_SET *set) {
    return set ? dynamic_cast<cFD_SETimpl *>(set) : nullptr;
}

// Waits `timeout` milliseconds, for ever at 4294967295.
void WaitOut(unsigned timeout) {
    if (timeout == 0xFFFFFFFFu) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
}

// The outcome of a call on a socket (done: it succeeded); a failure's message says what the call
// was to do.
bool Done(cQV_Error *err, bool done, const char *what, unsigned socket) {
    if (done) return true;
    return QV_FAIL(err, kErrSocket, "Failed to %s. Socket:%u, WSAGetLastError()=%d", what, socket,
                   PlatformSoctLastError());
}

// The outcome of a stream receive or send that moved n bytes (-1: failed): the count, 0 when the
// call would block (said in *wouldBlock), or -1 with the failure message, which names the call.
int Transferred(cQV_Error *err, int n, bool *wouldBlock, const char *call, const char *verb,
                unsigned socket, int size) {
    if (n >= 0) return n;
    const int e = PlatformSoctLastError();
    if (PlatformSoctIsWouldBlock(e)) {
        if (wouldBlock) *wouldBlock = true;
        return 0;
    }
    QV_FAIL(err, kErrSocket,
            "%s failed on socket %u. Bytes requested to %s=%u. WSAGetLastError()=%d", call, socket,
            verb, static_cast<unsigned>(size), e);
    return -1;
}

// The on/off options share one failure message, which names the option as the system knows it.
bool SetFlag(cQV_Error *err, unsigned socket, eSoctOption option, const char *name, bool on) {
    if (!PlatformSoctSetOpt(socket, option, on ? 1 : 0)) {
        return QV_FAIL(err, kErrSocket,
                       "setsockopt with %s failed on socket %u. WSAGetLastError()=%d", name, socket,
                       PlatformSoctLastError());
    }
    return true;
}

} // namespace

cFD_SET::~cFD_SET() = default;

cFD_SET *cFD_SET::Create(cQV_Error *err) {
    cFD_SET *set = new (std::nothrow) cFD_SETimpl;
    if (!set) {
        QV_FAIL(err, kErrMemory, "Failed to allocate memory. Requested size:%d",
                static_cast<int>(sizeof(cFD_SETimpl)));
    }
    return set;
}

void cFD_SET::Delete(cFD_SET *&set) {
    if (!set) return;
    delete set;
    set = nullptr;
}

bool osSoctCreate(cQV_Error *err, eSoctFamily family, eSoctType type, unsigned &socket) {
    PlatformEnsureSocketService();
    if (!PlatformSoctCreate(family, type, socket)) {
        socket = 0;
        // The same text for datagram sockets.
        return QV_FAIL(err, kErrSocket, "Failed to create TCP socket. WSAGetLastError()=%d",
                       PlatformSoctLastError());
    }
    return true;
}

bool osSoctClose(cQV_Error *err, unsigned &socket) {
    if (socket == 0) return true;
    if (!Done(err, PlatformSoctClose(socket), "close socket", socket)) return false;
    socket = 0;
    return true;
}

bool osSoctShutdown(cQV_Error *err, unsigned &socket, eSoctShutdownMode mode) {
    return Done(err, PlatformSoctShutdown(socket, mode), "shutdown socket", socket);
}

bool osSoctSetNonblock(cQV_Error *err, unsigned &socket, bool on) {
    return Done(err, PlatformSoctSetNonblock(socket, on), "set non-blocking flag", socket);
}

bool osSoctBind(cQV_Error *err, unsigned &socket, const tQV_InetAddress &addr, bool *inUse) {
    if (!PlatformSoctBind(socket, addr)) {
        const int e = PlatformSoctLastError();
        if (inUse) *inUse = PlatformSoctIsInUse(e);
        return QV_FAIL(err, kErrSocket, "Failed to bind socket. Port=%d, WSAGetLastError()=%d",
                       addr.port, e);
    }
    if (inUse) *inUse = false;
    return true;
}

bool osSoctListen(cQV_Error *err, unsigned &socket, int backlog) {
    return Done(err, PlatformSoctListen(socket, backlog), "place socket into listen state", socket);
}

bool osSoctAccept(cQV_Error *err, unsigned &listener, unsigned &accepted, tQV_InetAddress *peer,
                  bool *wouldBlock) {
    if (!PlatformSoctAccept(listener, accepted, peer)) {
        const int e = PlatformSoctLastError();
        accepted = 0;
        if (wouldBlock) *wouldBlock = PlatformSoctIsWouldBlock(e);
        return QV_FAIL(err, kErrSocket,
                       "Failed to accept new connection. Socket:%u, WSAGetLastError()=%d", listener,
                       e);
    }
    return true;
}

bool osSoctConnect(cQV_Error *err, unsigned &socket, const tQV_InetAddress &addr,
                   bool *wouldBlock) {
    if (wouldBlock) *wouldBlock = false;
    if (PlatformSoctConnect(socket, addr)) return true;
    const int e = PlatformSoctLastError();
    if (PlatformSoctIsWouldBlock(e)) {
        if (wouldBlock) *wouldBlock = true;
        return false;
    }
    // The trailing line feed is part of the message.
    return QV_FAIL(err, kErrSocket, "Failed to connect socket %u to %s. WSAGetLastError()=%d\n",
                   socket, static_cast<const char *>(osGetIpString(addr)), e);
}

int osSoctRecv(cQV_Error *err, unsigned &socket, unsigned char *buffer, int size,
               bool *wouldBlock) {
    if (wouldBlock) *wouldBlock = false;
    return Transferred(err, PlatformSoctRecv(socket, buffer, size), wouldBlock, "Recv", "read",
                       socket, size);
}

int osSoctSend(cQV_Error *err, unsigned &socket, const unsigned char *data, int size,
               bool *wouldBlock) {
    if (wouldBlock) *wouldBlock = false;
    return Transferred(err, PlatformSoctSend(socket, data, size), wouldBlock, "Send", "send",
                       socket, size);
}

bool osSoctRecvFrom(cQV_Error *err, unsigned &socket, unsigned char *buffer, unsigned size,
                    tQV_InetAddress &from, unsigned *received) {
    bool truncated = false;
    const int n = PlatformSoctRecvFrom(socket, buffer, size, from, truncated);
    const int e = n < 0 || truncated ? PlatformSoctLastError() : 0;
    // A datagram longer than the buffer: its first bytes are kept and counted, and the loss of
    // the rest is reported.
    if (n >= 0 && received) *received = static_cast<unsigned>(n);
    if (n < 0 || truncated) {
        return QV_FAIL(err, kErrSocket,
                       "Recvfrom failed on socket %u. Bytes requested to read=%u. "
                       "WSAGetLastError()=%d",
                       socket, size, e);
    }
    return true;
}

int osSoctSendTo(cQV_Error *err, unsigned &socket, const unsigned char *data, int size,
                 const tQV_InetAddress &to) {
    const int n = PlatformSoctSendTo(socket, data, size, to);
    if (n < 0) {
        QV_FAIL(err, kErrSocket,
                "Sendto failed on socket %u. Bytes requested to send=%u. WSAGetLastError()=%d",
                socket, static_cast<unsigned>(size), PlatformSoctLastError());
        return -1;
    }
    return n;
}

bool osSoctGetPeerName(cQV_Error *err, unsigned &socket, tQV_InetAddress &peer) {
    return Done(err, PlatformSoctGetPeerName(socket, peer), "get socket peer name", socket);
}

bool osSockGetReadSize(cQV_Error *err, unsigned &socket, unsigned &size) {
    if (!PlatformSockGetReadSize(socket, size)) {
        size = 0;
        return QV_FAIL(err, kErrSocket,
                       "Failed to get socket's unblocked read size. Socket:%d, "
                       "WSAGetLastError()=%d",
                       static_cast<int>(socket), PlatformSoctLastError());
    }
    return true;
}

bool osSoctGetOpt_SO_ERROR(cQV_Error *err, unsigned &socket, int &value) {
    if (!PlatformSoctGetOpt(socket, eOptSoError, value)) {
        return QV_FAIL(err, kErrSocket, "getsockopt with SO_ERROR failed on socket %u. %s", socket,
                       static_cast<const char *>(osGetSysErrorStr(PlatformSoctLastError())));
    }
    return true;
}

bool osSoctSetOpt_TCP_NODELAY(cQV_Error *err, unsigned &socket, bool on) {
    return SetFlag(err, socket, eOptTcpNoDelay, "TCP_NODELAY", on);
}

bool osSoctSetOpt_SO_REUSEADDR(cQV_Error *err, unsigned &socket, bool on) {
    return SetFlag(err, socket, eOptReuseAddr, "SO_REUSEADDR", on);
}

bool osSoctSetOpt_IPV6_V6ONLY(cQV_Error *err, unsigned &socket, bool on) {
    return SetFlag(err, socket, eOptV6Only, "IPV6_V6ONLY", on);
}

bool osSoctSetOpt_SO_LINGER(cQV_Error *err, unsigned &socket, bool on, int seconds) {
    if (!PlatformSoctSetLinger(socket, on, ClampLinger(seconds))) {
        return QV_FAIL(err, kErrSocket, "Set SO_LINGER=(%d,%d) failed. WSAGetLastError()=%d",
                       on ? 1 : 0, seconds, PlatformSoctLastError());
    }
    return true;
}

int osSoctSelect(cQV_Error *err, unsigned, cFD_SET *read, cFD_SET *write, cFD_SET *except,
                 unsigned timeout) {
    PlatformEnsureSocketService();
    cFD_SETimpl *sets[3] = {ImplOf(read), ImplOf(write), ImplOf(except)};
    unsigned held = 0;
    for (cFD_SETimpl *set : sets)
        held += set ? set->_set.count : 0;
    if (held == 0) {
        // Nothing to wait for: the time passes and nothing is ready (Winsock would refuse).
        WaitOut(timeout);
        return 0;
    }
    int n = -1;
    // Memory for the platform's lists that runs out fails the wait, as the system's own lack of
    // memory would.
    if (!NoThrowAlloc([&] {
            n = PlatformSoctSelect(sets[0] ? &sets[0]->_set : nullptr,
                                   sets[1] ? &sets[1]->_set : nullptr,
                                   sets[2] ? &sets[2]->_set : nullptr, timeout);
        })) {
        PlatformSoctSetNoMemory();
        n = -1;
    }
    for (cFD_SETimpl *set : sets) {
        if (set) set->Reindex();
    }
    if (n < 0) {
        QV_FAIL(err, kErrSocket, "Socket select failed. WSAGetLastError()=%d",
                PlatformSoctLastError());
        return -1;
    }
    return n;
}

} // namespace Quorvel
