// Library sockets against peers made with the system's own calls, on 127.0.0.1 and ::1.
#include "net_test_util.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#endif

using namespace Quorvel;
using namespace nettest;

namespace {

// Fixture for the tests that run once per address family; it adds nothing to the Google Test base,
// and the value list comes from the INSTANTIATE_TEST_SUITE_P call further down.
class Families : public ::testing::TestWithParam<eSoctFamily> {};

// Builds the suffix shown in the test names; any value other than eSoctFamilyIPv6 is labelled
// "IPv4".
std::string FamilyName(const ::testing::TestParamInfo<eSoctFamily> &info) {
    return info.param == eSoctFamilyIPv6 ? "IPv6" : "IPv4";
}

// Library listener and acceptor, raw client; then data both ways, peer names and the read size.
TEST_P(Families, TcpAcceptAndTransfer) {
    const eSoctFamily f = GetParam();
    cQV_Error err;
    LibSocket listener;
    ASSERT_TRUE(osSoctCreate(&err, f, eSoctTypeStream, listener.h)) << err.text;
    EXPECT_NE(listener.h, 0u);
    // inUse starts true so that the EXPECT_FALSE below proves a successful bind writes false
    // rather than leaving the flag as it was.
    bool inUse = true;
    ASSERT_TRUE(osSoctBind(&err, listener.h, Loopback(f), &inUse)) << err.text;
    EXPECT_FALSE(inUse);
    ASSERT_TRUE(osSoctListen(&err, listener.h, 4)) << err.text;
    // Loopback(f) carries port 0, so the system picks a free port; reading it back through the raw
    // handle tells the raw client where to connect.
    const unsigned short port = LocalPort(ToRaw(listener.h));
    ASSERT_NE(port, 0);

    RawHolder client(RawConnect(f, port));
    ASSERT_NE(client.s, kNoRaw) << RawError();
    LibSocket conn;
    tQV_InetAddress peer{};
    // Preset to true: the check two lines down shows a successful accept leaves the flag
    // unwritten, while failing accepts elsewhere in this file write it.
    bool wouldBlock = true;
    ASSERT_TRUE(osSoctAccept(&err, listener.h, conn.h, &peer, &wouldBlock)) << err.text;
    EXPECT_TRUE(wouldBlock) << "success leaves wouldBlock alone";
    EXPECT_NE(conn.h, 0u);
    EXPECT_EQ(peer.family, f);
    // The port accept reports must equal the raw client's own local port, which shows the library
    // converts the port without mixing up its byte order.
    EXPECT_EQ(peer.port, LocalPort(client.s));
    // Only the encoded IP part is compared, so fields of tQV_InetAddress other than the address do
    // not affect the check.
    EXPECT_EQ(EncodeIpAddress(peer), EncodeIpAddress(Loopback(f)));

    tQV_InetAddress named{};
    // The peer name asked for later must print the same as the address accept returned.
    ASSERT_TRUE(osSoctGetPeerName(&err, conn.h, named)) << err.text;
    EXPECT_STREQ(osGetIpString(named), osGetIpString(peer));

    ASSERT_TRUE(RawSendAll(client.s, "hello from raw"));
    // "hello from raw" is 14 bytes; the loop polls the read size up to 1000 times, 5 ms apart
    // (about 5 s), because loopback may not have delivered every byte when the send returns.
    unsigned ready = 0;
    for (int i = 0; i < 1000 && ready < 14; ++i) {
        ASSERT_TRUE(osSockGetReadSize(&err, conn.h, ready)) << err.text;
        if (ready < 14) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ready, 14u);
    unsigned char buf[64];
    // A 64-byte buffer with exactly 14 bytes waiting, so one receive takes the whole message and
    // returns 14.
    int n = osSoctRecv(&err, conn.h, buf, sizeof buf, &wouldBlock);
    ASSERT_EQ(n, 14) << err.text;
    // A receive that returned data clears wouldBlock.
    EXPECT_FALSE(wouldBlock);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 14), "hello from raw");

    const std::string reply = "reply from library";
    n = osSoctSend(&err, conn.h, reinterpret_cast<const unsigned char *>(reply.data()),
                   static_cast<int>(reply.size()), &wouldBlock);
    ASSERT_EQ(n, static_cast<int>(reply.size())) << err.text;
    EXPECT_EQ(RawRecvN(client.s, reply.size()), reply);

    // Shutting down our sending side is seen by the peer as the end of the stream.
    ASSERT_TRUE(osSoctShutdown(&err, conn.h, eSoctShutdownSend)) << err.text;
    // An empty string from RawRecvN means the raw client read zero bytes, the end of the stream.
    EXPECT_EQ(RawRecvN(client.s, 1), "");
    // None of the calls above left an error in err.
    EXPECT_TRUE(err.IsNotError());
}

// Library client against a raw listener.
TEST_P(Families, TcpConnectToRawListener) {
    const eSoctFamily f = GetParam();
    // RawListener writes the port it was given by the system into port.
    unsigned short port = 0;
    RawHolder listener(RawListener(f, port));
    ASSERT_NE(listener.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, f, eSoctTypeStream, s.h)) << err.text;
    bool wouldBlock = true;
    // The socket is blocking, so connect completes before returning and writes false to
    // wouldBlock.
    ASSERT_TRUE(osSoctConnect(&err, s.h, Loopback(f, port), &wouldBlock)) << err.text;
    EXPECT_FALSE(wouldBlock);
    RawHolder server(RawAccept(listener.s));
    ASSERT_NE(server.s, kNoRaw);
    // The payload holds a zero byte and 255, so the check shows bytes pass through unchanged,
    // including an embedded zero.
    const unsigned char data[] = {1, 2, 3, 0, 255};
    // A null wouldBlock pointer is accepted when the caller does not need the flag.
    ASSERT_EQ(osSoctSend(&err, s.h, data, 5, nullptr), 5) << err.text;
    EXPECT_EQ(RawRecvN(server.s, 5), std::string("\x01\x02\x03\x00\xff", 5));
}

TEST_P(Families, UdpBothWays) {
    const eSoctFamily f = GetParam();
    unsigned short rawPort = 0;
    // A raw datagram socket bound to the family's loopback address; its system-chosen port comes
    // back in rawPort.
    RawHolder raw(RawBound(f, SOCK_DGRAM, rawPort));
    ASSERT_NE(raw.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, f, eSoctTypeDatagram, s.h)) << err.text;
    // A null inUse pointer is accepted by bind.
    ASSERT_TRUE(osSoctBind(&err, s.h, Loopback(f), nullptr)) << err.text;
    const unsigned short libPort = LocalPort(ToRaw(s.h));

    const unsigned char ping[] = "ping";
    // Length 4 sends "ping" without the array's terminating zero.
    ASSERT_EQ(osSoctSendTo(&err, s.h, ping, 4, Loopback(f, rawPort)), 4) << err.text;
    char buf[16];
    sockaddr_storage from;
    socklen_t fromLen = sizeof from;
    // The raw side receives into a 16-byte buffer and must get exactly the 4 bytes sent.
    ASSERT_EQ(recvfrom(raw.s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen),
              4);
    EXPECT_EQ(std::string(buf, 4), "ping");

    sockaddr_storage to;
    // ToSockaddr turns the library address into a system sockaddr and returns the length that
    // sendto needs.
    const socklen_t toLen = ToSockaddr(Loopback(f, libPort), to);
    ASSERT_EQ(sendto(raw.s, "pong!", 5, 0, reinterpret_cast<sockaddr *>(&to), toLen), 5);
    unsigned char in[16];
    tQV_InetAddress sender{};
    unsigned received = 0;
    // Unlike osSoctRecv, RecvFrom returns success as a bool and gives the byte count through
    // received, here 5 for "pong!".
    ASSERT_TRUE(osSoctRecvFrom(&err, s.h, in, sizeof in, sender, &received)) << err.text;
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 5), "pong!");
    EXPECT_EQ(sender.family, f);
    // The sender's port must be the raw socket's bound port, so RecvFrom filled the address with
    // the right byte order.
    EXPECT_EQ(sender.port, rawPort);
}

// Runs every TEST_P of Families twice, for IPv4 and for IPv6, with FamilyName giving the "/IPv4"
// and "/IPv6" suffixes.
INSTANTIATE_TEST_SUITE_P(Loopback, Families, ::testing::Values(eSoctFamilyIPv4, eSoctFamilyIPv6),
                         FamilyName);

