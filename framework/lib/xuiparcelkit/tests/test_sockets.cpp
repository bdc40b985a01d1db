// Sockets, server sockets and the supervisor over loopback, in one process and
// with a peer process (SocketPeer).
#include "Parcel.h"
#include "ServerSocket.h"
#include "Socket.h"
#include "SocketSupervisor.h"

#include "CTestChildProcess.h"
#include "HmiDiagCapture.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using kvz::ServerSocket;
using kvz::Socket;
using kvz::SocketSupervisor;

namespace {

const int kWaitMs = 10000; // only a fault runs into it

size_t openDescriptors()
{
    return hmitest::countOpenFds();
}

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Waits (bounded) until the socket has something to read.
bool waitReadable(Socket& socket)
{
    SocketSupervisor supervisor;
    return supervisor.add(SocketSupervisor::GROUP_READ, socket) && supervisor.supervise(kWaitMs);
}

template <typename T>
std::vector<T*> asList(const kvz::Vector<T*>& v)
{
    return std::vector<T*>(v.data(), v.data() + v.size());
}

// A listening socket on a free port and a client connected to it, with the
// server's end accepted (bounded).
struct Loopback {
    ServerSocket server{0};
    Socket client;
    std::unique_ptr<Socket> accepted;

    bool open()
    {
        if (!server.isBound() || !client.connect("127.0.0.1", server.getLocalPort())) {
            return false;
        }
        SocketSupervisor supervisor;
        supervisor.add(SocketSupervisor::GROUP_READ, server);
        if (!supervisor.supervise(kWaitMs)) {
            return false;
        }
        accepted.reset(server.accept());
        return accepted != nullptr;
    }
};

// Occupies every descriptor below 'above' so that the next one is at least
// that high; frees them again when it goes.
struct DescriptorFiller {
    std::vector<int> fds;
    explicit DescriptorFiller(int above)
    {
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            fds.push_back(fd);
            if (fd >= above - 1) {
                break;
            }
        }
    }
    ~DescriptorFiller()
    {
        for (int fd : fds) {
            close(fd);
        }
    }
};

} // namespace

TEST(ServerSocketTest, BindingRulesAndClose)
{
    ServerSocket first(0);
    ASSERT_TRUE(first.isBound());
    EXPECT_FALSE(first.isClosed());
    const uint16_t port = first.getLocalPort();
    ASSERT_NE(port, 0);
    const int fd = first.getDescriptor();

    // A second bind keeps the first binding.
    EXPECT_FALSE(first.bind(0));
    EXPECT_FALSE(first.bind(0, 3));
    EXPECT_EQ(first.getLocalPort(), port);
    EXPECT_EQ(first.getDescriptor(), fd);
    Socket client;
    EXPECT_TRUE(client.connect("127.0.0.1", port));

    // A port in use fails and keeps nothing open.
    const size_t before = openDescriptors();
    ServerSocket second;
    EXPECT_FALSE(second.bind(port));
    EXPECT_FALSE(second.isBound());
    EXPECT_EQ(second.getDescriptor(), -1);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(second.accept(), nullptr);

    first.close();
    EXPECT_TRUE(first.isClosed());
    EXPECT_TRUE(first.isBound());
    EXPECT_EQ(first.getDescriptor(), -1);
    EXPECT_EQ(first.accept(), nullptr);
    EXPECT_FALSE(first.bind(0));
}

