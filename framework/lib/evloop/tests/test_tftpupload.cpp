// TFTP uploads: to a real tftpd-hpa started by the test on a loopback port
// with a private folder, and to a scripted server in the test for the cases a
// real server does not produce.
#include "CTFtpUploadClient.h"
#include "CTftpdPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "EvLoopTestSupport.h"
#include "HmiPlatform.h"
#include "HmiDiagCapture.h"
#include "HmiTestData.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using evltest::CTftpd;
using evltest::freeUdpPort;
using evltest::haveTftpd;
typedef std::vector<unsigned char> Bytes;
typedef CTFtpUploadClient::EUploadStatus EStatus;

// The statuses a client reported, in order.
class CStatusLog {
public:
    std::function<void(EStatus)> callback()
    {
        return [this](EStatus s) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_statuses.push_back(s);
            m_cond.notify_all();
        };
    }
    // Waits (bounded) for a status after eUploadReady; -1 when none came.
    int waitFinal(int timeoutMs = 120000)
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_statuses.size() >= 2; });
        return m_statuses.size() >= 2 ? m_statuses[1] : -1;
    }
    bool waitReady()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        return m_cond.wait_for(l, std::chrono::seconds(60), [this] { return !m_statuses.empty(); }) &&
               m_statuses[0] == CTFtpUploadClient::eUploadReady;
    }
    std::vector<EStatus> all()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_statuses;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<EStatus> m_statuses;
};

// Runs one upload to host:port; the final status (or -1).
int upload(const std::string& host, unsigned int port, const std::string& remote, const std::string& local,
           std::vector<EStatus>* pAll = nullptr)
{
    CStatusLog log;
    CTFtpUploadClient client(host.c_str(), port, remote.c_str(), local.c_str(), log.callback());
    if (!client.startThread("TFtpUpload", 0, 0, true) || !log.waitReady()) {
        return -1;
    }
    client.startUpload();
    const int final = log.waitFinal();
    client.stopThread();
    if (pAll != nullptr) {
        *pAll = log.all();
    }
    return final;
}

// The real server in a private folder "served" of the test's folder.
class TFtpUploadRealServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTftpd()) {
            GTEST_SKIP() << "tftpd-hpa is not installed (scripts/packages.txt)";
        }
        m_pServer.reset(new CTftpd(m_dir.makeDirs("served")));
        ASSERT_TRUE(m_pServer->up());
    }
    CTftpd& server() { return *m_pServer; }

    hmitest::CTestTempDir m_dir{"tftp"};
    std::unique_ptr<CTftpd> m_pServer;
};

