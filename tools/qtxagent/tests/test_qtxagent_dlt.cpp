// The DLT bridge of qtxagent: the id rules and the record framing on their
// own, then end to end with a real trace client, a private dlt-daemon (its
// own FIFO folder, port and configuration), dlt-receive capturing what
// reaches the daemon and dlt-control setting a context's log level.
#include "CQtxDltIdMap.h"
#include "CQtxDltIds.h"
#include "CQtxDltRecord.h"
#include "CQtxTestPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

// Bound on what the DLT side shows; generous, only a fault reaches it.
const int kDltWaitMs = 30000;

// Ids are made from the name alone: the same name gives the same id in any
// run, whatever else registers. These values are what users' dlt-control
// commands and filters name: a change of them breaks those.
TEST(DltIds, DerivedFromTheNameAlone)
{
    struct {
        const char* name;
        unsigned int nTry;
        const char* id;
    } cases[] = {
        {"e2e", 0, "E2E"},                          // four letters or digits at most: those
        {"a_b", 0, "AB"},
        {"e2e", 1, "E28P"},                         // then the hashed form
        {"hmihost", 0, "HMFJ"},                     // two of the last word, two of the hash
        {"Sample_CSampleClock", 0, "CLLB"},         // the last word: Clock
        {"Sample_CSampleStreamEcho", 0, "ECH6"},
        {"Sample_CSampleJournal_minLevel", 0, "LE6P"},
        {"E2E_Client", 0, "CL9T"},
        {"EvLoop_CHmiExecutorTaskEvent_run", 0, "RUVI"},
        {"HTTPServer", 0, "HTBM"},                  // upper-case runs stay one word
        {"Log<>_Impl_StreamData", 0, "DAZB"},
        {"Sample_x", 0, "SAY8"},                    // the last word of two letters or more
        {"x_y_z_w_v", 0, "XY8P"},                   // none: the first two letters
        {"---", 0, "XX1Y"},                         // no letters at all
        {"Peer_CScope89", 0, "CSZI"},               // these two collide ...
        {"Peer_CScope102", 0, "CSZI"},
        {"Peer_CScope89", 1, "CSZJ"},               // ... the next try is the hash + 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CQtxDltIds::derive(c.name, c.nTry), c.id) << c.name << " try " << c.nTry;
    }
}

// The mapping file fixes ids; derived ids step aside for the fixed ones and
// for the taken ones, and never run out before every try was made.
TEST(DltIds, ChoiceHonoursTheMapAndWhatIsTaken)
{
    hmitest::CTestTempDir dir("qtxdltids");
    CQtxDltIdMap map;
    std::string error;
    ASSERT_TRUE(map.load(dir.write("ids", "# fixed ids\n"
                                          "Sample_CSampleClock   CLK   # the clock\n"
                                          "\n"
                                          "  Other_Scope CLLB\n"   // the clock's derived id, given to another scope
                                          "@hmihost HMIH\n"
                                          "@other CL9T\n"),        // an application id: contexts may have it
                         error))
        << error;
    EXPECT_EQ(map.size(), 4u);
    struct {
        const char* name;
        bool bApplication;
        std::set<std::string> taken;
        const char* id;
    } cases[] = {
        {"Sample_CSampleClock", false, {}, "CLK"},
        {"Sample_CSampleClock", true, {}, "CLLB"},           // a client of that name: not mapped
        {"Sample_CSampleClock", false, {"CLK"}, "CLLC"},     // fixed id taken: the derived tries, CLLB fixed for another
        {"Other_Scope", false, {}, "CLLB"},
        {"hmihost", true, {}, "HMIH"},
        {"hmihost", true, {"HMIH"}, "HMFJ"},                 // a second client of the name
        {"hmihost", true, {"HMIH", "HMFJ"}, "HMFK"},
        {"E2E_Client", false, {}, "CL9T"},                   // only application ids are fixed for 'other'
        {"e2e", true, {"E2E"}, "E28P"},
    };
    for (const auto& c : cases) {
        const std::string id = CQtxDltIds::choose(c.name, c.bApplication, c.taken, map);
        EXPECT_EQ(id, c.id) << c.name;
    }
    // Forty clients of one name: forty different ids.
    std::set<std::string> taken;
    for (int i = 0; i < 40; ++i) {
        const std::string id = CQtxDltIds::choose("worker", true, taken, CQtxDltIdMap());
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(taken.insert(id).second) << id;
    }
    // Every try of a name taken: none left.
    std::set<std::string> all;
    for (unsigned int n = 0; n <= 1296; ++n) {
        all.insert(CQtxDltIds::derive("e2e", n));
    }
    EXPECT_EQ(CQtxDltIds::choose("e2e", false, all, CQtxDltIdMap()), "");
}