TEST(Socket, CloseOfZeroAndAfterClose) {
    cQV_Error err;
    // Handle 0 stands for no socket: closing it succeeds, does nothing and records no error.
    unsigned none = 0;
    EXPECT_TRUE(osSoctClose(&err, none));
    EXPECT_TRUE(err.IsNotError());
    unsigned s = 0;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s));
    const unsigned was = s;
    ASSERT_TRUE(osSoctClose(&err, s));
    // A successful close zeroes the caller's variable, so closing the same variable again falls
    // into the zero case above.
    EXPECT_EQ(s, 0u);
    // The old number no longer names a socket: closing it again fails and keeps the handle.
    unsigned stale = was;
    EXPECT_FALSE(osSoctClose(&err, stale));
    EXPECT_EQ(stale, was);
    // Failures carry kErrSocket and the file tag "ossocket"; MessageIs is given only the fixed
    // start of the text, up to the system error number.
    EXPECT_EQ(err.code, kErrSocket);
    EXPECT_STREQ(err.file, "ossocket");
    EXPECT_TRUE(MessageIs(err, "Failed to close socket. Socket:" + std::to_string(was) +
                                   ", WSAGetLastError()="))
        << err.text;
}

// Every operation on a handle that names no socket reports its own message.
TEST(Socket, FailureMessagesOnStaleHandle) {
    unsigned s = 0;
    // A null error pointer is accepted by create and close when the caller wants no message.
    ASSERT_TRUE(osSoctCreate(nullptr, eSoctFamilyIPv4, eSoctTypeStream, s));
    // The number is kept before close zeroes s, so every case below works on a handle that no
    // longer names a socket.
    const unsigned stale = s;
    ASSERT_TRUE(osSoctClose(nullptr, s));
    const std::string h = std::to_string(stale);
    // Each case pairs the fixed start of the expected message with a call on the stale handle; the
    // handle is passed by reference as the library functions take it.
    struct Case {
        std::string prefix;
        std::function<bool(cQV_Error &, unsigned &)> call;
    };
    // An 8-byte buffer, which is why the receive and send messages say "=8".
    unsigned char buf[8] = {};
    tQV_InetAddress addr = Loopback(eSoctFamilyIPv4, 9);
    // Unlike the others, the bind message names the port, not the socket, and the SO_LINGER
    // message names the requested (on, seconds) pair instead.
    const std::vector<Case> cases = {
        {"Failed to shutdown socket. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctShutdown(&e, x, eSoctShutdownBoth); }},
        {"Failed to set non-blocking flag. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctSetNonblock(&e, x, true); }},
        {"Failed to bind socket. Port=9, WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) { return osSoctBind(&e, x, addr, nullptr); }},
        {"Failed to place socket into listen state. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctListen(&e, x, 1); }},
        {"Failed to accept new connection. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) {
             // The output handle is preset to 77 and wb to true, so the checks show a failed
             // accept zeroes the new handle and writes false when the failure is not a
             // would-block.
             unsigned a = 77;
             bool wb = true;
             const bool ok = osSoctAccept(&e, x, a, nullptr, &wb);
             EXPECT_EQ(a, 0u);
             EXPECT_FALSE(wb);
             return ok;
         }},
        {"Failed to connect socket " + h + " to 127.0.0.1:9. WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) { return osSoctConnect(&e, x, addr, nullptr); }},
        {"Recv failed on socket " + h + ". Bytes requested to read=8. WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) { return osSoctRecv(&e, x, buf, 8, nullptr) >= 0; }},
        {"Send failed on socket " + h + ". Bytes requested to send=8. WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) { return osSoctSend(&e, x, buf, 8, nullptr) >= 0; }},
        {"Recvfrom failed on socket " + h + ". Bytes requested to read=8. WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) {
             tQV_InetAddress from{};
             return osSoctRecvFrom(&e, x, buf, 8, from, nullptr);
         }},
        {"Sendto failed on socket " + h + ". Bytes requested to send=8. WSAGetLastError()=",
         [&](cQV_Error &e, unsigned &x) { return osSoctSendTo(&e, x, buf, 8, addr) >= 0; }},
        {"Failed to get socket peer name. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) {
             tQV_InetAddress p{};
             return osSoctGetPeerName(&e, x, p);
         }},
        {"Failed to get socket's unblocked read size. Socket:" + h + ", WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) {
             // The size is preset to 5 so the check shows a failure resets it to 0.
             unsigned size = 5;
             const bool ok = osSockGetReadSize(&e, x, size);
             EXPECT_EQ(size, 0u);
             return ok;
         }},
        {"setsockopt with TCP_NODELAY failed on socket " + h + ". WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctSetOpt_TCP_NODELAY(&e, x, true); }},
        {"setsockopt with SO_REUSEADDR failed on socket " + h + ". WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctSetOpt_SO_REUSEADDR(&e, x, true); }},
        {"setsockopt with IPV6_V6ONLY failed on socket " + h + ". WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctSetOpt_IPV6_V6ONLY(&e, x, true); }},
        {"Set SO_LINGER=(1,7) failed. WSAGetLastError()=",
         [](cQV_Error &e, unsigned &x) { return osSoctSetOpt_SO_LINGER(&e, x, true, 7); }},
    };
    for (const Case &c : cases) {
        cQV_Error err;
        // A fresh error and a fresh copy of the handle for each case, so nothing one call writes
        // carries into the next.
        unsigned x = stale;
        EXPECT_FALSE(c.call(err, x)) << c.prefix;
        EXPECT_EQ(err.code, kErrSocket) << c.prefix;
        EXPECT_STREQ(err.file, "ossocket");
        EXPECT_TRUE(MessageIs(err, c.prefix)) << err.text;
    }
    cQV_Error err;
    unsigned x = stale;
    int v = 0;
    // The SO_ERROR getter is checked apart from the table because its text ends with the system's
    // message from osGetSysErrorStr, not with a "WSAGetLastError()=" number.
    EXPECT_FALSE(osSoctGetOpt_SO_ERROR(&err, x, v));
#if defined(_WIN32)
    // Using a closed number as a socket gives WSAENOTSOCK on Windows and EBADF on POSIX systems.
    const int notASocket = WSAENOTSOCK;
#else
    const int notASocket = EBADF;
#endif
    EXPECT_EQ(std::string(err.text), "getsockopt with SO_ERROR failed on socket " + h + ". " +
                                         static_cast<const char *>(osGetSysErrorStr(notASocket)));
}

TEST(Socket, ConnectMessageEndsWithLineFeed) {
    // A port nobody listens on: the connect is refused.
    unsigned short port = 0;
    // The port is bound but not listening: no other socket can take it during the test, and a
    // connect to it is refused.
    RawHolder closed(RawBound(eSoctFamilyIPv4, SOCK_STREAM, port));
    ASSERT_NE(closed.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s.h));
    bool wouldBlock = true;
    // A blocking connect that is refused returns false and writes false to wouldBlock.
    EXPECT_FALSE(osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, port), &wouldBlock));
    EXPECT_FALSE(wouldBlock);
    // The text is copied into a std::string so its last character can be read below.
    const std::string text = static_cast<const char *>(err.text);
    EXPECT_TRUE(MessageIs(err, "Failed to connect socket " + std::to_string(s.h) +
                                   " to 127.0.0.1:" + std::to_string(port) +
                                   ". WSAGetLastError()="))
        << text;
    ASSERT_FALSE(text.empty());
    // The connect failure text ends with a line feed after the error number, unlike the RecvFrom
    // text checked in DatagramLongerThanBuffer, which is compared whole without one.
    EXPECT_EQ(text.back(), '\n');
}

// Family 0 is refused by connect and send-to, and a refused connect leaves a connected datagram
// socket's association in place.
TEST(Socket, FamilyZeroIsRefused) {
    unsigned short rawPort = 0;
    RawHolder raw(RawBound(eSoctFamilyIPv4, SOCK_DGRAM, rawPort));
    ASSERT_NE(raw.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h));
    // Connecting a datagram socket only sets its default peer; no packet is exchanged.
    ASSERT_TRUE(osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, rawPort), nullptr)) << err.text;
    // A value-initialized address has family 0; port 5 is set so the message shows ":5" after the
    // address.
    tQV_InetAddress none{};
    none.port = 5;
    bool wouldBlock = true;
    EXPECT_FALSE(osSoctConnect(&err, s.h, none, &wouldBlock));
    EXPECT_FALSE(wouldBlock);
    // A family-0 address is printed as eight groups of four zero hex digits followed by the port.
    EXPECT_TRUE(MessageIs(err, "Failed to connect socket " + std::to_string(s.h) +
                                   " to 0000:0000:0000:0000:0000:0000:0000:0000:5. "
                                   "WSAGetLastError()="))
        << err.text;
    const unsigned char one[] = {'x'};
    cQV_Error sendErr;
    // SendTo reports failure as -1, with its own message in sendErr.
    EXPECT_EQ(osSoctSendTo(&sendErr, s.h, one, 1, none), -1);
    EXPECT_TRUE(MessageIs(sendErr, "Sendto failed on socket " + std::to_string(s.h) +
                                       ". Bytes requested to send=1. WSAGetLastError()="))
        << sendErr.text;
    // Still connected to the raw peer.
    tQV_InetAddress peer{};
    // The peer name is still the raw socket's port, so the refused connect left the association
    // made at the top of the test.
    ASSERT_TRUE(osSoctGetPeerName(&err, s.h, peer)) << err.text;
    EXPECT_EQ(peer.port, rawPort);
    EXPECT_EQ(osSoctSend(&err, s.h, one, 1, nullptr), 1) << err.text;
    char got = 0;
    // The one byte sent through the still-connected socket reaches the raw peer.
    EXPECT_EQ(recv(raw.s, &got, 1, 0), 1);
    EXPECT_EQ(got, 'x');
}