TEST_F(TFtpUploadRealServer, FilesArriveByteForByte)
{
    for (size_t size : {size_t(0), size_t(511), size_t(512), size_t(1000), size_t(1024), size_t(3 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const Bytes data = hmitest::randomBytes(size, static_cast<unsigned>(size) + 1);
        const std::string name = "up" + std::to_string(size) + ".bin";
        const std::string local = m_dir.write("local/" + name, data);
        std::vector<EStatus> statuses;
        EXPECT_EQ(upload("127.0.0.1", server().port(), server().remote(name), local, &statuses),
                  CTFtpUploadClient::eUploadDone);
        EXPECT_EQ(statuses, (std::vector<EStatus>{CTFtpUploadClient::eUploadReady, CTFtpUploadClient::eUploadDone}));
        EXPECT_TRUE(m_dir.read("served/" + name) == data) << "the server's copy differs";
    }
    // tftp-hpa fetches what the client sent; the host is given by name.
    const Bytes data = hmitest::randomBytes(5000, 9);
    m_dir.write("local/named.bin", data);
    ASSERT_EQ(upload("localhost", server().port(), server().remote("named.bin"), m_dir.file("local/named.bin")),
              CTFtpUploadClient::eUploadDone);
    if (access("/usr/bin/tftp", X_OK) == 0) {
        const std::string cmd = "/usr/bin/tftp -m binary 127.0.0.1 " + std::to_string(server().port()) + " -c get " +
                                server().remote("named.bin") + " back.bin";
        ASSERT_TRUE(m_dir.sh(cmd));
        EXPECT_TRUE(m_dir.read("back.bin") == data);
    }
}

TEST_F(TFtpUploadRealServer, ServerRefusesTheFile)
{
    const std::string local = m_dir.write("local.bin", hmitest::randomBytes(100, 1));
    // A folder that does not exist on the server: an ERROR answer, no retries.
    evltest::CScopeLevel level("EvLoop_CTFtpUploadClient", 0x60);
    CHmiDiagCapture cap;
    EXPECT_EQ(upload("127.0.0.1", server().port(), server().remote("no/such/folder/x.bin"), local),
              CTFtpUploadClient::eUploadFailed);
    const auto prints = cap.prints();
    EXPECT_EQ(std::count_if(prints.begin(), prints.end(),
                            [](const std::string& p) { return p.find("[TFtp] ERROR packet: ") == 0; }),
              1);
}

// ---------------------------------------------------------------- scripted server

struct SDatagram {
    Bytes bytes;
    std::string host;
    unsigned int port = 0;
};

class CFakeServer {
public:
    explicit CFakeServer(const char* address = "127.0.0.1", unsigned int port = 0)
    {
        m_bOk = m_socket.create(address, port, COSSocket::eTypeDatagram, true);
        m_nPort = m_bOk ? m_socket.getLocalPort() : 0;
    }
    bool ok() const { return m_bOk; }
    unsigned int port() const { return m_nPort; }
    // The next datagram within the time, or an empty one.
    SDatagram receive(int timeoutMs = 10000)
    {
        SDatagram d;
        if (m_socket.select(true, timeoutMs) != 1) {
            return d;
        }
        unsigned char buf[4096];
        THmiString<char> host;
        const int n = m_socket.receiveFrom(buf, sizeof buf, host, d.port);
        if (n > 0) {
            d.bytes.assign(buf, buf + n);
            d.host = host.c_str();
        }
        return d;
    }
    void send(const Bytes& b, unsigned int port) { m_socket.sendTo(b.data(), static_cast<unsigned int>(b.size()), "127.0.0.1", port); }

private:
    COSSocket m_socket;
    unsigned int m_nPort = 0;
    bool m_bOk = false;
};

Bytes ack(unsigned int block) { return {0, 4, static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)}; }
Bytes error(unsigned int code, const char* text)
{
    Bytes b{0, 5, 0, static_cast<unsigned char>(code)};
    b.insert(b.end(), text, text + strlen(text) + 1);
    return b;
}
unsigned int opcode(const SDatagram& d) { return d.bytes.size() >= 2 ? d.bytes[1] : 0; }
unsigned int blockOf(const SDatagram& d) { return d.bytes.size() >= 4 ? d.bytes[2] * 256U + d.bytes[3] : 0xFFFFFFFF; }

// The client under test, started and waiting for startUpload.
class CClientRun {
public:
    CClientRun(unsigned int port, const std::string& local)
        : m_client("127.0.0.1", port, "remote.bin", local.c_str(), m_log.callback())
    {
        m_bReady = m_client.startThread("TFtpUpload", 0, 0, true) && m_log.waitReady();
        if (m_bReady) {
            m_client.startUpload();
        }
    }
    bool ready() const { return m_bReady; }
    int final() { return m_log.waitFinal(); }
    CTFtpUploadClient& client() { return m_client; }

private:
    CStatusLog m_log;
    CTFtpUploadClient m_client;
    bool m_bReady = false;
};

class TFtpUploadScripted : public ::testing::Test {
protected:
    hmitest::CTestTempDir m_dir{"tftp"};
    std::string file(size_t size) { return m_dir.write("f" + std::to_string(size), hmitest::randomBytes(size, 3)); }
};

TEST_F(TFtpUploadScripted, BlocksPortSwitchAndLockedTransferPort)
{
    evltest::CScopeLevel level("EvLoop_CTFtpUploadClient", 0x44);
    CHmiDiagCapture cap;
    CFakeServer listen, transfer;
    ASSERT_TRUE(listen.ok() && transfer.ok());
    const std::string local = file(1000);
    CClientRun run(listen.port(), local);
    ASSERT_TRUE(run.ready());
    SDatagram wrq = listen.receive();
    ASSERT_EQ(opcode(wrq), 2u);
    const char expectWrq[] = "\0\2remote.bin\0octet";
    EXPECT_EQ(wrq.bytes, Bytes(expectWrq, expectWrq + sizeof expectWrq));
    // The answer comes from a new port: the transfer goes on there.
    transfer.send(ack(0), wrq.port);
    SDatagram b1 = transfer.receive();
    ASSERT_EQ(opcode(b1), 3u);
    EXPECT_EQ(blockOf(b1), 1u);
    EXPECT_EQ(b1.bytes.size(), 4u + 512u);
    // A datagram from yet another port, and one from another address with the
    // transfer port: neither is the transfer's peer.
    CFakeServer stranger;
    CFakeServer otherAddress("127.0.0.2", transfer.port());
    stranger.send(ack(1), wrq.port);
    if (otherAddress.ok()) {
        otherAddress.send(ack(1), wrq.port);
    }
    // Unanswered, block 1 comes again after the wait, to the transfer port.
    SDatagram again = transfer.receive();
    EXPECT_EQ(opcode(again), 3u);
    EXPECT_EQ(blockOf(again), 1u);
    transfer.send(ack(1), wrq.port);
    SDatagram b2 = transfer.receive();
    EXPECT_EQ(blockOf(b2), 2u);
    EXPECT_EQ(b2.bytes.size(), 4u + 488u);
    transfer.send(ack(2), wrq.port);
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadDone);
    EXPECT_EQ(run.client().getPort(), transfer.port());
    // Nothing went to the first port or to the strangers.
    EXPECT_TRUE(listen.receive(0).bytes.empty());
    EXPECT_TRUE(stranger.receive(0).bytes.empty());
    if (otherAddress.ok()) {
        EXPECT_TRUE(otherAddress.receive(0).bytes.empty());
    }
    const auto prints = cap.prints();
    EXPECT_EQ(std::count_if(prints.begin(), prints.end(),
                            [](const std::string& p) { return p.find("[TFTP] peer responded on port") == 0; }),
              1);
}

