// Sockets over the loopback interface and IPC address texts.
#include "CHmiIpcString.h"
#include "COSSocket.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Generous limit for waits that must succeed; only failures take this long.
const int kWaitMs = 10000;

TEST(COSSocket, TcpLoopbackExchange)
{
    ASSERT_TRUE(COSSocket::initSocket());
    THmiString<char> host;
    EXPECT_TRUE(COSSocket::getLocalHostName(host));
    EXPECT_FALSE(host.isEmpty());

    COSSocket server;
    ASSERT_TRUE(server.create("127.0.0.1", 0, COSSocket::eTypeStream, true));
    ASSERT_TRUE(server.listen());
    unsigned int port = server.getLocalPort();
    ASSERT_NE(port, 0u);
    EXPECT_EQ(server.select(true, 0), 0); // nobody connecting yet

    COSSocket client;
    ASSERT_TRUE(client.create(host.c_str(), 0, 1, false)); // name unused without bind
    EXPECT_TRUE(client.setDefaultOpt());
    ASSERT_TRUE(client.connect("127.0.0.1", port));

    ASSERT_EQ(server.select(true, kWaitMs), 1);
    COSSocket peer;
    ASSERT_TRUE(server.accept(peer));

    // A message larger than one segment arrives whole through one read.
    std::vector<unsigned char> big(200000);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<unsigned char>(i * 7);
    }
    std::thread writer([&] { EXPECT_EQ(client.write(big.data(), static_cast<unsigned int>(big.size())), 200000); });
    std::vector<unsigned char> got(big.size());
    EXPECT_EQ(peer.read(got.data(), static_cast<unsigned int>(got.size())), 200000);
    writer.join();
    EXPECT_EQ(got, big);

    EXPECT_EQ(peer.write("ok", 2), 2);
    char reply[2] = {};
    ASSERT_EQ(client.select(true, kWaitMs), 1);
    EXPECT_EQ(client.read(reply, 2), 2);
    EXPECT_EQ(std::string(reply, 2), "ok");
    EXPECT_EQ(client.read(reply, 0), 0);

    // The peer closes: a read at a message start sees 0, one in the middle -1.
    EXPECT_EQ(peer.write("x", 1), 1);
    peer.close();
    EXPECT_EQ(client.read(reply, 2), -1);
    EXPECT_EQ(client.read(reply, 1), 0);
    EXPECT_FALSE(peer.isOpen());
    EXPECT_EQ(peer.read(reply, 1), -1);
    EXPECT_EQ(peer.select(true, 0), -1);
}

TEST(COSSocket, ConnectFailures)
{
    // A port that was just free: nobody listens there.
    unsigned int port = 0;
    {
        COSSocket probe;
        ASSERT_TRUE(probe.create("127.0.0.1", 0, 1, true));
        port = probe.getLocalPort();
    }
    COSSocket s;
    ASSERT_TRUE(s.create("", 0, 1, false));
    EXPECT_FALSE(s.connect("127.0.0.1", port));
    ASSERT_TRUE(s.create("", 0, 1, false));
    EXPECT_FALSE(s.connect("no-such-host.invalid", 80));
    EXPECT_FALSE(s.connect("127.0.0.1", 70000));
    EXPECT_FALSE(s.create("", 0, 3, false)); // unknown type
    EXPECT_FALSE(s.create("", 70000, 2, true));
    EXPECT_FALSE(s.isOpen());
}