TEST(Socket, PortInUse) {
    cQV_Error err;
    LibSocket a, b;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, a.h));
    // Port 0 in the loopback address lets the system pick a free port for a.
    ASSERT_TRUE(osSoctBind(&err, a.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
    ASSERT_TRUE(osSoctListen(&err, a.h, 1));
    const unsigned short port = LocalPort(ToRaw(a.h));
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, b.h));
    // Preset to false so the EXPECT_TRUE below proves bind wrote true for a port already taken.
    bool inUse = false;
    EXPECT_FALSE(osSoctBind(&err, b.h, Loopback(eSoctFamilyIPv4, port), &inUse));
    EXPECT_TRUE(inUse);
    EXPECT_EQ(err.code, kErrSocket);
    EXPECT_TRUE(MessageIs(err, "Failed to bind socket. Port=" + std::to_string(port) +
                                   ", WSAGetLastError()="))
        << err.text;
    // A failure for another reason is not "in use": binding an address family the socket does
    // not have.
    inUse = true;
    // b is an IPv4 socket, so binding an IPv6 address fails for a family mismatch; inUse was set
    // true first so the check shows bind wrote false.
    EXPECT_FALSE(osSoctBind(&err, b.h, Loopback(eSoctFamilyIPv6, 0), &inUse));
    EXPECT_FALSE(inUse);
}

TEST(Socket, NonBlockingConnectAndRecv) {
    unsigned short port = 0;
    RawHolder listener(RawListener(eSoctFamilyIPv4, port));
    ASSERT_NE(listener.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s.h));
    ASSERT_TRUE(osSoctSetNonblock(&err, s.h, true)) << err.text;
    bool wouldBlock = false;
    // On loopback a non-blocking connect may finish at once or be left in progress; both paths
    // meet at the select below.
    const bool connected = osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, port), &wouldBlock);
    // An in-progress connect returns false with wouldBlock true, yet records no error and leaves
    // the text empty.
    if (!connected) {
        EXPECT_TRUE(wouldBlock);
        EXPECT_TRUE(err.IsNotError()) << err.text;
        EXPECT_EQ(std::string(err.text), "");
    }
    cFD_SET *w = cFD_SET::Create(&err);
    ASSERT_NE(w, nullptr);
    w->AddSocket(s.h);
    // The timeout is in milliseconds (TimeOuts waits at least 290 ms for 300), so this allows 10
    // s; the connect finishing makes the socket writable.
    EXPECT_EQ(osSoctSelect(&err, 0, nullptr, w, nullptr, 10000), 1) << err.text;
    EXPECT_TRUE(w->IsSocketSet(s.h));
    cFD_SET::Delete(w);
    // Delete takes the pointer by reference and sets it to null.
    EXPECT_EQ(w, nullptr);
    int soError = -1;
    ASSERT_TRUE(osSoctGetOpt_SO_ERROR(&err, s.h, soError)) << err.text;
    // SO_ERROR 0 confirms the connect succeeded rather than failing.
    EXPECT_EQ(soError, 0);

    RawHolder server(RawAccept(listener.s));
    ASSERT_NE(server.s, kNoRaw);
    unsigned char buf[8];
    wouldBlock = false;
    // Connected but nothing sent: the receive returns 0 with wouldBlock true and no error, and
    // only wouldBlock tells this 0 apart from the end of the stream.
    EXPECT_EQ(osSoctRecv(&err, s.h, buf, sizeof buf, &wouldBlock), 0);
    EXPECT_TRUE(wouldBlock);
    EXPECT_TRUE(err.IsNotError()) << err.text;

    // Closing the raw server's socket gives this side the end of the stream.
    RawCloseSocket(server.s);
    server.s = kNoRaw;
    cFD_SET *r = cFD_SET::Create(&err);
    r->AddSocket(s.h);
    // The end of the stream makes the socket readable.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 10000), 1);
    cFD_SET::Delete(r);
    wouldBlock = true;
    // The same 0 result as before, now with wouldBlock false because the peer closed.
    EXPECT_EQ(osSoctRecv(&err, s.h, buf, sizeof buf, &wouldBlock), 0);
    EXPECT_FALSE(wouldBlock) << "the peer closed";
    EXPECT_TRUE(err.IsNotError()) << err.text;
}

// With nothing waiting, a non-blocking accept and a non-blocking receive of a datagram fail at
// once; the accept tells would-block apart.
TEST(Socket, NonBlockingAcceptAndRecvFromWithNothingWaiting) {
    cQV_Error err;
    LibSocket listener;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv6, eSoctTypeStream, listener.h));
    ASSERT_TRUE(osSoctBind(&err, listener.h, Loopback(eSoctFamilyIPv6), nullptr)) << err.text;
    ASSERT_TRUE(osSoctListen(&err, listener.h, 1));
    ASSERT_TRUE(osSoctSetNonblock(&err, listener.h, true));
    // Preset to 99 so the check shows a failed accept zeroes the output handle.
    unsigned accepted = 99;
    bool wouldBlock = false;
    EXPECT_FALSE(osSoctAccept(&err, listener.h, accepted, nullptr, &wouldBlock));
    EXPECT_EQ(accepted, 0u);
    EXPECT_TRUE(wouldBlock);
    // A would-block accept still returns false and writes its failure message into err.
    EXPECT_TRUE(MessageIs(err, "Failed to accept new connection. Socket:" +
                                   std::to_string(listener.h) + ", WSAGetLastError()="))
        << err.text;

    LibSocket udp;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, udp.h));
    ASSERT_TRUE(osSoctBind(&err, udp.h, Loopback(eSoctFamilyIPv4), nullptr));
    ASSERT_TRUE(osSoctSetNonblock(&err, udp.h, true));
    unsigned char buf[4];
    tQV_InetAddress from{};
    cQV_Error udpErr;
    // RecvFrom has no wouldBlock output, so with nothing waiting it fails with the Recvfrom
    // message.
    EXPECT_FALSE(osSoctRecvFrom(&udpErr, udp.h, buf, sizeof buf, from, nullptr));
    EXPECT_TRUE(MessageIs(udpErr, "Recvfrom failed on socket " + std::to_string(udp.h) +
                                      ". Bytes requested to read=4. WSAGetLastError()="))
        << udpErr.text;
}

#if defined(_WIN32)
// The system's numbers for "connection refused" and "message too long", which SO_ERROR and the
// RecvFrom text are compared with below.
const int kConnRefused = WSAECONNREFUSED;
const int kMessageTooLong = WSAEMSGSIZE;
#else
const int kConnRefused = ECONNREFUSED;
const int kMessageTooLong = EMSGSIZE;
#endif