TEST(SocketTest, FailedConnectsKeepNothingOpen)
{
    uint16_t deadPort;
    {
        ServerSocket gone(0);
        deadPort = gone.getLocalPort();
    }
    struct Case {
        const char* address;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", deadPort},  // nobody listens
        {"not an address", 80},   // inet_addr refuses it
        {nullptr, 80},
    };
    const size_t before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address != nullptr ? c.address : "(null)");
        Socket socket;
        EXPECT_FALSE(socket.connect(c.address, c.port));
        EXPECT_FALSE(socket.isConnected());
        EXPECT_EQ(socket.getDescriptor(), -1);
        EXPECT_FALSE(socket.send("x", 1));
        char byte;
        EXPECT_LT(socket.receive(&byte, 1), 0);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SocketTest, DestroyingClosesOnlyItsOwnDescriptor)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    {
        Socket never;
        EXPECT_EQ(never.getDescriptor(), -1);
    }
    EXPECT_TRUE(isOpen(0));
    EXPECT_TRUE(isOpen(pipeFds[0]));
    EXPECT_TRUE(isOpen(pipeFds[1]));
    close(pipeFds[0]);
    close(pipeFds[1]);

    // A socket closed by hand must not close the descriptor that took its
    // number since.
    ServerSocket server(0);
    std::unique_ptr<Socket> socket(new Socket);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.getLocalPort()));
    const int old = socket->getDescriptor();
    socket->close();
    socket->close();
    const int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, old);
    socket.reset();
    EXPECT_TRUE(isOpen(reused));
    close(reused);
}

TEST(SocketTest, ConnectAgainClosesTheFirstConnection)
{
    Loopback link;
    ASSERT_TRUE(link.open());
    const size_t before = openDescriptors();
    ASSERT_TRUE(link.client.connect("127.0.0.1", link.server.getLocalPort()));
    EXPECT_EQ(openDescriptors(), before);
    // The first connection's server end sees the end of the stream.
    SocketSupervisor supervisor;
    supervisor.add(SocketSupervisor::GROUP_READ, *link.accepted);
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    char byte;
    EXPECT_EQ(link.accepted->receive(&byte, 1), 0);
}

TEST(SocketTest, SendToAClosedPeerFailsWithoutSignal)
{
    Loopback link;
    ASSERT_TRUE(link.open());
    link.accepted.reset();
    std::vector<char> block(64 * 1024, 'x');
    // The first sends may still be taken by the system; sooner or later one
    // fails (the peer reset the connection), and the process lives on.
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !link.client.send(block.data(), static_cast<uint32_t>(block.size()));
    }
    EXPECT_TRUE(failed);
}

TEST(SocketSupervisorTest, ReportsReadyGroups)
{
    Loopback link;
    ASSERT_TRUE(link.open());
    Socket& server = *link.accepted;
    SocketSupervisor supervisor;
    ASSERT_TRUE(supervisor.add(server));

    // Nothing sent yet: writable, not readable.
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_TRUE(supervisor.readableSockets().size() == 0);
    EXPECT_EQ(asList(supervisor.writeableSockets()), std::vector<Socket*>{&server});

    ASSERT_TRUE(link.client.send("ping", 4));
    ASSERT_TRUE(waitReadable(server));
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(asList(supervisor.readableSockets()), std::vector<Socket*>{&server});
    EXPECT_EQ(asList(supervisor.writeableSockets()), std::vector<Socket*>{&server});
    EXPECT_EQ(supervisor.erroneousSockets().size(), 0U);

    // Out of the write group only.
    supervisor.remove(SocketSupervisor::GROUP_WRITE, server);
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(asList(supervisor.readableSockets()), std::vector<Socket*>{&server});
    EXPECT_EQ(supervisor.writeableSockets().size(), 0U);
    char text[8] = {};
    EXPECT_EQ(server.receive(text, sizeof text), 4);
    EXPECT_EQ(std::string(text), "ping");

    // The peer hangs up: readable, and the stream ends.
    link.client.close();
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(asList(supervisor.readableSockets()), std::vector<Socket*>{&server});
    EXPECT_EQ(server.receive(text, sizeof text), 0);
}

