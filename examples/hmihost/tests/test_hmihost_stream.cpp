// The host's event streams end to end: hmihost --listen with the sample
// plugins, the real trace agent, and hmievent as the other process.
#include "CStreamPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using hosttest::Bytes;
using hosttest::CStreamPeer;

const int kWaitMs = 120000;

class CChild : public hmitest::CTestChildProcess {
public:
    CChild(const std::vector<std::string>& args, const std::string& stderrFile)
        : CTestChildProcess(args, options(stderrFile))
    {
    }

private:
    static hmitest::SChildOptions options(const std::string& stderrFile)
    {
        hmitest::SChildOptions o;
        o.stderrFile = stderrFile;
        o.pipeStdin = true; // the trace agent takes commands there
        return o;
    }
};

class HmiHostStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        m_agent.reset(new CChild({QTXAGENT_EXE, "--socket", m_dir.file("agent.sock")}, m_dir.file("agent.err")));
        ASSERT_GE(m_agent->waitContains("listening"), 0) << m_agent->output();
    }
    std::unique_ptr<CChild> startHost(const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store",
                                         m_dir.file("data/registry"), "--agent", m_dir.file("agent.sock")};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::unique_ptr<CChild>(new CChild(args, m_dir.file("host.err")));
    }
    // The port the host printed, 0 when it did not.
    static unsigned int portOf(CChild& host)
    {
        const std::string line = host.waitFor({"hmihost: listening for event streams on 127.0.0.1:"});
        const size_t colon = line.rfind(':');
        return colon == std::string::npos ? 0 : static_cast<unsigned int>(atoi(line.c_str() + colon + 1));
    }
    // hmievent with the arguments; its exit code and output.
    int tool(const std::vector<std::string>& args, std::string* pOut = nullptr)
    {
        std::vector<std::string> all{HMIEVENT_EXE};
        all.insert(all.end(), args.begin(), args.end());
        hmitest::SChildOptions o;
        o.stderrFile = m_dir.file("tool.err");
        std::string out;
        const int rc = hmitest::CTestChildProcess::run(all, o, &out, kWaitMs);
        if (pOut != nullptr) {
            *pOut = out;
        }
        return rc;
    }
    // A trace line of the echo plugin with the text.
    int echoTrace(const std::string& text)
    {
        return m_agent->waitLine([text](const std::string& l) {
            return l.compare(0, 14, "trace hmihost ") == 0 && l.find("Sample_CSampleStreamEcho") != std::string::npos &&
                   l.find(text) != std::string::npos;
        });
    }
    std::string hostErrors() const { return hmitest::readText(m_dir.file("host.err")); }
    // The packet hmievent sends for the arguments after "send HOST:PORT".
    Bytes packetOf(const std::vector<std::string>& args)
    {
        return CStreamPeer::capture(HMIEVENT_EXE, args, m_dir.file("capture.err"));
    }
    // A trace line of the stream server with the text, from line 'from' on.
    int serverTrace(const std::string& text, size_t from = 0)
    {
        return m_agent->waitLine(
            [text](const std::string& l) {
                return l.find("HmiHost_CHostStreamServer") != std::string::npos && l.find(text) != std::string::npos;
            },
            from);
    }
    // For each report of refused frames on standard error the number of
    // frames it stands for; *pAll: every report of the stream server.
    static std::vector<unsigned int> refusedReports(const std::string& err, size_t* pAll = nullptr)
    {
        std::vector<unsigned int> counts;
        size_t all = 0;
        for (size_t at = err.find("ASSERTION FAILED: "); at != std::string::npos;
             at = err.find("ASSERTION FAILED: ", at + 1)) {
            const std::string line = err.substr(at, err.find('\n', at) - at);
            all += line.find("[examples/hmihost/CHostStreamServer:") != std::string::npos;
            const size_t more = line.find("; ");
            if (line.find(" refused (") != std::string::npos && more != std::string::npos) {
                counts.push_back(1 + static_cast<unsigned int>(atoi(line.c_str() + more + 2)));
            } else if (line.find(" more frames refused before the connection ended") != std::string::npos) {
                counts.push_back(static_cast<unsigned int>(atoi(line.c_str() + line.find(": ", line.find("connection")) + 2)));
            }
        }
        if (pAll != nullptr) {
            *pAll = all;
        }
        return counts;
    }

    hmitest::CTestTempDir m_dir{"hmistream"};
    std::unique_ptr<CChild> m_agent;
};