// A refused non-blocking connect shows in the write set, and in the except set when the caller
// passed one holding the socket, wherever the caller looks; SO_ERROR tells why.
TEST(Socket, NonBlockingConnectRefusedShowsInWriteAndExceptSets) {
    // Three combinations of the sets passed to select: write only, write and except, except only.
    const struct { bool write, except; } cases[] = {{true, false}, {true, true}, {false, true}};
    for (const auto &c : cases) {
        // Labels failures with the sets in use, for example "write except".
        SCOPED_TRACE(std::string(c.write ? "write " : "") + (c.except ? "except" : ""));
        unsigned short port = 0;
        RawHolder closed(RawBound(eSoctFamilyIPv4, SOCK_STREAM, port)); // bound, not listening
        ASSERT_NE(closed.s, kNoRaw);
        cQV_Error err;
        LibSocket s;
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s.h));
        ASSERT_TRUE(osSoctSetNonblock(&err, s.h, true));
        bool wouldBlock = false;
        // If the connect ended at once, or failed without a would-block, the refusal came
        // synchronously and there is nothing to wait for, so the case is skipped.
        if (osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, port), &wouldBlock) || !wouldBlock)
            GTEST_SKIP() << "the refusal came at once: " << err.text;
        cFD_SET *w = c.write ? cFD_SET::Create(&err) : nullptr;
        cFD_SET *e = c.except ? cFD_SET::Create(&err) : nullptr;
        if (w) w->AddSocket(s.h);
        if (e) e->AddSocket(s.h);
        const auto start = std::chrono::steady_clock::now();
        // No read set; the refusal must end the wait long before the 10 s timeout.
        const int n = osSoctSelect(&err, 0, nullptr, w, e, 10000);
        EXPECT_LT(ElapsedMs(start), 5000) << "the refusal did not end the wait";
        // The count is one for each set passed that holds the socket; for {true, true} the one
        // socket counts twice, giving 2.
        EXPECT_EQ(n, (c.write ? 1 : 0) + (c.except ? 1 : 0)) << err.text;
        EXPECT_TRUE(!w || w->IsSocketSet(s.h));
        EXPECT_TRUE(!e || e->IsSocketSet(s.h));
        cFD_SET::Delete(w);
        cFD_SET::Delete(e);
        int soError = 0;
        ASSERT_TRUE(osSoctGetOpt_SO_ERROR(&err, s.h, soError)) << err.text;
        // SO_ERROR gives the reason the connect failed: connection refused.
        EXPECT_EQ(soError, kConnRefused);
    }
}

// A connect that succeeds shows in the write set only, whichever sets the caller passed.
TEST(Socket, NonBlockingConnectMadeIsNotExceptional) {
    unsigned short port = 0;
    RawHolder listener(RawListener(eSoctFamilyIPv4, port));
    ASSERT_NE(listener.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s.h));
    ASSERT_TRUE(osSoctSetNonblock(&err, s.h, true));
    // The result is not checked: whether the connect finished at once or is pending, the select
    // below sees it done.
    osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, port), nullptr);
    cFD_SET *w = cFD_SET::Create(&err);
    cFD_SET *e = cFD_SET::Create(&err);
    w->AddSocket(s.h);
    e->AddSocket(s.h);
    // One ready entry, the write set: the except set is passed but does not count a completed
    // connect.
    EXPECT_EQ(osSoctSelect(&err, 0, nullptr, w, e, 10000), 1) << err.text;
    EXPECT_TRUE(w->IsSocketSet(s.h));
    EXPECT_FALSE(e->IsSocketSet(s.h));
    cFD_SET::Delete(w);
    cFD_SET::Delete(e);
}

// A datagram longer than the buffer: its first bytes are kept and counted, the loss of the rest
// is reported as "message too long", and the next datagram comes whole.
TEST(Socket, DatagramLongerThanBuffer) {
    unsigned short rawPort = 0;
    RawHolder raw(RawBound(eSoctFamilyIPv4, SOCK_DGRAM, rawPort));
    ASSERT_NE(raw.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h));
    ASSERT_TRUE(osSoctBind(&err, s.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
    sockaddr_storage to;
    const socklen_t toLen = ToSockaddr(Loopback(eSoctFamilyIPv4, LocalPort(ToRaw(s.h))), to);
    // Three datagrams are queued in order: 10 bytes, 4 bytes, then an empty one.
    ASSERT_EQ(sendto(raw.s, "0123456789", 10, 0, reinterpret_cast<sockaddr *>(&to), toLen), 10);
    ASSERT_EQ(sendto(raw.s, "next", 4, 0, reinterpret_cast<sockaddr *>(&to), toLen), 4);
    ASSERT_EQ(sendto(raw.s, "", 0, 0, reinterpret_cast<sockaddr *>(&to), toLen), 0);
    unsigned char buf[8];
    // The buffer is filled with '.' so the check shows the receive wrote only 4 bytes, leaving
    // "0123....".
    std::memset(buf, '.', sizeof buf);
    tQV_InetAddress from{};
    unsigned received = 99;
    // Asking for 4 bytes of the 10-byte datagram: RecvFrom returns false yet still reports 4 bytes
    // and fills the sender's address.
    EXPECT_FALSE(osSoctRecvFrom(&err, s.h, buf, 4, from, &received));
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), "0123....");
    EXPECT_EQ(from.family, eSoctFamilyIPv4);
    EXPECT_EQ(from.port, rawPort);
    EXPECT_EQ(err.code, kErrSocket);
    // The whole text is compared: the Recvfrom prefix with length 4, then the system's "message
    // too long" number, with nothing after it.
    EXPECT_EQ(std::string(err.text), "Recvfrom failed on socket " + std::to_string(s.h) +
                                         ". Bytes requested to read=4. WSAGetLastError()=" +
                                         std::to_string(kMessageTooLong));
    cQV_Error next;
    received = 0;
    // The rest of the 10-byte datagram was discarded, so the next receive gets "next" whole, and
    // the 8-byte buffer leaves it room.
    ASSERT_TRUE(osSoctRecvFrom(&next, s.h, buf, sizeof buf, from, &received)) << next.text;
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "next");
    EXPECT_TRUE(next.IsNotError());
    // An empty datagram is one too, from its sender.
    received = 99;
    // The port is zeroed so the check shows RecvFrom fills the sender even for a datagram of zero
    // bytes.
    from.port = 0;
    ASSERT_TRUE(osSoctRecvFrom(&next, s.h, buf, sizeof buf, from, &received)) << next.text;
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(from.port, rawPort);
}

// A datagram sent to a port where nobody listens does not disturb the sender's next receive
// from someone else (a server keeps serving after a client went away).
TEST(Socket, DatagramToDepartedPeerLeavesReceivesAlone) {
    cQV_Error err;
    LibSocket server;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, server.h));
    ASSERT_TRUE(osSoctBind(&err, server.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
    unsigned short gonePort = 0;
    {
        // The holder closes at the end of this block, leaving gonePort with nothing bound to it.
        RawHolder gone(RawBound(eSoctFamilyIPv4, SOCK_DGRAM, gonePort));
        ASSERT_NE(gone.s, kNoRaw);
    }
    const unsigned char reply[] = "reply";
    // The send itself succeeds locally; any "unreachable" report comes back later.
    ASSERT_EQ(osSoctSendTo(&err, server.h, reply, 5, Loopback(eSoctFamilyIPv4, gonePort)), 5)
        << err.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the unreachable comes back
    unsigned short clientPort = 0;
    RawHolder client(RawBound(eSoctFamilyIPv4, SOCK_DGRAM, clientPort));
    ASSERT_NE(client.s, kNoRaw);
    sockaddr_storage to;
    const socklen_t toLen = ToSockaddr(Loopback(eSoctFamilyIPv4, LocalPort(ToRaw(server.h))), to);
    ASSERT_EQ(sendto(client.s, "hello", 5, 0, reinterpret_cast<sockaddr *>(&to), toLen), 5);
    cFD_SET *r = cFD_SET::Create(&err);
    r->AddSocket(server.h);
    // The select waits for the client's "hello" to arrive at the server's socket.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 10000), 1) << err.text;
    cFD_SET::Delete(r);
    unsigned char buf[16];
    tQV_InetAddress from{};
    unsigned received = 0;
    // The receive must return "hello" from the new client, not fail with an error left by the
    // earlier send to the vanished port.
    ASSERT_TRUE(osSoctRecvFrom(&err, server.h, buf, sizeof buf, from, &received)) << err.text;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), received), "hello");
    EXPECT_EQ(from.port, clientPort);
}