TEST(DltRecord, FramesAndRefusesWhatCannotBeARecord)
{
    CQtxDltRecord a;
    a.cType = 'L';
    a.contextId = "CLIE";
    a.nLevel = 4;
    const std::string text = "hello";
    a.body.assign(text.begin(), text.end());
    CQtxDltRecord b;
    b.cType = 'R';
    b.contextId = "AB";
    b.nLevel = 5;
    b.body = std::vector<unsigned char>(3000, 0xAB);  // cut to the largest body

    std::vector<unsigned char> in = a.encode();
    const std::vector<unsigned char> second = b.encode();
    in.insert(in.end(), second.begin(), second.end());
    // Byte by byte: nothing is taken before a record is whole.
    std::vector<unsigned char> partial;
    std::vector<CQtxDltRecord> got;
    size_t offset = 0;
    for (unsigned char byte : in) {
        partial.push_back(byte);
        CQtxDltRecord r;
        bool bBad = true;
        while (CQtxDltRecord::take(partial, offset, r, bBad)) {
            got.push_back(r);
        }
        ASSERT_FALSE(bBad);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].contextId, "CLIE");
    EXPECT_EQ(got[0].nLevel, 4);
    EXPECT_EQ(std::string(got[0].body.begin(), got[0].body.end()), "hello");
    EXPECT_EQ(got[1].contextId, "AB");
    EXPECT_EQ(got[1].body.size(), CQtxDltRecord::kMaxBody);

    struct {
        std::vector<unsigned char> bytes;
        bool bBad;
    } broken[] = {
        {{'X', 'A', 'B', 'C', 'D', 0, 1, 4}, true},           // unknown type
        {{'L', 'A', 'B', 'C', 'D', 0, 0}, true},              // no level byte
        {{'L', 'A', 'B', 'C', 'D', 0xFF, 0xFF, 4}, true},     // announces more than a record holds
        {{'L', 'A', 'B', 'C', 'D', 0, 9, 4, 'x'}, false},     // announced, not there yet
    };
    for (const auto& c : broken) {
        size_t at = 0;
        CQtxDltRecord r;
        bool bBad = false;
        EXPECT_FALSE(CQtxDltRecord::take(c.bytes, at, r, bBad));
        EXPECT_EQ(bBad, c.bBad);
        EXPECT_EQ(at, 0u);
    }
}