// A connect with a time-out: an answering listener connects, a port nobody
// listens on is refused at once, and a listener whose queue is full (it
// never accepts; the system drops further requests) is given up on with
// ETIMEDOUT instead of the system's own minutes-long wait.
TEST(COSSocket, ConnectWithinATimeOut)
{
    const int answering = hmi_tcp_listen(0, 4);
    ASSERT_GE(answering, 0);
    const int full = hmi_tcp_listen(0, 0);
    ASSERT_GE(full, 0);
    const int filler = hmi_tcp_connect("127.0.0.1", static_cast<unsigned short>(hmi_socket_local_port(full)));
    ASSERT_GE(filler, 0);
    int closedPort = 0;
    {
        const int probe = hmi_tcp_listen(0, 1);
        ASSERT_GE(probe, 0);
        closedPort = hmi_socket_local_port(probe);
        close(probe);
    }
    struct SCase {
        const char* what;
        int port;
        int timeoutMs;
        int error;  // 0: connects
    } cases[] = {
        {"answering", hmi_socket_local_port(answering), 2000, 0},
        {"answering, no limit", hmi_socket_local_port(answering), -1, 0},
        {"nobody listens", closedPort, kWaitMs, ECONNREFUSED},
        {"queue full", hmi_socket_local_port(full), 200, ETIMEDOUT},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        const int fd = hmi_tcp_connect_within("127.0.0.1", static_cast<unsigned short>(c.port), c.timeoutMs);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << errno;
            // It blocks again like any other socket: a bounded send moves its bytes.
            EXPECT_EQ(hmi_socket_set_send_timeout(fd, 1000), 0);
            EXPECT_EQ(hmi_socket_send(fd, "x", 1), 1);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
    }
    close(filler);
    close(full);
    close(answering);
}

// COSSocket's own bounded connect, the same three peers; and reads bounded by
// one deadline for several calls (a packet's header and data): a peer that
// sends part of what is read and then nothing holds the reader only until
// the deadline.
TEST(COSSocket, BoundedConnectAndReadDeadline)
{
    COSSocket answering;
    ASSERT_TRUE(answering.create("127.0.0.1", 0, COSSocket::eTypeStream, true));
    ASSERT_TRUE(answering.listen(4));
    const int full = hmi_tcp_listen(0, 0);
    ASSERT_GE(full, 0);
    const int filler = hmi_tcp_connect("127.0.0.1", static_cast<unsigned short>(hmi_socket_local_port(full)));
    ASSERT_GE(filler, 0);
    {
        COSSocket s;
        ASSERT_TRUE(s.create("", 0, COSSocket::eTypeStream, false));
        errno = 0;
        EXPECT_FALSE(s.connect("127.0.0.1", static_cast<unsigned int>(hmi_socket_local_port(full)), 200));
        EXPECT_EQ(errno, ETIMEDOUT);
    }
    COSSocket client;
    ASSERT_TRUE(client.create("", 0, COSSocket::eTypeStream, false));
    ASSERT_TRUE(client.connect("127.0.0.1", answering.getLocalPort(), kWaitMs));
    ASSERT_EQ(answering.select(true, kWaitMs), 1);
    COSSocket peer;
    ASSERT_TRUE(answering.accept(peer));

    // Two bytes arrive, four are asked for, then silence: -1 with ETIMEDOUT.
    char buf[8] = {};
    EXPECT_EQ(peer.write("ab", 2), 2);
    client.setReadDeadline(CHmiDeadline(300));
    errno = 0;
    EXPECT_EQ(client.read(buf, 4), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // Bytes that are there are still taken after the deadline.
    EXPECT_EQ(peer.write("cd", 2), 2);
    ASSERT_EQ(client.select(true, kWaitMs), 1);
    EXPECT_EQ(client.read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "cd");
    // Without a deadline reads wait again as long as it takes.
    client.clearReadDeadline();
    std::thread late([&] {
        hmi_sleep_ms(400);
        peer.write("efgh", 4);
    });
    client.setReadDeadline(CHmiDeadline(kWaitMs));
    EXPECT_EQ(client.read(buf, 4), 4);
    late.join();
    EXPECT_EQ(std::string(buf, 4), "efgh");
    close(filler);
    close(full);
}

TEST(COSSocket, UdpLoopbackExchange)
{
    COSSocket a;
    COSSocket b;
    ASSERT_TRUE(a.create("", 0, COSSocket::eTypeDatagram, true));
    ASSERT_TRUE(b.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true));
    unsigned int portA = a.getLocalPort();
    unsigned int portB = b.getLocalPort();
    ASSERT_NE(portA, 0u);
    EXPECT_EQ(a.select(true, 20), 0); // nothing sent yet: time out

    EXPECT_EQ(a.sendTo("ping", 4, "127.0.0.1", portB), 4);
    ASSERT_EQ(b.select(true, kWaitMs), 1);
    char buf[64];
    THmiString<char> from;
    unsigned int fromPort = 0;
    EXPECT_EQ(b.receiveFrom(buf, sizeof(buf), from, fromPort), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, portA);

    // Answer to the reported sender; datagram boundaries are kept.
    EXPECT_EQ(b.sendTo("pong", 4, from.c_str(), fromPort), 4);
    EXPECT_EQ(b.sendTo("", 0, from.c_str(), fromPort), 0);
    ASSERT_EQ(a.select(true, kWaitMs), 1);
    EXPECT_EQ(a.receiveFrom(buf, sizeof(buf), from, fromPort), 4);
    EXPECT_EQ(fromPort, portB);
    ASSERT_EQ(a.select(true, kWaitMs), 1);
    EXPECT_EQ(a.receiveFrom(buf, sizeof(buf), from, fromPort), 0);

    EXPECT_EQ(a.sendTo("x", 1, "", portB), -1);
    EXPECT_EQ(a.sendTo("x", 1, "127.0.0.1", 0), -1);

    // A connected datagram socket reads and writes single datagrams.
    ASSERT_TRUE(a.connect("127.0.0.1", portB));
    EXPECT_EQ(a.write("abc", 3), 3);
    ASSERT_EQ(b.select(true, kWaitMs), 1);
    EXPECT_EQ(b.read(buf, sizeof(buf)), 3);
}