// A thread blocked receiving or accepting on a socket that another thread closes returns
// promptly with a failure, while the peer is still there: never as though the peer had ended.
TEST(Socket, CloseEndsCallsBlockedOnTheSocket) {
#if defined(__SANITIZE_THREAD__)
    // The test is skipped under the thread sanitizer, for the reason given in the message.
    GTEST_SKIP() << "the thread sanitizer reports every close of a descriptor that another thread "
                    "is using, which is what this test does";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the thread sanitizer reports every close of a descriptor that another thread "
                    "is using, which is what this test does";
#endif
#endif
    // The three blocking calls tried: a stream receive, a datagram receive and an accept.
    enum eCall { eRecv, eRecvFrom, eAccept };
    for (eCall call : {eRecv, eRecvFrom, eAccept}) {
        SCOPED_TRACE(call == eRecv ? "recv" : call == eRecvFrom ? "recvfrom" : "accept");
        cQV_Error err;
        unsigned h = 0;
        unsigned short port = 0;
        // Both holders start empty and are filled only in the receive case.
        RawHolder listener, peer;
        if (call == eRecv) {
            listener.s = RawListener(eSoctFamilyIPv4, port);
            ASSERT_NE(listener.s, kNoRaw);
            ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, h));
            ASSERT_TRUE(osSoctConnect(&err, h, Loopback(eSoctFamilyIPv4, port), nullptr))
                << err.text;
            peer.s = RawAccept(listener.s); // stays open: only the close can end the receive
            ASSERT_NE(peer.s, kNoRaw);
        } else {
            // A datagram socket for recvfrom and a listening stream socket for accept; nothing is
            // sent or connected to them, so only the close can end the call.
            ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4,
                                     call == eRecvFrom ? eSoctTypeDatagram : eSoctTypeStream, h));
            ASSERT_TRUE(osSoctBind(&err, h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
            if (call == eAccept) {
                ASSERT_TRUE(osSoctListen(&err, h, 1)) << err.text;
            }
        }
        // Set by the worker just before it calls into the library; the main thread waits for it,
        // then sleeps 200 ms so the call has most likely begun blocking.
        std::atomic<bool> started{false};
        struct {
            // The results start at values a failed call would not write, so the checks below can
            // tell what the call changed.
            int result = 7;
            bool wouldBlock = true;
            unsigned received = 99, accepted = 99;
            cQV_Error err;
        } out;
        // The worker captures its own copy of h, because the close in the main thread zeroes h
        // while the worker is still using the number.
        std::thread blocked([&, mine = h]() mutable {
            unsigned char buf[16];
            tQV_InetAddress from{};
            started = true;
            if (call == eRecv) {
                out.result = osSoctRecv(&out.err, mine, buf, sizeof buf, &out.wouldBlock);
            } else if (call == eRecvFrom) {
                out.result = osSoctRecvFrom(&out.err, mine, buf, sizeof buf, from, &out.received);
            } else {
                out.result = osSoctAccept(&out.err, mine, out.accepted, nullptr, nullptr);
            }
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // into the blocking call
        const unsigned short own = LocalPort(ToRaw(h));
        const unsigned handle = h;
        const auto start = std::chrono::steady_clock::now();
        // Close from the main thread while the worker is blocked on this socket.
        const bool closed = osSoctClose(&err, h);
        // Another socket takes the closed number at once, as one opened by another thread may:
        // the woken call still knows that its own socket was closed.
        unsigned short successorPort = 0;
        // Binding a new socket right away may reuse the number just freed, so the woken call
        // cannot rely on the number alone.
        RawHolder successor(RawBound(eSoctFamilyIPv4, SOCK_STREAM, successorPort));
        // std::thread::join has no time limit, so a second thread joins the worker and signals a
        // future the main thread can wait on for 5 s.
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread joiner([&] {
            blocked.join();
            done.set_value();
        });
        const bool returned = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        const long long ms = ElapsedMs(start);
        // If the close did not wake the worker, each step below targets one kind of call: closing
        // the peer ends the receive, a connect to the old port ends the accept, and a datagram
        // ends the recvfrom.
        if (!returned) {
            // Unblock by other means so that the test can end: the peer goes away, or a
            // connection or a datagram arrives.
            RawCloseSocket(peer.s);
            peer.s = kNoRaw;
            RawHolder wake(RawConnect(eSoctFamilyIPv4, own));
            unsigned short p = 0;
            RawHolder datagram(RawBound(eSoctFamilyIPv4, SOCK_DGRAM, p));
            sockaddr_storage to;
            const socklen_t toLen = ToSockaddr(Loopback(eSoctFamilyIPv4, own), to);
            sendto(datagram.s, "x", 1, 0, reinterpret_cast<sockaddr *>(&to), toLen);
        }
        // The joiner is joined before any ASSERT can return, since destroying a thread that can
        // still be joined would end the program.
        joiner.join();
        ASSERT_TRUE(closed) << err.text;
        EXPECT_TRUE(returned) << "the blocked call did not end when the socket was closed";
        EXPECT_LT(ms, 2000);
        // Each call fails with its own message; the number is the system's.
        EXPECT_EQ(out.result, call == eRecv ? -1 : 0);
        EXPECT_EQ(out.err.code, kErrSocket);
        const std::string mine = std::to_string(handle);
        const std::string prefix =
            call == eRecv ? "Recv failed on socket " + mine + ". Bytes requested to read=16. "
            : call == eRecvFrom
                ? "Recvfrom failed on socket " + mine + ". Bytes requested to read=16. "
                : "Failed to accept new connection. Socket:" + mine + ", ";
        EXPECT_TRUE(MessageIs(out.err, prefix + "WSAGetLastError()=")) << out.err.text;
        // A receive that fails because the socket was closed must not report would-block.
        EXPECT_FALSE(out.wouldBlock && call == eRecv);
        // A failed RecvFrom leaves received at its preset 99.
        EXPECT_EQ(out.received, 99u) << "nothing was received";
        // A failed accept zeroes the output handle.
        EXPECT_TRUE(call != eAccept || out.accepted == 0u);
    }
}

// A peer that goes away while we send: an ordinary failure with its message, never a signal
// that ends the process.
TEST(Socket, SendToVanishedPeerFailsWithoutSignal) {
#if !defined(_WIN32)
    // The default action, whatever the test was started with: a SIGPIPE would end the program.
    struct sigaction dfl {};
    // The previous SIGPIPE action is kept so that Restore's destructor puts it back on every exit
    // from the test, including an ASSERT that returns early.
    struct sigaction old {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
    struct Restore {
        struct sigaction sa;
        ~Restore() { sigaction(SIGPIPE, &sa, nullptr); }
    } restore{old};
#endif
    unsigned short port = 0;
    RawHolder listener(RawListener(eSoctFamilyIPv4, port));
    ASSERT_NE(listener.s, kNoRaw);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s.h));
    ASSERT_TRUE(osSoctConnect(&err, s.h, Loopback(eSoctFamilyIPv4, port), nullptr)) << err.text;
    RawHolder server(RawAccept(listener.s));
    ASSERT_NE(server.s, kNoRaw);
    // Closing with unread data makes the peer answer with a reset.
    const unsigned char byte = 1;
    // One byte is sent first so the server closes with unread data.
    ASSERT_EQ(osSoctSend(&err, s.h, &byte, 1, nullptr), 1);
    // 50 ms gives the byte time to reach the server before it closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawCloseSocket(server.s);
    server.s = kNoRaw;
    // 64 KiB blocks, so the message below says "Bytes requested to send=65536".
    std::vector<unsigned char> block(65536, 7);
    int result = 0;
    // Up to 200 sends, 5 ms apart, until one fails; the first ones may still succeed into the send
    // buffer before the reset arrives.
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = osSoctSend(&err, s.h, block.data(), static_cast<int>(block.size()), nullptr);
        if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reaching this line with SIGPIPE at its default action shows the failed send raised no signal
    // that ended the process.
    ASSERT_EQ(result, -1);
    EXPECT_EQ(err.code, kErrSocket);
    EXPECT_TRUE(MessageIs(err, "Send failed on socket " + std::to_string(s.h) +
                                   ". Bytes requested to send=65536. WSAGetLastError()="))
        << err.text;
    // The first failure may be the reset; the next ones are sends on a broken connection, which
    // is where a signal would come.
    for (int i = 0; i < 3; ++i) {
        cQV_Error again;
        // Sends of 10 bytes on the broken connection each fail with -1 and a message that gives
        // the 10.
        EXPECT_EQ(osSoctSend(&again, s.h, block.data(), 10, nullptr), -1);
        EXPECT_TRUE(MessageIs(again, "Send failed on socket " + std::to_string(s.h) +
                                         ". Bytes requested to send=10. WSAGetLastError()="))
            << again.text;
    }
}