TEST(SocketSupervisorTest, GroupBookkeeping)
{
    ServerSocket listener(0);
    ASSERT_TRUE(listener.isBound());
    SocketSupervisor supervisor;
    // A connection waiting: the listener is accepting.
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.getLocalPort()));
    ASSERT_TRUE(supervisor.add(listener));
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(asList(supervisor.acceptingServerSockets()), std::vector<ServerSocket*>{&listener});
    EXPECT_EQ(supervisor.erroneousServerSockets().size(), 0U);

    // Twice in the read group: listed twice; remove takes one occurrence.
    ASSERT_TRUE(supervisor.add(SocketSupervisor::GROUP_READ, listener));
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(supervisor.acceptingServerSockets().size(), 2U);
    supervisor.remove(SocketSupervisor::GROUP_READ, listener);
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(supervisor.acceptingServerSockets().size(), 1U);

    // Absent sockets are ignored; clear(group) empties one group.
    Socket stranger;
    supervisor.remove(stranger);
    supervisor.remove(SocketSupervisor::GROUP_ERROR, stranger);
    supervisor.clear(SocketSupervisor::GROUP_READ);
    EXPECT_FALSE(supervisor.supervise(0));
    EXPECT_EQ(supervisor.acceptingServerSockets().size(), 0U);

    // Nothing left to watch: no wait at all, even without a limit.
    supervisor.clear();
    EXPECT_FALSE(supervisor.supervise());
    // A socket without a descriptor is left out of the wait.
    ASSERT_TRUE(supervisor.add(stranger));
    EXPECT_FALSE(supervisor.supervise());
    EXPECT_EQ(supervisor.readableSockets().size(), 0U);
}

TEST(SocketSupervisorTest, UnknownGroupIsAFailedCheck)
{
    ServerSocket listener(0);
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.getLocalPort()));
    SocketSupervisor supervisor;
    const SocketSupervisor::SocketGroup groups[] = {static_cast<SocketSupervisor::SocketGroup>(0),
                                                    static_cast<SocketSupervisor::SocketGroup>(3),
                                                    static_cast<SocketSupervisor::SocketGroup>(6)};
    for (SocketSupervisor::SocketGroup group : groups) {
        SCOPED_TRACE(static_cast<int>(group));
        CHmiDiagCapture cap;
        EXPECT_FALSE(supervisor.add(group, client));
        EXPECT_FALSE(supervisor.add(group, listener));
        supervisor.remove(group, client);
        supervisor.remove(group, listener);
        supervisor.clear(group);
        ASSERT_EQ(cap.asserts().size(), 5U);
        for (const auto& report : cap.asserts()) {
            EXPECT_EQ(report.expression, "false");
            EXPECT_EQ(report.file, "framework/lib/xuiparcelkit/Versions/A/src/Utils/PartialSocketSupervisor");
            EXPECT_FALSE(report.fatal);
        }
    }
    EXPECT_FALSE(supervisor.supervise(0));
}

// Descriptors at or above 256 do not fit the 32-byte result sets.
TEST(SocketSupervisorTest, RefusesDescriptorsPastTheSets)
{
    ServerSocket listener(0);
    ASSERT_TRUE(listener.isBound());
    Loopback low;
    ASSERT_TRUE(low.open());
    ASSERT_LT(low.accepted->getDescriptor(), SocketSupervisor::kMaxDescriptors);
    ASSERT_TRUE(low.client.send("x", 1));
    ASSERT_TRUE(waitReadable(*low.accepted));

    Socket high;
    {
        DescriptorFiller filler(SocketSupervisor::kMaxDescriptors + 8);
        ASSERT_TRUE(high.connect("127.0.0.1", listener.getLocalPort()));
    }
    ASSERT_GE(high.getDescriptor(), SocketSupervisor::kMaxDescriptors);

    SocketSupervisor supervisor;
    EXPECT_FALSE(supervisor.add(high));
    EXPECT_FALSE(supervisor.add(SocketSupervisor::GROUP_READ, high));
    EXPECT_FALSE(supervisor.add(SocketSupervisor::GROUP_WRITE, high));
    EXPECT_FALSE(supervisor.add(SocketSupervisor::GROUP_ERROR, high));
    ASSERT_TRUE(supervisor.add(*low.accepted));
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(asList(supervisor.readableSockets()), std::vector<Socket*>{low.accepted.get()});

    // A grouped socket that connects again into a high descriptor: the wait
    // is refused and nothing is reported.
    Socket moving;
    ASSERT_TRUE(moving.connect("127.0.0.1", listener.getLocalPort()));
    ASSERT_TRUE(supervisor.add(moving));
    moving.close();
    {
        DescriptorFiller filler(SocketSupervisor::kMaxDescriptors + 8);
        ASSERT_TRUE(moving.connect("127.0.0.1", listener.getLocalPort()));
    }
    ASSERT_GE(moving.getDescriptor(), SocketSupervisor::kMaxDescriptors);
    EXPECT_FALSE(supervisor.supervise(kWaitMs));
    EXPECT_EQ(supervisor.readableSockets().size(), 0U);
    EXPECT_EQ(supervisor.writeableSockets().size(), 0U);
    supervisor.remove(moving);
    EXPECT_TRUE(supervisor.supervise(kWaitMs));
}