TEST_F(TFtpUploadScripted, BlockCountsAtTheBlockSize)
{
    struct SCase {
        size_t size;
        std::vector<size_t> blocks;
    } cases[] = {{0, {0}}, {1024, {512, 512, 0}}, {513, {512, 1}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.size);
        CFakeServer server;
        CClientRun run(server.port(), file(c.size));
        ASSERT_TRUE(run.ready());
        SDatagram d = server.receive();
        ASSERT_EQ(opcode(d), 2u);
        server.send(ack(0), d.port);
        std::vector<size_t> got;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            d = server.receive();
            ASSERT_EQ(opcode(d), 3u);
            ASSERT_EQ(blockOf(d), i + 1);
            got.push_back(d.bytes.size() - 4);
            server.send(ack(static_cast<unsigned int>(i + 1)), d.port);
        }
        EXPECT_EQ(got, c.blocks);
        EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadDone);
    }
}

TEST_F(TFtpUploadScripted, ErrorPacketsEndTheUploadAtOnce)
{
    for (bool bOnData : {false, true}) {
        SCOPED_TRACE(bOnData ? "error on a block" : "error on the request");
        evltest::CScopeLevel level("EvLoop_CTFtpUploadClient", 0x60);
        CHmiDiagCapture cap;
        CFakeServer server;
        CClientRun run(server.port(), file(2000));
        ASSERT_TRUE(run.ready());
        SDatagram d = server.receive();
        if (bOnData) {
            server.send(ack(0), d.port);
            d = server.receive();
            ASSERT_EQ(opcode(d), 3u);
        }
        server.send(error(3, "Disk full or allocation exceeded"), d.port);
        EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadFailed);
        EXPECT_TRUE(server.receive(1500).bytes.empty()) << "nothing is sent after an ERROR";
        const auto prints = cap.prints();
        EXPECT_NE(std::find(prints.begin(), prints.end(), "[TFtp] ERROR packet: 3 = 'Disk full or allocation exceeded'"),
                  prints.end());
    }
}