TEST(Socket, OptionsReachTheSocket) {
    cQV_Error err;
    LibSocket s6;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv6, eSoctTypeStream, s6.h));
    // ToRaw gives the system socket behind the library handle, so the option can be read and set
    // directly.
    const RawSocket raw = ToRaw(s6.h);
    // Each entry pairs an option's level and name with the library setter that changes it.
    struct Option {
        int level, name;
        std::function<bool(bool)> set;
    };
    const Option options[] = {
        {IPPROTO_TCP, TCP_NODELAY,
         [&](bool on) { return osSoctSetOpt_TCP_NODELAY(&err, s6.h, on); }},
        {IPPROTO_IPV6, IPV6_V6ONLY,
         [&](bool on) { return osSoctSetOpt_IPV6_V6ONLY(&err, s6.h, on); }},
    };
    // Each setting reads back as the same setting made with the system's own call does (Wine
    // reads some switched-off options back as on).
    auto read = [&](const Option &o) {
        // The value is preset to -1 and any nonzero result counts as on.
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(getsockopt(raw, o.level, o.name, reinterpret_cast<char *>(&v), &len), 0);
        return v != 0;
    };
    // The settings run on, off, on, so both changes, on to off and off to on, are made through the
    // library.
    for (const Option &o : options) {
        for (bool on : {true, false, true}) {
            ASSERT_TRUE(o.set(on)) << err.text;
            // The library's setting is read first, then the same value is set with the system call
            // and read again; both reads must agree.
            const bool viaLibrary = read(o);
            const int value = on ? 1 : 0;
            ASSERT_EQ(setsockopt(raw, o.level, o.name, reinterpret_cast<const char *>(&value),
                                 sizeof value),
                      0);
            EXPECT_EQ(viaLibrary, read(o)) << o.name << " " << on;
            // Only a setting of on must read back as on; a setting of off is only required to read
            // the same both ways.
            if (on) {
                EXPECT_TRUE(viaLibrary) << o.name;
            }
        }
    }
    // The linger time within 0..65535 seconds, whatever the caller asked for.
    const struct { int asked, set; } lingers[] = {{7, 7}, {65535, 65535}, {70000, 65535}, {-1, 0}};
    // Asked and expected linger times: 7 stays 7, 65535 stays 65535, 70000 is clamped to 65535,
    // and -1 becomes 0.
    for (const auto &c : lingers) {
        ASSERT_TRUE(osSoctSetOpt_SO_LINGER(&err, s6.h, true, c.asked)) << err.text;
        linger l{};
        socklen_t len = sizeof l;
        ASSERT_EQ(getsockopt(raw, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&l), &len), 0);
        // l_onoff must be nonzero, since each call passes true.
        EXPECT_NE(l.l_onoff, 0) << c.asked;
        EXPECT_EQ(l.l_linger, c.set) << c.asked;
    }
}

// SO_REUSEADDR as POSIX means it: a quick restart of a server and a datagram port that every
// owner agreed to share, never a port taken over from a socket using it.
TEST(SocketReuseAddr, NoSocketTakesOverAPortInUse) {
    cQV_Error err;
    LibSocket listener;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, listener.h));
    ASSERT_TRUE(osSoctBind(&err, listener.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
    ASSERT_TRUE(osSoctListen(&err, listener.h, 4));
    const unsigned short port = LocalPort(ToRaw(listener.h));

    // Another program's socket that asks to reuse the address with the system's own call.
    RawStart();
    // A raw stream socket made with the system call, outside the library.
    RawHolder thief(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_NE(thief.s, kNoRaw);
    const int one = 1;
    ASSERT_EQ(setsockopt(thief.s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one),
                         sizeof one),
              0);
    sockaddr_storage ss;
    const socklen_t len = ToSockaddr(Loopback(eSoctFamilyIPv4, port), ss);
    // Even with SO_REUSEADDR set, the raw socket must not bind the port the library's listener
    // holds.
    EXPECT_NE(bind(thief.s, reinterpret_cast<sockaddr *>(&ss), len), 0)
        << "another socket took over the listener's port";

    // The library's own socket with the option: refused, and told that the port is in use.
    LibSocket second;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, second.h));
    ASSERT_TRUE(osSoctSetOpt_SO_REUSEADDR(&err, second.h, true)) << err.text;
    bool inUse = false;
    // The library's bind fails and writes true to inUse, as it does without the option in
    // PortInUse.
    EXPECT_FALSE(osSoctBind(&err, second.h, Loopback(eSoctFamilyIPv4, port), &inUse));
    EXPECT_TRUE(inUse) << err.text;
}

TEST(SocketReuseAddr, ServerRestartsOnItsPort) {
    cQV_Error err;
    unsigned short port = 0;
    {
        LibSocket listener, conn;
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, listener.h));
        ASSERT_TRUE(osSoctSetOpt_SO_REUSEADDR(&err, listener.h, true)) << err.text;
        ASSERT_TRUE(osSoctBind(&err, listener.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
        ASSERT_TRUE(osSoctListen(&err, listener.h, 4));
        port = LocalPort(ToRaw(listener.h));
        RawHolder client(RawConnect(eSoctFamilyIPv4, port));
        ASSERT_NE(client.s, kNoRaw);
        // Accept with a null peer pointer and a null wouldBlock pointer.
        ASSERT_TRUE(osSoctAccept(&err, listener.h, conn.h, nullptr, nullptr)) << err.text;
        // The server closes first: its side of the connection waits out its time on the port.
        ASSERT_TRUE(osSoctClose(&err, conn.h));
        ASSERT_TRUE(osSoctClose(&err, listener.h));
        // The client sees the end of the stream, showing the server's closes took effect before
        // the restart below.
        EXPECT_EQ(RawRecvN(client.s, 1), "");
    }
    LibSocket again;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, again.h));
    ASSERT_TRUE(osSoctSetOpt_SO_REUSEADDR(&err, again.h, true)) << err.text;
    bool inUse = true;
    // With SO_REUSEADDR set, the new listener binds the same port despite the closed connection
    // left from the server's close, and inUse is written false.
    EXPECT_TRUE(osSoctBind(&err, again.h, Loopback(eSoctFamilyIPv4, port), &inUse)) << err.text;
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(osSoctListen(&err, again.h, 4)) << err.text;
}

// Datagram sockets share a port when each of them asked to; one that did not keeps it.
TEST(SocketReuseAddr, DatagramPortSharedOnlyByConsent) {
    // Each case gives whether the first and second sockets set SO_REUSEADDR, and whether the
    // second bind is expected to succeed; only the case where both set it succeeds.
    const struct {
        bool firstShares, secondShares, shared;
    } cases[] = {{true, true, true}, {false, true, false}, {false, false, false}};
    for (const auto &c : cases) {
        // std::to_string of a bool gives "1" or "0", so the traces read "11", "01" and "00".
        SCOPED_TRACE(std::to_string(c.firstShares) + std::to_string(c.secondShares));
        cQV_Error err;
        LibSocket a, b;
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, a.h));
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, b.h));
        ASSERT_TRUE(osSoctSetOpt_SO_REUSEADDR(&err, a.h, c.firstShares)) << err.text;
        ASSERT_TRUE(osSoctSetOpt_SO_REUSEADDR(&err, b.h, c.secondShares)) << err.text;
        ASSERT_TRUE(osSoctBind(&err, a.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
        const unsigned short port = LocalPort(ToRaw(a.h));
        // inUse is preset to the opposite of the expected result so the check shows bind wrote it.
        bool inUse = !c.shared;
        // The second bind succeeds exactly when the case expects the port to be shared.
        EXPECT_EQ(osSoctBind(&err, b.h, Loopback(eSoctFamilyIPv4, port), &inUse), c.shared)
            << err.text;
        EXPECT_EQ(inUse, !c.shared);
    }
}

TEST(SocketSet, CapacityDuplicatesAndRemoval) {
    cQV_Error err;
    cFD_SET *set = cFD_SET::Create(&err);
    ASSERT_NE(set, nullptr);
    // Handles 1 to 2048, each added twice; the checks below show the set then holds all of them
    // and has no room left.
    for (unsigned h = 1; h <= 2048; ++h) {
        set->AddSocket(h);
        set->AddSocket(h); // a second add takes no room
    }
    // Adding a 2049th distinct handle is ignored without an error, since AddSocket returns
    // nothing.
    set->AddSocket(5000);
    EXPECT_FALSE(set->IsSocketSet(5000)) << "a full set ignores more";
    EXPECT_TRUE(set->IsSocketSet(1));
    EXPECT_TRUE(set->IsSocketSet(2048));
    set->DelSocket(1);
    // Removing a handle that is already gone changes nothing.
    set->DelSocket(1);
    EXPECT_FALSE(set->IsSocketSet(1));
    EXPECT_TRUE(set->IsSocketSet(2));
    // One removal frees one place, so 5000 now fits.
    set->AddSocket(5000);
    EXPECT_TRUE(set->IsSocketSet(5000)) << "removal frees one place";
    // DelAllSockets empties the set, which stays usable for new adds.
    set->DelAllSockets();
    EXPECT_FALSE(set->IsSocketSet(2));
    set->AddSocket(9);
    EXPECT_TRUE(set->IsSocketSet(9));
    cFD_SET::Delete(set);
    EXPECT_EQ(set, nullptr);
    // Delete accepts a null pointer.
    cFD_SET::Delete(set); // null: nothing
}