TEST_F(HmiHostStreams, EventsBetweenProcessesThroughTheHost)
{
    std::unique_ptr<CChild> host = startHost({"--listen", "0"});
    const unsigned int port = portOf(*host);
    ASSERT_NE(port, 0u) << host->output() << hostErrors();
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    ASSERT_GE(echoTrace("echo on unit"), 0) << m_agent->output();

    // A listener of its own sees the answer the echo unit puts into the sink.
    std::unique_ptr<CChild> listener(
        new CChild({HMIEVENT_EXE, "listen", addr, "--json", "--hex", "--count", "1", "--timeout", "120"},
                   m_dir.file("l.err")));
    // The answer goes to the connections open when it is sent: wait until the
    // host has taken the listener's.
    ASSERT_GE(m_agent->waitLine([](const std::string& l) {
        return l.find("HmiHost_CHostStreamServer") != std::string::npos &&
               l.find("stream connection open") != std::string::npos;
    }),
              0)
        << m_agent->output();
    // hmievent send -> the host -> the echo unit's listener -> trace line;
    // and the answer back over both connections.
    std::string out;
    ASSERT_EQ(tool({"send", addr, "CHmiDiagEvent", "u32:7", "blob:0102ab", "--replies", "1", "--timeout", "120"}, &out),
              0)
        << out << hmitest::readText(m_dir.file("tool.err"));
    EXPECT_NE(out.find("event CHmiDiagEvent process="), std::string::npos) << out;
    EXPECT_NE(out.find(" unit=101 "), std::string::npos) << out;
    // Fields by name, the number decimal and the buffer as hex.
    EXPECT_NE(out.find(" nValue=2147483655 payload=0102ab\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("fields="), std::string::npos) << out;
    EXPECT_GE(echoTrace("diag value 7 with 3 payload bytes"), 0) << m_agent->output();
    EXPECT_EQ(listener->wait(kWaitMs), 0) << listener->output();
    EXPECT_NE(listener->output().find("\"class\":\"CHmiDiagEvent\""), std::string::npos) << listener->output();
    EXPECT_NE(listener->output().find("\"fields\":{\"nValue\":2147483655,\"payload\":\"0102ab\"}"), std::string::npos)
        << listener->output();
    EXPECT_NE(listener->output().find("\"hex\":\"80000007000000030102ab\""), std::string::npos) << listener->output();

    // Frames no unit may get: refused, the connection goes on.
    CStreamPeer raw(port);
    ASSERT_TRUE(raw.ok());
    const std::vector<std::vector<unsigned char>> refused = {
        {0, 3, 1, 2, 3},                                                       // shorter than a frame header
        {0, 10, 1, 2, 0, 0, 0, 0, 0, 2, 'C', 'X'},                              // unknown class
        {0, 23, 1, 2, 0, 0, 0, 0, 0, 13, 'C', 'H', 'm', 'i', 'K', 'i', 'l', 'l', 'E', 'v', 'e', 'n', 't', 0, 0},
    };
    for (const auto& f : refused) {
        ASSERT_TRUE(raw.send(f));
    }
    ASSERT_EQ(tool({"send", addr, "CHmiDiagEvent", "u32:8", "blob:"}), 0);
    EXPECT_GE(echoTrace("diag value 8 with 0 payload bytes"), 0) << m_agent->output();
    // An over-long packet puts the stream out of step: that connection ends.
    ASSERT_TRUE(raw.send({0x08, 0x06}));
    EXPECT_TRUE(raw.closedByPeer(kWaitMs));

    // A peer that stops in the middle of a packet does not hold up the stop.
    CStreamPeer stalled(port);
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(stalled.send({0x00, 0x40, 1, 2, 3}));
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
    EXPECT_GE(host->waitContains("hmihost: stopped"), 0);
    // Only the refused frames were reported: the first at once, the two
    // that followed within its second when the connection ended.
    const std::string err = hostErrors();
    EXPECT_EQ(refusedReports(err), (std::vector<unsigned int>{1, 2})) << err;
    EXPECT_NE(err.find("stream connection 3: frame of 3 bytes refused (shorter than a frame); 0 more"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("stream connection 3: 2 more frames refused before the connection ended"), std::string::npos)
        << err;
}

TEST_F(HmiHostStreams, ListenArgumentsAndBusyPort)
{
    std::unique_ptr<CChild> first = startHost({"--listen", "0"});
    const unsigned int port = portOf(*first);
    ASSERT_NE(port, 0u);
    // The same port again: a clear reason and exit status 1.
    std::unique_ptr<CChild> second = startHost({"--listen", std::to_string(port), "--store", m_dir.file("b/registry")});
    EXPECT_EQ(second->wait(kWaitMs), 1);
    EXPECT_NE(hostErrors().find("hmihost: cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << hostErrors();
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--listen", "65536"}, {"--listen", "-1"}, {"--listen"}, {"--listen", "x"}}) {
        std::unique_ptr<CChild> h = startHost(bad);
        EXPECT_EQ(h->wait(kWaitMs), 2) << bad[0];
    }
    ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
    EXPECT_EQ(first->wait(kWaitMs), 0);
}

TEST_F(HmiHostStreams, ToolArgumentsAndMissingPeer)
{
    // A port nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    close(fd);
    struct SCase {
        std::vector<std::string> args;
        int rc;
        const char* error;
    } cases[] = {
        {{"send", addr, "CHmiDiagEvent", "u32:1", "blob:00"}, 1, "no connection to"},
        {{"listen", addr}, 1, "no connection to"},
        {{"send", addr, "CHmiKillEvent"}, 2, "no event class CHmiKillEvent"},
        {{"send", addr, "CNoSuchEvent"}, 2, "no event class CNoSuchEvent"},
        {{"send", addr, "CHmiDiagEvent", "u32:1"}, 2, "the fields do not make a CHmiDiagEvent"},
        {{"send", addr, "CHmiDiagEvent", "u32:1", "blob:00", "u8:1"}, 2, "the fields do not make"},
        {{"send", addr, "CHmiDiagEvent", "u32:0x100000000", "blob:00"}, 2, "bad field"},
        {{"send", addr, "CHmiDiagEvent", "u32:1", "blob:0"}, 2, "bad field"},
        {{"send", "127.0.0.1", "CHmiDiagEvent"}, 2, "expected"},
        {{"send", addr, "CHmiDiagEvent", "u32:1", "blob:" + std::string(4200, '0')}, 2, "more than a packet holds"},
        {{"sing", addr}, 2, "expected"},
        {{"listen", addr, "--count"}, 2, "bad option"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : std::string()));
        EXPECT_EQ(tool(c.args), c.rc);
        EXPECT_NE(hmitest::readText(m_dir.file("tool.err")).find(c.error), std::string::npos)
            << hmitest::readText(m_dir.file("tool.err"));
        hmitest::writeText(m_dir.file("tool.err"), "");
    }
}

// hmievent bounds every wait by --timeout and fails, with a line, on a packet
// that is cut off, over-long or never completed; peers here are the test's own
// sockets.
TEST_F(HmiHostStreams, ToolBoundsEveryWaitAndReportsBrokenPackets)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const std::vector<std::string> sendArgs = {"send", addr, "CHmiDiagEvent", "u32:1", "blob:", "--replies", "1",
                                           "--timeout", "3"};
    const std::vector<std::string> listenArgs = {"listen", addr, "--timeout", "3"};
    const std::vector<std::string> listenForever = {"listen", addr};
    struct SCase {
        const char* what;
        std::vector<std::string> args;
        Bytes answer;
        bool bClose;
        int rc;
        const char* error;
    } cases[] = {
        {"half packet, listen", listenArgs, {0x00, 0x40, 1, 2, 3}, false, 1, "a packet was not complete within 3 s"},
        {"half packet, reply", sendArgs, {0x00, 0x40, 1, 2, 3}, false, 1, "a packet was not complete within 3 s"},
        {"half header", listenArgs, {0x00}, false, 1, "a packet was not complete within 3 s"},
        {"nothing", sendArgs, {}, false, 1, "fewer than 1 replies"},
        {"over-long", listenForever, {0x08, 0x06}, false, 1, "a packet announces more than 2053 bytes"},
        {"cut off", listenForever, {0x00, 0x0A, 1, 2}, true, 1, "the connection ended in the middle of a packet"},
        {"cut off in the header", sendArgs, {0x00}, true, 1, "the connection ended in the middle of a packet"},
        {"closed between packets", listenForever, {}, true, 0, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> all{HMIEVENT_EXE};
        all.insert(all.end(), c.args.begin(), c.args.end());
        hmitest::SChildOptions o;
        o.stderrFile = m_dir.file("tool.err");
        hmitest::writeText(m_dir.file("tool.err"), "");
        hmitest::CTestChildProcess child(all, o);
        const int fd = accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        if (c.args[0] == "send") {
            unsigned char header[2];
            ASSERT_TRUE(hmitest::readExact(fd, header, 2, kWaitMs));
            Bytes frame(header[0] * 256U + header[1]);
            ASSERT_TRUE(hmitest::readExact(fd, frame.data(), frame.size(), kWaitMs));
        }
        if (!c.answer.empty()) {
            ASSERT_EQ(::send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.answer.size()));
        }
        if (c.bClose) {
            close(fd);
        }
        EXPECT_EQ(child.wait(60000), c.rc);
        if (!c.bClose) {
            close(fd);
        }
        const std::string err = hmitest::readText(m_dir.file("tool.err"));
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    close(listener);

    // A peer whose backlog is full never answers the connect.
    const int full = socket(AF_INET, SOCK_STREAM, 0);
    a.sin_port = 0;
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(full, 0), 0);
    len = sizeof a;
    getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string fullAddr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    hmitest::writeText(m_dir.file("tool.err"), "");
    EXPECT_EQ(tool({"listen", fullAddr, "--timeout", "2"}), 1);
    EXPECT_NE(hmitest::readText(m_dir.file("tool.err")).find("no connection to " + fullAddr + ": no answer within 2 s"),
              std::string::npos)
        << hmitest::readText(m_dir.file("tool.err"));
    close(filler);
    close(full);
}

// Back-pressure: while the unit that handles a peer's events is stalled, the
// host stops reading that peer once the events it delivered and the units
// have not handled reach the bound; the peer's sends then block in TCP flow
// control instead of the host's memory taking every packet. Once the unit
// goes on, the held back events are handled.
TEST_F(HmiHostStreams, AFloodingPeerIsHeldBackWhileItsEventsWait)
{
    std::unique_ptr<CChild> host = startHost({"--listen", "0"});
    const unsigned int port = portOf(*host);
    ASSERT_NE(port, 0u) << host->output() << hostErrors();
    ASSERT_GE(echoTrace("echo on unit"), 0) << m_agent->output();
    const Bytes packet = packetOf({"CHmiDiagEvent", "u32:5", "blob:0102"});
    ASSERT_FALSE(packet.empty()) << hmitest::readText(m_dir.file("capture.err"));

    // The echo's unit (101) blocks for 20 s at the worker's next job timer.
    ASSERT_TRUE(m_agent->write("call Sample_CSampleWorker_stall 20000 0\n"));
    ASSERT_GE(m_agent->waitContains("unit 101 stalls for 20000 ms"), 0) << m_agent->output();
    CStreamPeer flooder(port, 16384);
    ASSERT_TRUE(flooder.ok());
    // Without a bound the host reads on for ever: 64 MB go out and sends
    // never block for long. With it, the bound's events and what the two
    // sockets' buffers hold.
    size_t sent = 0;
    const bool held = flooder.flood(packet, 64u << 20, 2000, false, &sent);
    EXPECT_TRUE(held) << sent << " bytes went out";
    EXPECT_LT(sent, 32u << 20);
    std::printf("[ figure   ] held back after %zu bytes (%zu events)\n", sent, sent / packet.size());

    // The unit goes on and handles what was held back (its answers find a
    // peer that reads nothing: that connection is dropped).
    ASSERT_GE(m_agent->waitContains("unit 101 goes on"), 0) << m_agent->output();
    EXPECT_GE(echoTrace("diag value 5 with 2 payload bytes"), 0) << m_agent->output();
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
}

// Peers that send nothing, half a packet or a packet a byte at a time do not
// keep a connection slot: a packet must be complete 5 s after its first byte,
// a connection with no packet for --stream-idle is closed, and with every
// slot taken the connection idle the longest gives way to a new peer.
TEST_F(HmiHostStreams, SilentHalfAndTricklingPeersDoNotHoldTheSlots)
{
    std::unique_ptr<CChild> host = startHost({"--listen", "0", "--stream-idle", "12"});
    const unsigned int port = portOf(*host);
    ASSERT_NE(port, 0u) << host->output() << hostErrors();
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    ASSERT_GE(echoTrace("echo on unit"), 0) << m_agent->output();

    // Sixteen silent peers take every slot.
    std::vector<std::unique_ptr<CStreamPeer>> silent;
    for (int i = 0; i < 16; ++i) {
        silent.emplace_back(new CStreamPeer(port));
        ASSERT_TRUE(silent.back()->ok());
    }
    ASSERT_GE(serverTrace("stream connection open: 16"), 0) << m_agent->output();
    hmitest::waitUntil([] { return false; }, 1500); // idle long enough to give way
    // A new peer still gets its answer; the first silent peer made room.
    std::string out;
    EXPECT_EQ(tool({"send", addr, "CHmiDiagEvent", "u32:9", "blob:", "--replies", "1", "--timeout", "60"}, &out), 0)
        << out << hmitest::readText(m_dir.file("tool.err"));
    EXPECT_TRUE(silent[0]->closedByPeer(kWaitMs));
    EXPECT_GE(serverTrace("stream connection 1 closed: idle for "), 0) << m_agent->output();

    // Half a packet, then nothing; a packet a byte a second.
    CStreamPeer half(port);
    ASSERT_TRUE(half.ok());
    ASSERT_TRUE(half.send({0x00, 0x40, 1, 2, 3}));
    CStreamPeer trickle(port);
    ASSERT_TRUE(trickle.ok());
    bool trickleClosed = false;
    for (int i = 0; i < 60 && !trickleClosed; ++i) {
        trickle.send({static_cast<unsigned char>(i == 0 ? 0 : 0x40)});
        trickleClosed = trickle.closedByPeer(1000);
    }
    EXPECT_TRUE(trickleClosed);
    EXPECT_TRUE(half.closedByPeer(kWaitMs));
    EXPECT_GE(serverTrace("closed: packet not complete within 5000 ms"), 0) << m_agent->output();

    // The remaining silent peers go after the idle time.
    for (size_t i = 1; i < silent.size(); ++i) {
        EXPECT_TRUE(silent[i]->closedByPeer(kWaitMs)) << i;
    }
    EXPECT_GE(serverTrace("closed: idle for 12 s"), 0) << m_agent->output();
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
}

// Frames that do not decode are reported at most once per connection and
// second, each report with the number of frames since the last one, so that
// every refused frame is counted; a run of refused frames ends the
// connection.
TEST_F(HmiHostStreams, RefusedFramesAreCountedNotEachReported)
{
    std::unique_ptr<CChild> host = startHost({"--listen", "0"});
    const unsigned int port = portOf(*host);
    ASSERT_NE(port, 0u) << host->output() << hostErrors();
    ASSERT_GE(echoTrace("echo on unit"), 0) << m_agent->output();
    const Bytes good = packetOf({"CHmiDiagEvent", "u32:3", "blob:"});
    ASSERT_FALSE(good.empty());
    const Bytes junk = {0, 7, 1, 2, 0, 0, 0, 0, 'X'};
    CStreamPeer peer(port);
    ASSERT_TRUE(peer.ok());
    // 300 refused frames, never 16 in a row, then 16 in a row.
    Bytes burst;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 10; ++j) {
            burst.insert(burst.end(), junk.begin(), junk.end());
        }
        burst.insert(burst.end(), good.begin(), good.end());
    }
    for (int j = 0; j < 16; ++j) {
        burst.insert(burst.end(), junk.begin(), junk.end());
    }
    ASSERT_TRUE(peer.send(burst));
    EXPECT_TRUE(peer.closedByPeer(kWaitMs));
    EXPECT_GE(serverTrace("closed: 16 refused frames in a row"), 0) << m_agent->output();
    EXPECT_GE(echoTrace("diag value 3 with 0 payload bytes"), 0) << m_agent->output();
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
    size_t all = 0;
    const std::vector<unsigned int> counts = refusedReports(hostErrors(), &all);
    unsigned int total = 0;
    for (unsigned int n : counts) {
        total += n;
    }
    EXPECT_EQ(total, 316u) << hostErrors();
    // One a second at most (the burst takes a few), and no other report.
    EXPECT_LE(counts.size(), 8u) << hostErrors();
    EXPECT_EQ(all, counts.size()) << hostErrors();
}

} // namespace
