// The host's event streams end to end: hmihost --listen with the sample
// plugins, the real trace agent, and hmievent as the other process.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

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
        return o;
    }
};

// A raw TCP connection to the host, for bytes no tool would send.
class CRawPeer {
public:
    explicit CRawPeer(unsigned int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CRawPeer()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool ok() const { return m_fd >= 0; }
    bool send(const std::vector<unsigned char>& b)
    {
        return ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Whether the host closed the connection (within the wait); frames it
    // sent before are skipped.
    bool closedByPeer()
    {
        char c;
        while (hmitest::readExact(m_fd, &c, 1, kWaitMs)) {
        }
        return recv(m_fd, &c, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_fd = -1;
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
    CRawPeer raw(port);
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
    EXPECT_TRUE(raw.closedByPeer());

    // A peer that stops in the middle of a packet does not hold up the stop.
    CRawPeer stalled(port);
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(stalled.send({0x00, 0x40, 1, 2, 3}));
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
    EXPECT_GE(host->waitContains("hmihost: stopped"), 0);
    // Only the refused frames were reported.
    const std::string err = hostErrors();
    size_t reports = 0;
    for (size_t at = err.find("ASSERTION FAILED: bRet"); at != std::string::npos;
         at = err.find("ASSERTION FAILED: bRet", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << err;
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

} // namespace