bool executable(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

// A TCP port nobody listens on right now.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool isFifo(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A dlt-daemon of the test's own: FIFOs, control socket, logs and stored
// configuration in a scratch folder, a free TCP port.
class PrivateDltDaemon {
public:
    explicit PrivateDltDaemon(const hmitest::CTestTempDir& dir) : m_dir(dir.path())
    {
        m_port = freePort();
        const std::string conf = dir.write("dlt.conf",
            "ECUId = QTXT\n"
            "SendContextRegistration = 1\n"
            "LoggingMode = 2\n"
            "LoggingLevel = 6\n"
            "LoggingFilename = " + m_dir + "/daemon.log\n"
            "ControlSocketPath = " + m_dir + "/ctrl.sock\n"
            "PersistanceStoragePath = " + m_dir + "\n"
            "OfflineTraceDirectory = " + m_dir + "\n"
            "UDPConnectionSetup = 0\n"
            "SharedMemorySize = 100000\n"
            "RingbufferMinSize = 500000\n"
            "RingbufferMaxSize = 10000000\n"
            "RingbufferStepSize = 500000\n");
        hmitest::SChildOptions o;
        o.captureStdout = false;
        o.stderrFile = "/dev/null";
        if (m_port > 0) {
            m_pProcess.reset(new CTestChildProcess(
                {"/usr/bin/dlt-daemon", "-c", conf, "-t", m_dir, "-p", std::to_string(m_port)}, o));
        }
    }
    // True once the daemon's FIFO is there (bounded).
    bool ready() const
    {
        return m_pProcess && m_pProcess->started() &&
               hmitest::waitUntil([this] { return isFifo(m_dir + "/dlt"); }, 20000);
    }
    int port() const { return m_port; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
    int m_port = -1;
    std::unique_ptr<CTestChildProcess> m_pProcess;  // killed and reaped when the object goes
};

hmitest::SChildOptions agentOptions(const std::string& pipeDir)
{
    hmitest::SChildOptions o;
    o.pipeStdin = true;
    o.env = {"DLT_PIPE_DIR=" + pipeDir};
    return o;
}

hmitest::SChildOptions clientOf(const std::string& sock)
{
    return CQtxTestPeer::clientOf(sock);
}

#define FOUND(line) EXPECT_FALSE((line).empty())

class DltBridge : public ::testing::Test {
protected:
    // A private daemon in 'dir' into rpDaemon; left null (and the test
    // skipped) where none can run.
    void startDaemon(const hmitest::CTestTempDir& dir, std::unique_ptr<PrivateDltDaemon>& rpDaemon)
    {
        if (!executable("/usr/bin/dlt-daemon")) {
            GTEST_SKIP() << "/usr/bin/dlt-daemon is missing (Debian package dlt-daemon)";
        }
        std::unique_ptr<PrivateDltDaemon> daemon(new PrivateDltDaemon(dir));
        if (!daemon->ready()) {
            GTEST_SKIP() << "a private dlt-daemon cannot be run here (no FIFO in " << dir.path() << ")";
        }
        rpDaemon = std::move(daemon);
    }

    void SetUp() override
    {
        if (std::string(DLT_CLIENT_BIN).empty()) {
            GTEST_SKIP() << "the trace client process is not built (HMI_BUILD_TOOLS with qtxapi tests)";
        }
    }
};

TEST_F(DltBridge, ForwardsEventsAndTakesLevelsFromDltTools)
{
    for (const char* tool : {"/usr/bin/dlt-daemon", "/usr/bin/dlt-receive", "/usr/bin/dlt-control", "/usr/bin/stdbuf"}) {
        if (!executable(tool)) {
            GTEST_SKIP() << tool << " is missing (Debian packages dlt-daemon and dlt-tools)";
        }
    }
    hmitest::CTestTempDir dir("qtxdlt");
    PrivateDltDaemon daemon(dir);
    if (!daemon.ready()) {
        GTEST_SKIP() << "a private dlt-daemon cannot be run here (no FIFO in " << dir.path()
                     << "; see daemon.log there)";
    }
    const std::string port = std::to_string(daemon.port());
    // Line-buffered: dlt-receive prints through stdio into a pipe.
    CTestChildProcess receive({"/usr/bin/stdbuf", "-oL", "/usr/bin/dlt-receive", "-a", "-p", port, "127.0.0.1"});
    // The daemon greets every new connection.
    ASSERT_FALSE(receive.waitFor({"New client connection"}, kDltWaitMs).empty()) << receive.output();

    const std::string sock = dir.file("agent.sock");
    CTestChildProcess agent({QTXAGENT_BIN, "--dlt", "--json", "--socket", sock}, agentOptions(daemon.dir()));
    ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
    CTestChildProcess client({DLT_CLIENT_BIN, "e2e"}, clientOf(sock));
    FOUND(agent.waitFor({"\"event\":\"dlt\"", "\"process\":\"e2e\"", "\"app\":\"E2E\""}));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"text\":\"hello from e2e\""}));  // still shown

    FOUND(agent.waitFor({"\"event\":\"dlt-context\"", "\"scope\":\"E2E_Client\"", "\"context\":\"CL9T\""}));
    // Application E2E (dlt-receive pads it with '-'), context CL9T (the scope
    // E2E_Client), levels mapped; the hex dump is a raw payload.
    struct {
        const char* level;
        const char* text;
    } events[] = {
        {" log info ", "[hello from e2e]"},
        {" log debug ", "[01'02'ab]"},
        {" log error ", "[error 7]"},
        {" log warn ", "[warning 8]"},
    };
    for (const auto& e : events) {
        EXPECT_FALSE(receive.waitFor({" E2E- CL9T ", e.level, e.text}, kDltWaitMs).empty()) << e.level << e.text;
    }

    // dlt-control sets the context to verbose: the agent sets the client's
    // scope to error, warning, trace, hex, entry and exit (0x3f); the client
    // waits for exactly that to trace its way out.
    std::string out;
    EXPECT_EQ(CTestChildProcess::run({"/usr/bin/dlt-control", "-p", port, "-a", "E2E", "-c", "CL9T", "-l", "6",
                                      "127.0.0.1"},
                                     hmitest::SChildOptions(), &out),
              0)
        << out;
    FOUND(agent.waitFor({"\"event\":\"level\"", "\"scope\":\"E2E_Client\"", "\"level\":63"}));
    EXPECT_FALSE(receive.waitFor({" E2E- CL9T ", " log verbose ", "[entry]"}, kDltWaitMs).empty());
    EXPECT_FALSE(receive.waitFor({" E2E- CL9T ", " log info ", "[inside]"}, kDltWaitMs).empty());
    EXPECT_FALSE(receive.waitFor({" E2E- CL9T ", " log verbose ", "[exit]"}, kDltWaitMs).empty());
    EXPECT_EQ(client.wait(), 0);
    FOUND(agent.waitFor({"\"event\":\"disconnected\"", "\"process\":\"e2e\""}));

    kill(agent.pid(), SIGTERM);
    FOUND(agent.waitFor({"\"event\":\"exit\""}));
    EXPECT_EQ(agent.wait(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << "agent:\n" << agent.output() << "\nreceived:\n" << receive.output() << "\ndaemon log:\n"
                      << hmitest::readText(dir.file("daemon.log"));
    }
}