TEST(CHmiIpcString, ParsesAndFormats)
{
    struct SCase {
        const char* text;
        int kind;
        const char* host;
        unsigned int port;
        const char* formatted; // null: same as text
    } cases[] = {
        {"tcp://localhost:5000", CHmiIpcString::eKindTcpIp, "localhost", 5000, nullptr},
        {"TCP://10.0.0.1:1", 2, "10.0.0.1", 1, "tcp://10.0.0.1:1"},
        {"tcp://[::1]:65535", 2, "::1", 65535, nullptr},
        {"local:///tmp/sock", CHmiIpcString::eKindLocal, "/tmp/sock", 0, nullptr},
        {"tcp://host:0", 0, "", 0, ""},
        {"tcp://host:65536", 0, "", 0, ""},
        {"tcp://host:12x", 0, "", 0, ""},
        {"tcp://host:", 0, "", 0, ""},
        {"tcp://:80", 0, "", 0, ""},
        {"tcp://host", 0, "", 0, ""},
        {"tcp://::1:80", 0, "", 0, ""},
        {"udp://host:80", 0, "", 0, ""},
        {"local://", 0, "", 0, ""},
        {"", 0, "", 0, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        CHmiIpcString a(c.text);
        EXPECT_EQ(a.getKind(), c.kind);
        EXPECT_EQ(a.getHost(), c.host);
        EXPECT_EQ(a.getPort(), c.port);
        EXPECT_EQ(a.format(), c.formatted != nullptr ? c.formatted : c.text);
        if (a.isValid()) {
            EXPECT_TRUE(CHmiIpcString(a.format().c_str()) == a);
        }
    }
    CHmiIpcString t("example.org", 80);
    EXPECT_TRUE(t.isTcpIp());
    EXPECT_EQ(t.format(), "tcp://example.org:80");
    EXPECT_FALSE(t.setTcpIp("", 80));
    EXPECT_FALSE(t.isValid());
    EXPECT_FALSE(CHmiIpcString().parse(nullptr));
}

} // namespace
