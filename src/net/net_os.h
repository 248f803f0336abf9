// Platform primitives behind the socket, resolution and interface functions (internal). Each
// socket call returns its failure value and leaves the reason for PlatformSoctLastError, which
// must be read right after the failed call on the same thread.
#pragma once

#include "qv_socket.h"

#include <string>
#include <vector>

namespace Quorvel::detail {

// The capacity of a socket set.
constexpr unsigned kSocketSetSize = 2048;

// A socket set as the library keeps it: a count and the handles in the order they were added.
struct tSocketSet {
    unsigned count;
    unsigned handles[kSocketSetSize];
};

// Starts the platform's socket service once, before the first socket or resolver call; ends the
// process with exit status -1 if it cannot start. Cheap after the first call.
void PlatformEnsureSocketService();

int PlatformSoctLastError();
// Would-block, and a non-blocking connect under way, which callers treat the same way.
bool PlatformSoctIsWouldBlock(int sysError);
bool PlatformSoctIsInUse(int sysError);

bool PlatformSoctCreate(eSoctFamily family, eSoctType type, unsigned &socket);
// Releases the socket; every call blocked receiving or accepting on it fails promptly, and never
// reaches a socket opened later under the same handle.
bool PlatformSoctClose(unsigned socket);
bool PlatformSoctShutdown(unsigned socket, eSoctShutdownMode mode);
bool PlatformSoctSetNonblock(unsigned socket, bool on);
bool PlatformSoctBind(unsigned socket, const tQV_InetAddress &addr);
bool PlatformSoctListen(unsigned socket, int backlog);
bool PlatformSoctAccept(unsigned listener, unsigned &accepted, tQV_InetAddress *peer);
// Refuses a family other than 1 and 2 with the platform's "address family not supported".
bool PlatformSoctConnect(unsigned socket, const tQV_InetAddress &addr);
// Byte counts, -1 on failure; a receive whose socket was closed or shut down for receiving on
// this side fails rather than telling the end of the stream.
int PlatformSoctRecv(unsigned socket, unsigned char *buffer, int size);
int PlatformSoctSend(unsigned socket, const unsigned char *data, int size);
// A datagram longer than size: its first size bytes are in buffer, the result is size,
// `truncated` is set and PlatformSoctLastError gives the system's "message too long".
int PlatformSoctRecvFrom(unsigned socket, unsigned char *buffer, unsigned size,
                         tQV_InetAddress &from, bool &truncated);
int PlatformSoctSendTo(unsigned socket, const unsigned char *data, int size,
                       const tQV_InetAddress &to);
bool PlatformSoctGetPeerName(unsigned socket, tQV_InetAddress &peer);
bool PlatformSockGetReadSize(unsigned socket, unsigned &size);

enum eSoctOption { eOptSoError, eOptTcpNoDelay, eOptReuseAddr, eOptV6Only };
bool PlatformSoctGetOpt(unsigned socket, eSoctOption option, int &value);
bool PlatformSoctSetOpt(unsigned socket, eSoctOption option, int value);
bool PlatformSoctSetLinger(unsigned socket, bool on, int seconds);

// Waits as osSoctSelect says and leaves only the ready sockets in each set (null: absent); at
// least one set holds a socket. A stream socket whose connect failed shows in the write set and,
// when it is there, in the except set. Returns the ready count, 0 on time-out, -1 on failure.
// Memory for its lists that runs out ends it with std::bad_alloc, the sets untouched.
int PlatformSoctSelect(tSocketSet *read, tSocketSet *write, tSocketSet *except, unsigned timeout);
// Leaves the system's "not enough memory" for PlatformSoctLastError.
void PlatformSoctSetNoMemory();

// ---- resolution ----

// The host name into buffer (size bytes); false when the system cannot give it. The text need not
// be terminated when it fills the buffer.
bool PlatformGetHostName(char *buffer, unsigned size);
// Every stream-socket address of host in the resolver's order (family 1 or 2, port 0). False
// with the reason in PlatformSoctLastError.
bool PlatformGetAddrInfo(const char *host, std::vector<tQV_InetAddress> &out);
// The IPv4-only lookup: false when nothing is found or the addresses are not 4 bytes long.
bool PlatformGetHostByNameOld(const char *host, std::vector<unsigned> &out);
// Room for the longest name a reverse lookup gives, its NUL included (the resolvers' NI_MAXHOST).
constexpr unsigned kHostNameRoom = 1025;
// Reverse lookup of an address (port ignored): the entry's name into host (size bytes,
// terminated), or false when the address has no name.
bool PlatformGetNameInfo(const tQV_InetAddress &addr, char *host, unsigned size);

// ---- interfaces ----

// One adapter as the system lists it, with its unicast addresses in the system's order.
struct tAdapter {
    std::string name;
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false;
    unsigned long long txSpeed = 0; // bits per second, 0 when unknown
    unsigned long long rxSpeed = 0;
    std::vector<tQV_InetAddress> unicast;
};
// False when the list cannot be read.
bool PlatformGetAdapters(std::vector<tAdapter> &out);

// One adapter of the hardware-address list, in the system's order.
struct tHwAdapter {
    bool ethernet = false;
    std::vector<unsigned char> address;
};
bool PlatformGetHwAdapters(std::vector<tHwAdapter> &out);

// ---- pure helpers shared by the platforms (net_text.cpp) ----

// The interface records for osNetGetInterfaces from the adapter list: up, not loopback, link-local
// IPv6 left out.
std::vector<tNetInterfaceInfo> SelectInterfaces(const std::vector<tAdapter> &adapters);
// Whether an IPv6 address is link-local in the library's sense (first bytes FE 80).
bool IsLinkLocal6(const unsigned char *bytes);
// The first Ethernet adapter's address (at most 6 bytes) into mac; false when there is none.
bool SelectEtherMAC(const std::vector<tHwAdapter> &adapters, unsigned char *mac);
// A link speed in Mbit/s as the kernel reports it, in bits per second; 0 when unknown.
unsigned long long LinkSpeedBits(unsigned mbits);
// A link speed in bits per second as the interface record holds it: above the field's range,
// the largest value it holds.
unsigned ClampLinkSpeed(unsigned long long bitsPerSecond);

// ---- pure helpers of the socket layer (net_text.cpp) ----

// The linger time handed to the system: the caller's seconds within 0..65535, the range of the
// narrowest platform field.
int ClampLinger(int seconds);

// Where SO_REUSEADDR lets a socket take over a port another socket is using (Windows): whether
// osSoctSetOpt_SO_REUSEADDR hands the option on (datagram sockets, where it means sharing a port
// as on POSIX), and whether a bind first claims its address exclusively (stream sockets always,
// datagram sockets unless their owner asked to share).
bool ReuseAddrReachesSystem(bool stream);
bool BindExclusively(bool stream, bool reuseRequested);

// Where closing a socket wakes a receive on it as an end of data (POSIX), the receive tells its
// own socket's close from the peer's end by a close mark: each descriptor number maps to one of
// kSoctCloseSlots slots, and a slot holds how many closes it has seen (high 32 bits) and the
// number closed last (low 32 bits). NextSoctCloseMark is a slot's mark after fd is closed;
// SoctClosedSince tells, from the marks of fd's slot taken before and after a receive, whether
// that receive's socket may have been closed meanwhile: false only when no close came, or one
// close of another number. A number closed and given out again (to a socket opened meanwhile by
// another thread) is caught too, where asking the number itself would ask the new socket.
constexpr unsigned kSoctCloseSlots = 4096;
unsigned long long NextSoctCloseMark(unsigned long long mark, int fd);
bool SoctClosedSince(unsigned long long before, unsigned long long after, int fd);
// Winsock's refusals of a bind that mean "the address is in use": 10048, and 10013, which is how
// a port held exclusively refuses a socket that asked to share it.
constexpr int kWsaAccessDenied = 10013;
constexpr int kWsaAddressInUse = 10048;
bool WinsockBindInUse(int sysError);

// How a list query of the system answered one call.
enum eListFetch { eListFetchDone, eListFetchTooSmall, eListFetchFailed };
// Asks `fetch` for a list into a buffer of `size` bytes (8-byte aligned) until the list fits:
// each time the system answers "too small" the buffer grows to the size it asked for (at least
// half as much again), because the list may grow between two calls. Gives up after
// kListFetchTries answers of "too small", or when the list would need more than
// kListFetchLargest bytes (thousands of adapters). On success `buffer` holds the list. A buffer
// that cannot grow lets its bad_alloc through to the operation.
constexpr int kListFetchTries = 32;
constexpr unsigned long kListFetchLargest = 16ul << 20;
bool FetchWholeList(unsigned long size, std::vector<unsigned long long> &buffer,
                    eListFetch (*fetch)(void *buffer, unsigned long &size, void *context),
                    void *context);

} // namespace Quorvel::detail