TEST(SocketTest, ConnectAcceptCloseCyclesLeaveNothingBehind)
{
    ServerSocket listener(0);
    ASSERT_TRUE(listener.isBound());
    const size_t before = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        Socket client;
        ASSERT_TRUE(client.connect("127.0.0.1", listener.getLocalPort())) << i;
        SocketSupervisor supervisor;
        supervisor.add(listener);
        ASSERT_TRUE(supervisor.supervise(kWaitMs)) << i;
        std::unique_ptr<Socket> accepted(listener.accept());
        ASSERT_NE(accepted, nullptr) << i;
    }
    for (int i = 0; i < 100; ++i) {
        ServerSocket server(0);
        ASSERT_TRUE(server.isBound()) << i;
    }
    EXPECT_EQ(openDescriptors(), before);
}

// The far end is another process (SocketPeer).
TEST(SocketProcessTest, ExchangeWithAPeerProcess)
{
    ServerSocket listener(0);
    ASSERT_TRUE(listener.isBound());
    const std::string port = std::to_string(listener.getLocalPort());
    SocketSupervisor waitAccept;
    waitAccept.add(SocketSupervisor::GROUP_READ, listener);

    struct Case {
        const char* mode;
        const char* text;
    } cases[] = {{"answer", "remote hmi"}, {"answer", ""}, {"hangup", nullptr}, {"stall", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        hmitest::CTestChildProcess peer({SOCKET_PEER, port, c.mode});
        ASSERT_TRUE(peer.started());
        ASSERT_TRUE(waitAccept.supervise(kWaitMs));
        std::unique_ptr<Socket> link(listener.accept());
        ASSERT_NE(link, nullptr);
        unsigned char buffer[256];
        if (std::string(c.mode) == "answer") {
            kvz::Parcel request;
            request.writeString(kvz::BasicString<char>(c.text));
            ASSERT_TRUE(link->send(request.getRawData(), request.size()));
            // Read until the peer hangs up after its answer.
            kvz::Parcel answer;
            for (;;) {
                ASSERT_TRUE(waitReadable(*link));
                const int n = link->receive(buffer, sizeof buffer);
                ASSERT_GE(n, 0);
                if (n == 0) {
                    break;
                }
                answer.writeData(buffer, static_cast<uint32_t>(n));
            }
            uint32_t length = 99;
            kvz::BasicString<char> reversed;
            ASSERT_TRUE(answer.readUInt32(length));
            ASSERT_TRUE(answer.readString(reversed));
            const std::string sent(c.text);
            EXPECT_EQ(length, sent.size());
            EXPECT_EQ(std::string(reversed.c_str()), std::string(sent.rbegin(), sent.rend()));
            EXPECT_EQ(answer.dataAvail(), 0U);
        } else if (std::string(c.mode) == "hangup") {
            ASSERT_TRUE(waitReadable(*link));
            EXPECT_EQ(link->receive(buffer, sizeof buffer), 0);
        } else {
            // Half a parcel, then silence: a bounded wait ends, and hanging
            // up releases the peer.
            ASSERT_TRUE(waitReadable(*link));
            EXPECT_EQ(link->receive(buffer, sizeof buffer), 1);
            SocketSupervisor supervisor;
            supervisor.add(SocketSupervisor::GROUP_READ, *link);
            EXPECT_FALSE(supervisor.supervise(50));
            link->close();
        }
        EXPECT_EQ(peer.wait(), 0);
    }
}