TEST_F(TFtpUploadScripted, DuplicateAndOddAcknowledgements)
{
    CHmiDiagCapture cap;
    CFakeServer server;
    CClientRun run(server.port(), file(700));
    ASSERT_TRUE(run.ready());
    SDatagram d = server.receive();
    // A 6-byte acknowledgement: reported, its block number still taken.
    server.send(Bytes{0, 4, 0, 0, 0xEE, 0xEE}, d.port);
    d = server.receive();
    ASSERT_EQ(blockOf(d), 1u);
    // The previous block acknowledged again: not answered, block 1 comes
    // again only when its second is over.
    server.send(ack(0), d.port);
    d = server.receive();
    ASSERT_EQ(opcode(d), 3u);
    EXPECT_EQ(blockOf(d), 1u);
    // An unknown opcode and a 3-byte datagram: reported, block 1 again.
    server.send(Bytes{0, 9, 0, 1}, d.port);
    d = server.receive();
    EXPECT_EQ(blockOf(d), 1u);
    server.send(Bytes{0, 4, 0}, d.port);
    d = server.receive();
    EXPECT_EQ(blockOf(d), 1u);
    server.send(ack(1), d.port);
    d = server.receive();
    EXPECT_EQ(blockOf(d), 2u);
    EXPECT_EQ(d.bytes.size(), 4u + 188u);
    server.send(ack(2), d.port);
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadDone);
    EXPECT_EQ(cap.countAssert("recvSize == 4", "[TFtp] ACK packet has wrong size 6"), 1u);
    EXPECT_EQ(cap.countAssert("false", "[TFtp] unhandled opcode trigger retransmission."), 1u);
    EXPECT_EQ(cap.countAssert("recvSize >= 4", "[TFtp] received packet too small"), 1u);
}

// Silence: 11 write requests a second apart, then the failure.
TEST_F(TFtpUploadScripted, SilentServer)
{
    CHmiDiagCapture cap;
    CFakeServer server;
    CClientRun run(server.port(), file(10));
    ASSERT_TRUE(run.ready());
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadFailed);
    int requests = 0;
    for (SDatagram d = server.receive(0); !d.bytes.empty(); d = server.receive(0)) {
        requests += opcode(d) == 2;
    }
    EXPECT_EQ(requests, 11);
    EXPECT_EQ(cap.countAssert("numRetries <= cMaxRetries", "[TFtp] maximum retransmission count reached. bailing out."),
              1u);
}

// Retries count per block and start again at every acknowledged block: five
// lost transmissions of block 1 do not count against block 2, whose
// eleventh unanswered transmission ends the upload.
TEST_F(TFtpUploadScripted, RetriesCountPerBlock)
{
    CHmiDiagCapture cap;
    CFakeServer server;
    CClientRun run(server.port(), file(600));
    ASSERT_TRUE(run.ready());
    SDatagram d = server.receive();
    server.send(ack(0), d.port);
    int sent[3] = {0, 0, 0};
    for (d = server.receive(5000); opcode(d) == 3 && blockOf(d) <= 2; d = server.receive(5000)) {
        ++sent[blockOf(d)];
        if (blockOf(d) == 1 && sent[1] == 6) {
            server.send(ack(1), d.port);
        }
    }
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadFailed);
    EXPECT_EQ(sent[1], 6);
    EXPECT_EQ(sent[2], 11);
    EXPECT_EQ(cap.countAssert("numRetries <= cMaxRetries", "[TFtp] maximum retransmission count reached. bailing out."),
              1u);
}

// An acknowledgement of another block than the one sent is no reason to send
// again (RFC 1123 4.2.3.1): a duplicate of the previous block's, and the
// second acknowledgement a server sends when its first came late and the
// client had resent the block meanwhile.
TEST_F(TFtpUploadScripted, DuplicateAcknowledgementsAreNotAnswered)
{
    CFakeServer server;
    CClientRun run(server.port(), file(1100));
    ASSERT_TRUE(run.ready());
    SDatagram d = server.receive();
    server.send(ack(0), d.port);
    d = server.receive();
    ASSERT_EQ(blockOf(d), 1u);
    server.send(ack(0), d.port);
    server.send(ack(0), d.port);
    EXPECT_TRUE(server.receive(500).bytes.empty()) << "block 1 sent again on a duplicate";
    server.send(ack(1), d.port);
    d = server.receive();
    ASSERT_EQ(blockOf(d), 2u);
    // Block 2's acknowledgement is late: the client sends it again after its
    // second, and the server acknowledges both copies.
    d = server.receive();
    ASSERT_EQ(blockOf(d), 2u);
    server.send(ack(2), d.port);
    server.send(ack(2), d.port);
    d = server.receive();
    ASSERT_EQ(blockOf(d), 3u);
    EXPECT_TRUE(server.receive(500).bytes.empty()) << "block 3 sent again on a duplicate";
    server.send(ack(3), d.port);
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadDone);
}