// Handles that differ by many thousands share the set's internal lookup; each stays itself.
TEST(SocketSet, FarApartHandlesStayDistinct) {
    // Create accepts a null error pointer.
    cFD_SET *set = cFD_SET::Create(nullptr);
    ASSERT_NE(set, nullptr);
    // a, b and c are 4093 apart; b is added twice and c never.
    const unsigned a = 7, b = 7 + 4093, c = 7 + 2 * 4093;
    set->AddSocket(a);
    set->AddSocket(b);
    set->AddSocket(b);
    EXPECT_TRUE(set->IsSocketSet(a));
    EXPECT_TRUE(set->IsSocketSet(b));
    EXPECT_FALSE(set->IsSocketSet(c));
    set->DelSocket(c); // absent: nothing changes
    set->DelSocket(a);
    EXPECT_FALSE(set->IsSocketSet(a));
    EXPECT_TRUE(set->IsSocketSet(b));
    set->DelSocket(b);
    EXPECT_FALSE(set->IsSocketSet(b));
    // Fills the set with 2048 handles, each 4093 apart from the next starting at 5; the last is 5
    // + 2047 × 4093.
    for (unsigned i = 0; i < 2048; ++i)
        set->AddSocket(5 + i * 4093u); // every one in the same place of the lookup
    EXPECT_TRUE(set->IsSocketSet(5 + 2047 * 4093u));
    // The set already holds 2048 handles, so 6 is not added.
    set->AddSocket(6);
    EXPECT_FALSE(set->IsSocketSet(6)) << "full";
    cFD_SET::Delete(set);
}

// Two sockets, one with data: only the ready one stays in the set.
TEST(SocketSelect, KeepsOnlyReadySockets) {
    cQV_Error err;
    LibSocket a, b;
    unsigned short pa = 0, pb = 0;
    // Two datagram sockets bound to loopback, each on a port the system picks, so pa and pb
    // differ.
    for (LibSocket *s : {&a, &b}) {
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s->h));
        ASSERT_TRUE(osSoctBind(&err, s->h, Loopback(eSoctFamilyIPv4), nullptr));
    }
    pa = LocalPort(ToRaw(a.h));
    pb = LocalPort(ToRaw(b.h));
    ASSERT_NE(pa, pb);
    const unsigned char one[] = {1};
    // A datagram from a to b, so b becomes readable and a does not.
    ASSERT_EQ(osSoctSendTo(&err, a.h, one, 1, Loopback(eSoctFamilyIPv4, pb)), 1);
    cFD_SET *r = cFD_SET::Create(&err);
    cFD_SET *w = cFD_SET::Create(&err);
    r->AddSocket(a.h);
    r->AddSocket(b.h);
    w->AddSocket(a.h);
    // Two ready entries: b in the read set and a in the write set; a is removed from the read set
    // because nothing came to it.
    EXPECT_EQ(osSoctSelect(&err, 0, r, w, nullptr, 10000), 2) << err.text;
    EXPECT_FALSE(r->IsSocketSet(a.h));
    EXPECT_TRUE(r->IsSocketSet(b.h));
    EXPECT_TRUE(w->IsSocketSet(a.h)) << "a datagram socket can always send";
    cFD_SET::Delete(r);
    cFD_SET::Delete(w);
}

// More sockets in one set than a default-sized platform set could hold, the ready one last.
TEST(SocketSelect, ManySocketsOneReady) {
#if !defined(_WIN32)
    // The soft descriptor limit is raised to 1400 where the hard limit allows, leaving room for
    // the 1200 sockets and the process's other descriptors; otherwise the test is skipped.
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 1400) {
        lim.rlim_cur = lim.rlim_max < 1400 ? lim.rlim_max : 1400;
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1400) GTEST_SKIP() << "descriptor limit " << lim.rlim_cur;
#endif
    // 1200 sockets in one read set, added in creation order, so the ready one was added last.
    constexpr int kCount = 1200;
    cQV_Error err;
    std::vector<LibSocket> sockets(kCount);
    cFD_SET *r = cFD_SET::Create(&err);
    ASSERT_NE(r, nullptr);
    for (LibSocket &s : sockets) {
        ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h)) << err.text;
        r->AddSocket(s.h);
    }
    // Only the last socket is bound; the others are never sent to and stay not ready.
    ASSERT_TRUE(osSoctBind(&err, sockets.back().h, Loopback(eSoctFamilyIPv4), nullptr));
    const unsigned char one[] = {1};
    // The first socket is unbound, so the system gives it a port when it sends.
    ASSERT_EQ(osSoctSendTo(&err, sockets.front().h, one, 1,
                           Loopback(eSoctFamilyIPv4, LocalPort(ToRaw(sockets.back().h)))),
              1)
        << err.text;
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 10000), 1) << err.text;
    EXPECT_TRUE(r->IsSocketSet(sockets.back().h));
    EXPECT_FALSE(r->IsSocketSet(sockets.front().h));
    cFD_SET::Delete(r);
}

TEST(SocketSelect, TimeOuts) {
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h));
    ASSERT_TRUE(osSoctBind(&err, s.h, Loopback(eSoctFamilyIPv4), nullptr));
    cFD_SET *r = cFD_SET::Create(&err);
    r->AddSocket(s.h);
    auto start = std::chrono::steady_clock::now();
    // A timeout of 0 checks once and returns at once; the socket is removed from the set because
    // it is not ready.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 0), 0);
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_FALSE(r->IsSocketSet(s.h)) << "nothing ready, nothing kept";

    // The socket is added again because the select above removed it.
    r->AddSocket(s.h);
    start = std::chrono::steady_clock::now();
    // 300 ms with nothing arriving: the wait must last at least 290 ms, allowing 10 ms for the
    // clock's granularity.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 300), 0);
    const long long waited = ElapsedMs(start);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 5000);

    // Without a limit the wait ends when data comes.
    const unsigned short port = LocalPort(ToRaw(s.h));
    r->AddSocket(s.h);
    // After 100 ms the thread sends one byte from its own socket, made with null error pointers,
    // to the waiting socket's port.
    std::thread sender([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unsigned t = 0;
        osSoctCreate(nullptr, eSoctFamilyIPv4, eSoctTypeDatagram, t);
        const unsigned char one[] = {1};
        osSoctSendTo(nullptr, t, one, 1, Loopback(eSoctFamilyIPv4, port));
        osSoctClose(nullptr, t);
    });
    // The all-ones timeout is the "without a limit" case; the wait ends after about 100 ms, when
    // the datagram arrives.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 0xFFFFFFFFu), 1) << err.text;
    sender.join();
    EXPECT_TRUE(r->IsSocketSet(s.h));
    cFD_SET::Delete(r);
}

// Nothing to wait for, whether the sets are absent or empty: the time-out passes and nothing
// is ready.
TEST(SocketSelect, NoSocketsWaitsOutTheTimeOut) {
    cQV_Error err;
    // Three empty sets, shared by the cases below.
    cFD_SET *sets[3] = {cFD_SET::Create(&err), cFD_SET::Create(&err), cFD_SET::Create(&err)};
    // "absent" passes null for every set, "empty" passes three sets with no sockets, and "one
    // empty" passes only the empty write set.
    const struct {
        const char *name;
        cFD_SET *read, *write, *except;
    } cases[] = {{"absent", nullptr, nullptr, nullptr},
                 {"empty", sets[0], sets[1], sets[2]},
                 {"one empty", nullptr, sets[1], nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        // Both the 300 ms wait and the zero wait return 0 ready, and neither records an error.
        EXPECT_EQ(osSoctSelect(&err, 0, c.read, c.write, c.except, 300), 0) << err.text;
        const long long waited = ElapsedMs(start);
        EXPECT_GE(waited, 290);
        EXPECT_LT(waited, 5000);
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(osSoctSelect(&err, 0, c.read, c.write, c.except, 0), 0) << err.text;
        EXPECT_LT(ElapsedMs(start), 1000);
        EXPECT_TRUE(err.IsNotError()) << err.text;
    }
    // The loop takes each pointer by reference, so Delete sets each element of the array to null.
    for (cFD_SET *&set : sets)
        cFD_SET::Delete(set);
}

TEST(SocketSelect, ClosedSocketInSetFails) {
    cQV_Error err;
    unsigned s = 0;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s));
    const unsigned stale = s;
    ASSERT_TRUE(osSoctClose(&err, s));
    cFD_SET *r = cFD_SET::Create(&err);
    // The closed number is put into the set; select returns -1 with the "Socket select failed"
    // message.
    r->AddSocket(stale);
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 100), -1);
    EXPECT_EQ(err.code, kErrSocket);
    EXPECT_TRUE(MessageIs(err, "Socket select failed. WSAGetLastError()=")) << err.text;
    cFD_SET::Delete(r);
}