// The agent's children (its forwarding processes), from /proc.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    const std::string text = hmitest::readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                               "/children");
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty()) {
            out.push_back(pid_t(std::stol(word)));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST_F(DltBridge, ForwardingProcessThatDiesIsReportedOnceAndTheAgentServesOn)
{
    hmitest::CTestTempDir dir("qtxdlt");
    std::unique_ptr<PrivateDltDaemon> daemon;
    startDaemon(dir, daemon);
    if (!daemon) {
        return;
    }
    const std::string sock = dir.file("agent.sock");
    CTestChildProcess agent({QTXAGENT_BIN, "--dlt", "--json", "--socket", sock}, agentOptions(daemon->dir()));
    ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
    CTestChildProcess client({DLT_CLIENT_BIN, "e2e"}, clientOf(sock));
    FOUND(agent.waitFor({"\"event\":\"dlt\"", "\"app\":\"E2E\""}));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"text\":\"hello from e2e\""}));
    std::vector<pid_t> children;
    ASSERT_TRUE(hmitest::waitUntil([&] { return !(children = childrenOf(agent.pid())).empty(); }, 10000));
    for (pid_t child : children) {
        kill(child, SIGKILL);
    }
    FOUND(agent.waitFor({"\"event\":\"dlt\"", "events are not forwarded to DLT"}));
    // Served on: a level command still reaches the client, which then ends.
    EXPECT_TRUE(agent.write("level E2E_Client 63\n"));
    FOUND(agent.waitFor({"\"event\":\"level\"", "\"level\":63"}));
    FOUND(agent.waitFor({"\"kind\":\"exit\""}));
    EXPECT_EQ(client.wait(), 0);
    FOUND(agent.waitFor({"\"event\":\"disconnected\""}));
    // The killed process is reaped, not left behind as a zombie.
    EXPECT_TRUE(hmitest::waitUntil([&] { return childrenOf(agent.pid()).empty(); }, 10000));
    kill(agent.pid(), SIGTERM);
    EXPECT_EQ(agent.wait(), 0);
    int reports = 0;
    for (const auto& line : agent.lines()) {
        reports += line.find("\"event\":\"dlt\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reports, 2) << agent.output();  // the application, then the one failure
}

TEST_F(DltBridge, WithoutDaemonReportsOnceAndServesOn)
{
    hmitest::CTestTempDir dir("qtxdlt");  // no daemon's FIFO in here
    const std::string sock = dir.file("agent.sock");
    CTestChildProcess agent({QTXAGENT_BIN, "--dlt", "--json", "--socket", sock}, agentOptions(dir.path()));
    ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
    for (int round = 0; round < 2; ++round) {
        CTestChildProcess client({DLT_CLIENT_BIN, "e2e"}, clientOf(sock));
        FOUND(agent.waitFor({"\"event\":\"trace\"", "\"text\":\"hello from e2e\""}));
        FOUND(agent.waitFor({"\"kind\":\"warning\"", "\"text\":\"warning 8\""}));
        EXPECT_TRUE(agent.write("level E2E_Client 63\n"));
        EXPECT_EQ(client.wait(), 0);
        FOUND(agent.waitFor({"\"event\":\"disconnected\""}));
    }
    kill(agent.pid(), SIGTERM);
    EXPECT_EQ(agent.wait(), 0);
    int reports = 0;
    for (const auto& line : agent.lines()) {
        reports += line.find("\"event\":\"dlt\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reports, 1) << agent.output();
    EXPECT_NE(agent.output().find("no DLT daemon"), std::string::npos) << agent.output();
}

// A peer client with one scope that answers the agent as a client does.
void servePeer(CQtxTestPeer& peer, const std::string& sock, const std::string& name)
{
    peer.entries()[0x100] = {name + "_Scope", 0x3c, "", false};
    ASSERT_TRUE(peer.connect(sock));
    ASSERT_TRUE(peer.registerAs(name));
    peer.startServing();
}

int countLines(const CTestChildProcess& p, const std::vector<std::string>& needles)
{
    return CQtxTestPeer::countLines(p, needles);
}

// No more forwarding processes than --dlt-max: the clients beyond are shown
// but not forwarded, said in a line; a client after one that went gets one.
TEST_F(DltBridge, ForwardingProcessesAreBounded)
{
    hmitest::CTestTempDir dir("qtxdlt");
    std::unique_ptr<PrivateDltDaemon> daemon;
    startDaemon(dir, daemon);
    if (!daemon) {
        return;
    }
    const std::string sock = dir.file("agent.sock");
    CTestChildProcess agent({QTXAGENT_BIN, "--dlt", "--json", "--dlt-max", "2", "--socket", sock},
                            agentOptions(daemon->dir()));
    ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
    std::vector<std::unique_ptr<CQtxTestPeer>> peers;
    const char* names[] = {"pa", "pb", "pc", "pd"};
    for (const char* name : names) {
        peers.emplace_back(new CQtxTestPeer);
        servePeer(*peers.back(), sock, name);
        FOUND(agent.waitFor({"\"event\":\"dlt\"", std::string("\"process\":\"") + name + "\""}));
    }
    EXPECT_EQ(countLines(agent, {"\"event\":\"dlt\"", "\"app\":"}), 2);
    EXPECT_EQ(countLines(agent, {"\"event\":\"dlt\"", "run already (--dlt-max 2)", "not forwarded to DLT"}), 2);
    EXPECT_EQ(childrenOf(agent.pid()).size(), 2u);

    // One forwarded client goes: its process ends, the next client gets one.
    peers[0].reset();
    FOUND(agent.waitFor({"\"event\":\"disconnected\"", "\"process\":\"pa\""}));
    EXPECT_TRUE(hmitest::waitUntil([&] { return childrenOf(agent.pid()).size() == 1; }, kDltWaitMs));
    CQtxTestPeer late;
    servePeer(late, sock, "pe");
    FOUND(agent.waitFor({"\"event\":\"dlt\"", "\"process\":\"pe\"", "\"app\":\"PE\""}));
    EXPECT_EQ(childrenOf(agent.pid()).size(), 2u);
    kill(agent.pid(), SIGTERM);
    EXPECT_EQ(agent.wait(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << "agent:\n" << agent.output();
    }
}

// A burst of 5000 events reaches the daemon whole at the default settings;
// with a small queue the drops are counted and reported, in the agent's
// output and as a DLT warning, and what was not dropped arrives.
TEST_F(DltBridge, BurstArrivesWholeAndEveryDropIsReported)
{
    for (const char* tool : {"/usr/bin/dlt-receive", "/usr/bin/stdbuf"}) {
        if (!executable(tool)) {
            GTEST_SKIP() << tool << " is missing (Debian package dlt-tools)";
        }
    }
    hmitest::CTestTempDir dir("qtxdlt");
    std::unique_ptr<PrivateDltDaemon> daemon;
    startDaemon(dir, daemon);
    if (!daemon) {
        return;
    }
    const std::string port = std::to_string(daemon->port());
    CTestChildProcess receive({"/usr/bin/stdbuf", "-oL", "/usr/bin/dlt-receive", "-a", "-p", port, "127.0.0.1"});
    ASSERT_FALSE(receive.waitFor({"New client connection"}, kDltWaitMs).empty()) << receive.output();

    const int kBurst = 5000;
    struct {
        const char* name;
        const char* appId;
        std::vector<std::string> options;
        bool bWhole;
    } runs[] = {
        {"burst", "BUM9", {}, true},
        {"drops", "DR19", {"--dlt-queue", "1"}, false},
    };
    for (const auto& run : runs) {
        const std::string sock = dir.file(std::string(run.name) + ".sock");
        std::vector<std::string> args{QTXAGENT_BIN, "--dlt", "--json", "--socket", sock};
        args.insert(args.end(), run.options.begin(), run.options.end());
        CTestChildProcess agent(args, agentOptions(daemon->dir()));
        ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
        CQtxTestPeer peer;
        servePeer(peer, sock, run.name);
        FOUND(agent.waitFor({"\"event\":\"dlt-context\"", "\"process\":\"" + std::string(run.name) + "\""}));
        // For the drops, the forwarding process stops taking records for a
        // while: its pipe fills, then the queue.
        std::vector<pid_t> stopped;
        if (!run.bWhole) {
            ASSERT_TRUE(hmitest::waitUntil([&] { return !(stopped = childrenOf(agent.pid())).empty(); }, kDltWaitMs));
            for (pid_t child : stopped) {
                kill(child, SIGSTOP);
            }
        }
        std::vector<uint8_t> burst;
        for (int i = 0; i < kBurst; ++i) {
            const std::vector<uint8_t> e = CQtxTestPeer::traceEvent(0x100, 4, std::string(run.name) + " " + std::to_string(i));
            burst.insert(burst.end(), e.begin(), e.end());
        }
        ASSERT_TRUE(peer.send(burst));
        FOUND(agent.waitFor({"\"event\":\"trace\"", "\"text\":\"" + std::string(run.name) + " " + std::to_string(kBurst - 1) + "\""}));
        for (pid_t child : stopped) {
            kill(child, SIGCONT);
        }
        peer.stopServing();
        peer.close();  // the rest of the queue goes, then the process ends
        FOUND(agent.waitFor({"\"event\":\"disconnected\""}));

        const std::string app = std::string(" ") + run.appId + " ";
        const std::string prefix = "[" + std::string(run.name) + " ";
        long dropped = 0;
        auto arrived = [&] { return countLines(receive, {app, " log info ", prefix}); };
        if (run.bWhole) {
            EXPECT_TRUE(hmitest::waitUntil([&] { return arrived() == kBurst; }, kDltWaitMs)) << arrived();
            EXPECT_EQ(countLines(agent, {"\"event\":\"dlt-dropped\""}), 0);
        } else {
            FOUND(agent.waitFor({"\"event\":\"dlt-dropped\"", "\"process\":\"drops\""}));
            for (const auto& line : agent.lines()) {
                const size_t at = line.find("\"event\":\"dlt-dropped\"") != std::string::npos ? line.find("\"count\":")
                                                                                                : std::string::npos;
                dropped += at != std::string::npos ? std::atol(line.c_str() + at + 8) : 0;
            }
            EXPECT_GT(dropped, 0);
            FOUND(receive.waitFor({app, " QTXA ", " log warn ", "not forwarded to DLT"}, kDltWaitMs));
            // Every event either arrived or was counted.
            EXPECT_TRUE(hmitest::waitUntil([&] { return arrived() + dropped == kBurst; }, kDltWaitMs))
                << arrived() << " arrived, " << dropped << " dropped";
        }
        std::cout << "[ figures  ] " << run.name << ": " << arrived() << " of " << kBurst << " events reached DLT, "
                  << dropped << " reported dropped" << std::endl;
        kill(agent.pid(), SIGTERM);
        EXPECT_EQ(agent.wait(), 0);
        if (HasFailure()) {
            ADD_FAILURE() << "agent (last 3000 bytes):\n" << agent.output().substr(agent.output().size() > 3000 ? agent.output().size() - 3000 : 0);
        }
    }
}

// A mapping file that breaks a rule stops the agent before it serves:
// exit 2 and the line of the fault.
TEST(DltIdsFile, BadFilesNameTheirLine)
{
    hmitest::CTestTempDir dir("qtxdltids");
    struct {
        std::string text;
        const char* error;  // after "FILE:"
    } cases[] = {
        {"Sample_CSampleClock\n", "1: error: expected 'SCOPE_NAME ID' or '@CLIENT ID', found 1 fields"},
        {"# ok\nA_B CLK extra\n", "2: error: expected 'SCOPE_NAME ID' or '@CLIENT ID', found 3 fields"},
        {"A_B TOOLONG\n", "1: error: id 'TOOLONG' is not 1 to 4 letters, digits or '_'"},
        {"A_B C-K\n", "1: error: id 'C-K' is not 1 to 4 letters, digits or '_'"},
        {"A_B QTXA\n", "1: error: id QTXA is the agent's own context; no scope gets it"},
        {"A_B CLK\n\nA_B CLK2\n", "3: error: A_B is mapped already on line 1"},
        {"A_B CLK\nC_D CLK\n", "2: error: id CLK is given already on line 1"},
        {"@h HM\n@g HM\n", "2: error: id HM is given already on line 1"},
        {"@ HM\n", "1: error: '@' without a client name"},
        {std::string(5000, 'x') + " ID\n", "1: error: line longer than 4096 characters"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = dir.write("bad" + std::to_string(++n), c.text);
        hmitest::SChildOptions o;
        o.stderrFile = dir.file("err" + std::to_string(n));
        std::string out;
        EXPECT_EQ(CTestChildProcess::run({QTXAGENT_BIN, "--dlt-ids", file, "--socket", dir.file("never.sock")}, o,
                                         &out),
                  2)
            << c.text;
        EXPECT_EQ(hmitest::readText(o.stderrFile), file + ":" + c.error + "\n") << c.text;
        struct stat st;
        EXPECT_NE(lstat(dir.file("never.sock").c_str(), &st), 0);  // never served
    }
    hmitest::SChildOptions o;
    o.stderrFile = dir.file("err-missing");
    EXPECT_EQ(CTestChildProcess::run({QTXAGENT_BIN, "--dlt-ids", dir.file("missing"), "--dlt-id", "x"}, o), 2);
    EXPECT_NE(hmitest::readText(o.stderrFile).find(dir.file("missing") + ": error: cannot read"), std::string::npos);
    // A good file: --dlt-id shows what it fixes.
    const std::string good = dir.write("good", "Sample_CSampleClock CLK\n@hmihost HMIH\n");
    std::string out;
    EXPECT_EQ(CTestChildProcess::run({QTXAGENT_BIN, "--dlt-ids", good, "--dlt-id", "Sample_CSampleClock", "--dlt-id",
                                      "@hmihost", "--dlt-id", "Sample_CSampleStreamEcho"},
                                     hmitest::SChildOptions(), &out),
              0);
    EXPECT_EQ(out, "Sample_CSampleClock CLK\n@hmihost HMIH\nSample_CSampleStreamEcho ECH6\n");
}

// The value of a JSON string field of an output line ("" when absent).
std::string field(const std::string& line, const std::string& key)
{
    const std::string head = "\"" + key + "\":\"";
    const size_t at = line.find(head);
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = line.find('"', at + head.size());
    return line.substr(at + head.size(), end - at - head.size());
}

// The README's dlt-control example: application, context and the scope its
// comment names.
struct SReadmeExample {
    std::string app;
    std::string context;
    std::string scope;
};
SReadmeExample readmeExample()
{
    SReadmeExample e;
    std::istringstream in(hmitest::readText(README_FILE));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 12, "dlt-control ") != 0 || line.find(" -c ") == std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            if (w == "-a") {
                words >> e.app;
            } else if (w == "-c") {
                words >> e.context;
            } else if (w.compare(0, 7, "Sample_") == 0) {
                e.scope = w;
            }
        }
        break;
    }
    return e;
}

// Two runs whose client made the same scopes in opposite orders (other scope
// numbers too) get the same context ids, the mapping file's one among them;
// of two names with the same derived id, the one first in name order keeps
// it in both runs. dlt-control with the README's ids reaches the scope the
// README names.
TEST_F(DltBridge, IdsDoNotDependOnTheOrderAndTheReadmeExampleReachesItsScope)
{
    if (!executable("/usr/bin/dlt-control")) {
        GTEST_SKIP() << "/usr/bin/dlt-control is missing (Debian package dlt-tools)";
    }
    const SReadmeExample example = readmeExample();
    ASSERT_FALSE(example.app.empty() || example.context.empty() || example.scope.empty())
        << "no 'dlt-control -a APP -c CTX ... # Sample_...' line in " << README_FILE;
    hmitest::CTestTempDir dir("qtxdlt");
    std::unique_ptr<PrivateDltDaemon> daemon;
    startDaemon(dir, daemon);
    if (!daemon) {
        return;
    }
    const std::string ids = dir.write("ids", "# fixed\nSample_CSampleWorker WRK\n");
    std::vector<std::string> names = {"Sample_CSampleClock",   "Sample_CSampleCounter",  "Sample_CSampleStreamEcho",
                                      "Sample_CSampleJournal", "Sample_CSampleWorker",   "Sample_CSampleScreens",
                                      "Sample_CSampleVariants", "Peer_CScope89",          "Peer_CScope102"};
    std::map<std::string, std::string> first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "in order" : "reversed");
        const std::string sock = dir.file("agent" + std::to_string(run) + ".sock");
        CTestChildProcess agent({QTXAGENT_BIN, "--dlt", "--json", "--dlt-ids", ids, "--socket", sock},
                                agentOptions(daemon->dir()));
        ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
        CQtxTestPeer peer;
        for (size_t i = 0; i < names.size(); ++i) {
            peer.entries()[uint32_t(0x100 + 7 * run + i)] = {names[i], 0x3c, "", false};
        }
        ASSERT_TRUE(peer.connect(sock));
        ASSERT_TRUE(peer.registerAs("hmihost"));
        peer.startServing();
        FOUND(agent.waitFor({"\"event\":\"dlt\"", "\"app\":\"" + example.app + "\""}));
        ASSERT_TRUE(hmitest::waitUntil(
            [&] { return countLines(agent, {"\"event\":\"dlt-context\""}) == int(names.size()); }, kDltWaitMs))
            << agent.output();
        std::map<std::string, std::string> got;
        for (const auto& line : agent.lines()) {
            if (line.find("\"event\":\"dlt-context\"") != std::string::npos) {
                got[field(line, "scope")] = field(line, "context");
            }
        }
        EXPECT_EQ(got["Sample_CSampleWorker"], "WRK");
        EXPECT_EQ(got["Peer_CScope102"], "CSZI");  // first in name order
        EXPECT_EQ(got["Peer_CScope89"], "CSZJ");
        EXPECT_EQ(got[example.scope], example.context);
        if (run == 0) {
            first = got;
        } else {
            EXPECT_EQ(got, first);
        }
        // The README's command reaches the scope it names, and only that one.
        // The forwarding process registers the contexts a moment after the
        // agent named them: a command before that finds no context, so it
        // is given again until it took effect (setting the level a context
        // has already changes nothing).
        std::string level;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDltWaitMs);
        while (level.empty() && std::chrono::steady_clock::now() < deadline) {
            std::string out;
            EXPECT_EQ(CTestChildProcess::run({"/usr/bin/dlt-control", "-p", std::to_string(daemon->port()), "-a",
                                              example.app, "-c", example.context, "-l", "6", "127.0.0.1"},
                                             hmitest::SChildOptions(), &out),
                      0)
                << out;
            level = agent.waitFor({"\"event\":\"level\"", "\"scope\":\"" + example.scope + "\"", "\"level\":63"},
                                  1000);
        }
        FOUND(level);
        EXPECT_EQ(countLines(agent, {"\"event\":\"level\""}), 1) << agent.output();
        std::reverse(names.begin(), names.end());
        kill(agent.pid(), SIGTERM);
        EXPECT_EQ(agent.wait(), 0);
        if (HasFailure()) {
            ADD_FAILURE() << "agent:\n" << agent.output();
        }
    }
}

} // namespace