// ---------------------------------------------------------------- a lossy network to the real server

// A UDP relay between the client and tftpd-hpa: the client sends to the
// relay's port and gets the server's answers from it; the relay forwards
// everything, except what the network it plays does to the packets: ACKs
// doubled, one ACK late, or the first copy of some DATA blocks lost.
class CLossyRelay {
public:
    struct SNetwork {
        bool bDoubleAcks = false;
        unsigned int nLateAck = 0;                 // this ACK comes 1.5 s late (0: none)
        std::vector<unsigned int> lostBlocks;      // their first DATA copy is lost
    };

    CLossyRelay(unsigned int serverPort, const SNetwork& net) : m_nServerPort(serverPort), m_net(net)
    {
        m_bOk = m_front.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true) &&
                m_back.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true);
        if (m_bOk) {
            m_thread = std::thread([this] { loop(); });
        }
    }
    ~CLossyRelay()
    {
        m_bStop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool ok() const { return m_bOk; }
    unsigned int port() const { return m_front.getLocalPort(); }

private:
    struct SLate {
        unsigned long long dueMs;
        Bytes bytes;
    };

    void loop()
    {
        unsigned int clientPort = 0;
        unsigned int transferPort = m_nServerPort;
        std::vector<SLate> late;
        std::vector<unsigned int> lost;
        while (!m_bStop) {
            const unsigned long long now = hmi_monotonic_ms();
            for (auto it = late.begin(); it != late.end();) {
                if (it->dueMs <= now) {
                    m_front.sendTo(it->bytes.data(), static_cast<unsigned int>(it->bytes.size()), "127.0.0.1",
                                   clientPort);
                    it = late.erase(it);
                } else {
                    ++it;
                }
            }
            pollfd fds[2] = {{m_front.getHandle(), POLLIN, 0}, {m_back.getHandle(), POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) {
                continue;
            }
            unsigned char buf[4096];
            THmiString<char> host;
            unsigned int port = 0;
            if (fds[0].revents & POLLIN) {
                const int n = m_front.receiveFrom(buf, sizeof buf, host, port);
                const Bytes b(buf, buf + (n > 0 ? n : 0));
                clientPort = port;
                SDatagram d;
                d.bytes = b;
                const bool bLose = opcode(d) == 3 &&
                                   std::count(m_net.lostBlocks.begin(), m_net.lostBlocks.end(), blockOf(d)) != 0 &&
                                   std::count(lost.begin(), lost.end(), blockOf(d)) == 0;
                if (bLose) {
                    lost.push_back(blockOf(d));
                } else if (n > 0) {
                    m_back.sendTo(buf, static_cast<unsigned int>(n), "127.0.0.1", transferPort);
                }
            }
            if (fds[1].revents & POLLIN) {
                const int n = m_back.receiveFrom(buf, sizeof buf, host, port);
                if (n <= 0 || clientPort == 0) {
                    continue;
                }
                transferPort = port;
                SDatagram d;
                d.bytes.assign(buf, buf + n);
                if (opcode(d) == 4 && m_net.nLateAck != 0 && blockOf(d) == m_net.nLateAck) {
                    m_net.nLateAck = 0; // once
                    late.push_back(SLate{hmi_monotonic_ms() + 1500, d.bytes});
                    continue;
                }
                const int copies = opcode(d) == 4 && m_net.bDoubleAcks ? 2 : 1;
                for (int i = 0; i < copies; ++i) {
                    m_front.sendTo(buf, static_cast<unsigned int>(n), "127.0.0.1", clientPort);
                }
            }
        }
    }

    unsigned int m_nServerPort;
    SNetwork m_net;
    COSSocket m_front;
    COSSocket m_back;
    bool m_bOk = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A 41-block upload through networks a healthy upload survives: every ACK
// doubled, one ACK late by 1.5 s (the block is resent meanwhile and both
// copies acknowledged), and ten blocks each losing their first copy.
TEST_F(TFtpUploadRealServer, HealthyUploadsThroughAnImperfectNetwork)
{
    const Bytes data = hmitest::randomBytes(40 * 512 + 100, 41);
    const std::string local = m_dir.write("local.bin", data);
    struct SCase {
        const char* what;
        CLossyRelay::SNetwork net;
    } cases[] = {
        {"every ACK doubled", {true, 0, {}}},
        {"ACK 5 late", {false, 5, {}}},
        {"ten single losses", {false, 0, {2, 6, 10, 14, 18, 22, 26, 30, 34, 38}}},
    };
    int i = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CLossyRelay relay(server().port(), c.net);
        ASSERT_TRUE(relay.ok());
        const std::string name = "net" + std::to_string(++i) + ".bin";
        EXPECT_EQ(upload("127.0.0.1", relay.port(), server().remote(name), local), CTFtpUploadClient::eUploadDone);
        EXPECT_TRUE(m_dir.read("served/" + name) == data) << "the server's copy differs";
    }
}

TEST_F(TFtpUploadScripted, FileBeyondTheBlockNumbersIsRefused)
{
    CHmiDiagCapture cap;
    CFakeServer server;
    // Sparse: 65535 blocks of 512 bytes need a 65536th, empty one.
    const std::string big = m_dir.file("big");
    ASSERT_EQ(truncate(m_dir.write("big", std::string()).c_str(), 65535LL * 512), 0);
    CClientRun run(server.port(), big);
    ASSERT_TRUE(run.ready());
    EXPECT_EQ(run.client().getBlockCount(), 65536u);
    EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadFailed);
    EXPECT_TRUE(server.receive(500).bytes.empty()) << "nothing is sent";
    EXPECT_EQ(cap.countAssert("m_nBlocks <= cMaxBlocks"), 1u);
}