TEST(SocketSelect, NullSetsAreAbsent) {
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h));
    cFD_SET *w = cFD_SET::Create(&err);
    w->AddSocket(s.h);
    // An unbound datagram socket is writable at once; the null read and except sets are treated as
    // absent, giving a count of 1.
    EXPECT_EQ(osSoctSelect(&err, 0, nullptr, w, nullptr, 1000), 1) << err.text;
    cFD_SET::Delete(w);
}

#if !defined(_WIN32)

// Descriptors of 1024 and above work in a set (a select built on fd_set could not hold them).
TEST(SocketSelectPosix, HighDescriptorNumbers) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // The old limit is kept so it can be restored at the end.
    const rlimit old = lim;
    if (lim.rlim_cur < 1600) {
        lim.rlim_cur = lim.rlim_max < 1600 ? lim.rlim_max : 1600;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1600) GTEST_SKIP() << "descriptor limit " << lim.rlim_cur;
    cQV_Error err;
    LibSocket low;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, low.h));
    LibSocket high;
    // F_DUPFD_CLOEXEC duplicates the socket onto the lowest free descriptor of 1500 or more; high
    // and low then refer to the same socket.
    high.h = static_cast<unsigned>(fcntl(static_cast<int>(low.h), F_DUPFD_CLOEXEC, 1500));
    ASSERT_GE(high.h, 1500u);
    ASSERT_TRUE(osSoctBind(&err, high.h, Loopback(eSoctFamilyIPv4), nullptr)) << err.text;
    const unsigned short port = LocalPort(ToRaw(high.h));
    const unsigned char one[] = {1};
    LibSocket sender;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, sender.h));
    ASSERT_EQ(osSoctSendTo(&err, sender.h, one, 1, Loopback(eSoctFamilyIPv4, port)), 1);
    cFD_SET *r = cFD_SET::Create(&err);
    // The low-numbered sender and the high descriptor share one read set; only high has data
    // waiting.
    r->AddSocket(sender.h);
    r->AddSocket(high.h);
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 10000), 1) << err.text;
    EXPECT_TRUE(r->IsSocketSet(high.h));
    EXPECT_FALSE(r->IsSocketSet(sender.h));
    cFD_SET::Delete(r);
    // Closing high through the library zeroes high.h; the soft limit is then restored.
    osSoctClose(nullptr, high.h);
    setrlimit(RLIMIT_NOFILE, &old);
}

// The handler does nothing; installing it keeps SIGALRM from ending the process, so the alarm only
// interrupts the wait.
void OnAlarm(int) {}

// A signal during the wait does not end it early.
TEST(SocketSelectPosix, SignalDoesNotShortenTheWait) {
    struct sigaction sa {};
    struct sigaction oldSa {};
    sa.sa_handler = OnAlarm; // no SA_RESTART: poll sees EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &sa, &oldSa), 0);
    cQV_Error err;
    LibSocket s;
    ASSERT_TRUE(osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeDatagram, s.h));
    ASSERT_TRUE(osSoctBind(&err, s.h, Loopback(eSoctFamilyIPv4), nullptr));
    cFD_SET *r = cFD_SET::Create(&err);
    r->AddSocket(s.h);
    itimerval timer{};
    // A one-shot timer of 100 ms: it_interval stays zero, so it fires once.
    timer.it_value.tv_usec = 100000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    // The 500 ms wait must return 0 ready, not end when the alarm arrives at 100 ms.
    EXPECT_EQ(osSoctSelect(&err, 0, r, nullptr, nullptr, 500), 0) << err.text;
    EXPECT_GE(ElapsedMs(start), 490);
    cFD_SET::Delete(r);
    sigaction(SIGALRM, &oldSa, nullptr);
}

// Reads the descriptor flags; false when fcntl fails, for example on a closed descriptor, or when
// FD_CLOEXEC is clear.
bool CloseOnExec(unsigned h) {
    const int flags = fcntl(static_cast<int>(h), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// Created and accepted sockets are close-on-exec and never take descriptor 0, even when
// standard input is closed.
TEST(SocketPosix, CloseOnExecAndNeverZero) {
    // Standard input is copied to a descriptor of 3 or more, then 0 is closed; as POSIX gives out
    // the lowest free number, a new descriptor would get 0 unless the library avoids it.
    const int savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
    close(0);
    cQV_Error err;
    LibSocket listener, conn;
    const bool created = osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, listener.h);
    // If 0 is still closed after the create, the new socket did not take it.
    const bool zeroFree = fcntl(0, F_GETFD) < 0; // nothing took descriptor 0
    // Bind runs only if the create succeeded, and listen only if bind did.
    bool bound = created && osSoctBind(&err, listener.h, Loopback(eSoctFamilyIPv4), nullptr) &&
                 osSoctListen(&err, listener.h, 1);
    RawHolder client;
    bool accepted = false;
    if (bound) {
        // Whatever may now hold 0 is closed, so 0 is free again before the connect and the accept.
        close(0); // whatever the check left there
        client.s = RawConnect(eSoctFamilyIPv4, LocalPort(ToRaw(listener.h)));
        // The raw client may itself have taken 0; free it for the accept if so.
        if (client.s == 0) {
            // The raw client took 0: it is moved to a descriptor of 3 or more and 0 is closed, so
            // the accept again finds 0 free.
            client.s = fcntl(0, F_DUPFD_CLOEXEC, 3);
            close(0);
        }
        accepted = osSoctAccept(&err, listener.h, conn.h, nullptr, nullptr);
    }
    // Standard input is restored before any ASSERT can return, so later tests still have it.
    if (savedStdin >= 0) {
        dup2(savedStdin, 0);
        close(savedStdin);
    }
    // The results were saved so that these checks run only after descriptor 0 is back.
    ASSERT_TRUE(created) << err.text;
    EXPECT_NE(listener.h, 0u);
    EXPECT_TRUE(zeroFree);
    ASSERT_TRUE(bound) << err.text;
    ASSERT_TRUE(accepted) << err.text;
    EXPECT_NE(conn.h, 0u);
    EXPECT_TRUE(CloseOnExec(listener.h));
    EXPECT_TRUE(CloseOnExec(conn.h));
}

#if defined(__SANITIZE_ADDRESS__)
// QV_TEST_SANITIZED is defined when the address or undefined-behaviour sanitizer is in use, and
// makes the test below skip.
#define QV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QV_TEST_SANITIZED 1
#endif
#endif

TEST(SocketPosix, CreateFailureLeavesZero) {
#if defined(QV_TEST_SANITIZED)
    // The sanitizer runtime checks memory through a pipe of its own, which the descriptor limit
    // this test needs would deny it: it then reports every virtual call as a fault.
    GTEST_SKIP() << "needs a descriptor limit of 0, which the sanitizer runtime cannot work under";
#endif
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlimit old = lim;
    // A soft limit of 0 lets no new descriptor be opened, so the socket creation fails with
    // EMFILE.
    lim.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    cQV_Error err;
    // Preset to 12345 so the check shows a failed create writes 0.
    unsigned s = 12345;
    const bool ok = osSoctCreate(&err, eSoctFamilyIPv4, eSoctTypeStream, s);
    // The limit is restored straight after the call, before any check can return.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(err.code, kErrSocket);
    // A stream socket's failure text says "TCP socket" and ends with the system's EMFILE number.
    EXPECT_EQ(std::string(err.text),
              "Failed to create TCP socket. WSAGetLastError()=" + std::to_string(EMFILE));
}

#endif

} // namespace