TEST_F(TFtpUploadScripted, StopsAndLifecycles)
{
    {
        // Stopped while the server is silent: aborted within the wait.
        CFakeServer server;
        CClientRun run(server.port(), file(5000));
        ASSERT_TRUE(run.ready());
        SDatagram d = server.receive();
        server.send(ack(0), d.port);
        ASSERT_EQ(opcode(server.receive()), 3u);
        run.client().stopThread();
        EXPECT_EQ(run.final(), CTFtpUploadClient::eUploadAborted);
    }
    {
        // A local file that cannot be mapped: the thread does not start the
        // upload and reports no status.
        evltest::CScopeLevel level("EvLoop_CTFtpUploadClient", 0x60);
        CHmiDiagCapture cap;
        CStatusLog log;
        CTFtpUploadClient client("127.0.0.1", 69, "x", m_dir.file("missing").c_str(), log.callback());
        EXPECT_FALSE(client.startThread("TFtpUpload", 0, 0, true));
        client.stopThread();
        EXPECT_TRUE(log.all().empty());
        const auto prints = cap.prints();
        EXPECT_NE(std::find(prints.begin(), prints.end(), "[TFtp] open failed: '" + m_dir.file("missing") + "'"),
                  prints.end());
    }
    // Created, started, stopped before the start signal, destroyed: again and
    // again, nothing sent and nothing left behind.
    CFakeServer server;
    const std::string local = file(100);
    for (int i = 0; i < 200; ++i) {
        CStatusLog log;
        std::unique_ptr<CTFtpUploadClient> client(
            new CTFtpUploadClient("127.0.0.1", server.port(), "r", local.c_str(), log.callback()));
        ASSERT_TRUE(client->startThread("TFtpUpload", 0, 0, true));
        if (i % 2 == 0) {
            ASSERT_TRUE(log.waitReady());
        }
        client.reset(); // the destructor stops and joins
        EXPECT_EQ(log.all(), (std::vector<EStatus>{CTFtpUploadClient::eUploadReady, CTFtpUploadClient::eUploadAborted}));
    }
    EXPECT_TRUE(server.receive(0).bytes.empty());
}

} // namespace
