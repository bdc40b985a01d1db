// qtxagent against hostile and broken peers: a client that never reads, one
// that never answers, silent connections, descriptors running out, trace
// texts with control characters, a second agent on the same socket. Peers
// are this test's own sockets (CQtxTestPeer) and real client processes.
#include "CQtxTestPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

const int kWaitMs = CQtxTestPeer::kWaitMs;

hmitest::SChildOptions withPipes()
{
    hmitest::SChildOptions o;
    o.pipeStdin = true;
    return o;
}

hmitest::SChildOptions clientOf(const std::string& sock)
{
    return CQtxTestPeer::clientOf(sock);
}

// The agent on the socket 'sock' with further options, once it listens.
std::unique_ptr<CTestChildProcess> startAgent(const std::string& sock, const std::vector<std::string>& options = {"--json"})
{
    std::vector<std::string> args{QTXAGENT_BIN, "--socket", sock};
    args.insert(args.end(), options.begin(), options.end());
    std::unique_ptr<CTestChildProcess> agent(new CTestChildProcess(args, withPipes()));
    EXPECT_FALSE(agent->waitFor({"listening"}).empty());
    return agent;
}

#define FOUND(line) EXPECT_FALSE((line).empty())

// Milliseconds since 'start'.
long msSince(std::chrono::steady_clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
}

// Processor time the process used so far, in clock ticks (user + system).
long cpuTicks(pid_t pid)
{
    const std::string stat = hmitest::readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

// The largest resident size of the process so far, in KiB.
long peakRssKb(pid_t pid)
{
    std::istringstream in(hmitest::readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Ends the agent with SIGTERM: its exit code (bounded wait); the time it
// took goes to the test's record and the log.
int terminate(CTestChildProcess& agent, const char* what)
{
    const auto start = std::chrono::steady_clock::now();
    kill(agent.pid(), SIGTERM);
    const int rc = agent.wait(20000);
    const long ms = msSince(start);
    ::testing::Test::RecordProperty(std::string("sigterm_ms_") + what, int(ms));
    std::cout << "[ figures  ] SIGTERM to exit (" << what << "): " << ms << " ms" << std::endl;
    return rc;
}

void dumpOnFailure(const CTestChildProcess& agent)
{
    if (::testing::Test::HasFailure()) {
        const std::string out = agent.output();
        ADD_FAILURE() << "agent said (last 4000 bytes):\n" << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    }
}

// A client that never reads gets its messages queued, not waited for: the
// agent serves everyone else, drops that client once its queue is over the
// bound, and SIGTERM ends it at once with a client still stuck.
TEST(QtxAgentPeers, ClientThatNeverReadsStallsNobody)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    const std::unique_ptr<CTestChildProcess> pAgent = startAgent(sock);
    CTestChildProcess& agent = *pAgent;
    CQtxTestPeer quiet;  // stays connected, never reads
    CQtxTestPeer stuck;  // gets more than its bound
    ASSERT_TRUE(quiet.connect(sock));
    ASSERT_TRUE(quiet.registerAs("quiet"));
    ASSERT_TRUE(stuck.connect(sock));
    ASSERT_TRUE(stuck.registerAs("stuck"));
    FOUND(agent.waitFor({"\"event\":\"connected\"", "\"process\":\"stuck\""}));

    // Commands for the two, from a thread of its own: an agent that waits
    // for a client would block this writer, not the test.
    std::atomic<bool> written{false};
    std::thread writer([&agent, &written] {
        std::string lines;
        for (int i = 0; i < 2000; ++i) {
            lines += "@quiet silence on\n";
        }
        for (int i = 0; i < 150000; ++i) {
            lines += "@stuck silence on\n";
        }
        agent.write(lines);
        written = true;
    });
    CTestChildProcess client({E2E_CLIENT_BIN, "e2e"}, clientOf(sock));
    FOUND(agent.waitFor({"\"event\":\"connected\"", "\"process\":\"e2e\""}, kWaitMs));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"process\":\"e2e\"", "\"text\":\"hello from e2e\""}, kWaitMs));
    FOUND(agent.waitFor({"\"event\":\"dropped\"", "\"process\":\"stuck\"", "does not read"}, kWaitMs));
    EXPECT_TRUE(stuck.waitClosed());
    // The client that reads is served on (once the writer is through: the
    // two would mix their lines).
    if (hmitest::waitUntil([&written] { return written.load(); }, kWaitMs)) {
        EXPECT_TRUE(agent.write("@e2e level E2E_Client 63\n"));
        FOUND(agent.waitFor({"\"event\":\"level\"", "\"process\":\"e2e\"", "\"level\":63"}, kWaitMs));
        EXPECT_EQ(client.wait(kWaitMs), 0);
    } else {
        ADD_FAILURE() << "the agent did not take its commands";
        kill(client.pid(), SIGKILL);
    }

    EXPECT_EQ(terminate(agent, "stuck_client"), 0);
    writer.join();
    int quietDropped = 0;
    for (const auto& line : agent.lines()) {
        quietDropped += line.find("\"process\":\"quiet\"") != std::string::npos &&
                        line.find("\"event\":\"dropped\"") != std::string::npos;
    }
    EXPECT_EQ(quietDropped, 0);  // under its bound: kept
    dumpOnFailure(agent);
}

// Connections over the limit are refused, silent ones are closed after the
// registration time-out; a real client gets in afterwards.
TEST(QtxAgentPeers, ConnectionLimitAndRegistrationTimeOut)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    const std::unique_ptr<CTestChildProcess> pAgent =
        startAgent(sock, {"--json", "--max-clients", "4", "--register-timeout", "2"});
    CTestChildProcess& agent = *pAgent;
    std::vector<std::unique_ptr<CQtxTestPeer>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.emplace_back(new CQtxTestPeer);
        ASSERT_TRUE(silent.back()->connect(sock));
    }
    CQtxTestPeer over;
    ASSERT_TRUE(over.connect(sock));
    EXPECT_TRUE(over.waitClosed());
    FOUND(agent.waitFor({"\"event\":\"refused\"", "4 connections"}));
    for (auto& peer : silent) {
        EXPECT_TRUE(peer->waitClosed());
    }
    for (int i = 0; i < 4; ++i) {
        FOUND(agent.waitFor({"\"event\":\"dropped\"", "no registration within 2 s"}));
    }
    CTestChildProcess client({E2E_CLIENT_BIN, "late"}, clientOf(sock));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"process\":\"late\"", "\"text\":\"hello from late\""}));
    kill(client.pid(), SIGKILL);
    EXPECT_EQ(terminate(agent, "limit"), 0);
    dumpOnFailure(agent);
}

// With descriptors used up, a connection the agent cannot take is closed at
// once with a line, and the agent does not spin on its listening socket.
TEST(QtxAgentPeers, DescriptorsRunningOutRefuseWithoutSpinning)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    CTestChildProcess agent({"/bin/sh", "-c", std::string("ulimit -n 24 && exec ") + QTXAGENT_BIN + " --socket " +
                                                  sock + " --json"},
                            withPipes());
    ASSERT_FALSE(agent.waitFor({"\"event\":\"listening\""}).empty());
    std::vector<std::unique_ptr<CQtxTestPeer>> peers;
    for (int i = 0; i < 30; ++i) {
        peers.emplace_back(new CQtxTestPeer);
        ASSERT_TRUE(peers.back()->connect(sock)) << i;
    }
    FOUND(agent.waitFor({"\"event\":\"refused\"", "descriptors"}, kWaitMs));
    EXPECT_TRUE(peers.back()->waitClosed(kWaitMs));

    // Quiet while descriptors stay used up: processor time over two seconds.
    const long before = cpuTicks(agent.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = cpuTicks(agent.pid()) - before;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::cout << "[ figures  ] agent processor time with descriptors used up: " << used * 1000 / ticksPerSecond
              << " ms in 2000 ms" << std::endl;
    EXPECT_LT(used, ticksPerSecond);  // a spinning loop takes the whole window

    peers.clear();  // descriptors come back: a real client is served
    CTestChildProcess client({E2E_CLIENT_BIN, "after"}, clientOf(sock));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"process\":\"after\"", "\"text\":\"hello from after\""}));
    kill(client.pid(), SIGKILL);
    EXPECT_EQ(terminate(agent, "descriptors"), 0);
    dumpOnFailure(agent);
}

// Text output shows control characters escaped: a trace text cannot forge
// a line or reach the terminal with escape sequences. JSON was right already.
TEST(QtxAgentPeers, TextOutputEscapesControlCharacters)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    const std::unique_ptr<CTestChildProcess> pAgent = startAgent(sock, {});
    CTestChildProcess& agent = *pAgent;
    CQtxTestPeer peer;
    peer.entries()[0x100] = {"Esc\x1b[1mScope", 0x3c, "", false};
    ASSERT_TRUE(peer.connect(sock));
    ASSERT_TRUE(peer.registerAs("esc\x1b]0;t\x07"));
    peer.startServing();
    struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"one\ndisconnected esc client=1  client disconnected", "one\\ndisconnected esc client=1"},
        {"clear \x1b[2J", "clear \\x1b[2J"},
        {"tab\there\r", "tab\\there\\r"},
        {"del\x7f bell\x07", "del\\x7f bell\\x07"},
        {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 as it is
    };
    std::vector<uint8_t> events;
    for (const auto& c : cases) {
        const std::vector<uint8_t> e = CQtxTestPeer::traceEvent(0x100, 4, c.text);
        events.insert(events.end(), e.begin(), e.end());
    }
    ASSERT_TRUE(peer.send(events));
    for (const auto& c : cases) {
        FOUND(agent.waitFor({"trace esc\\x1b]0;t\\x07 Esc\\x1b[1mScope", c.shown}));
    }
    peer.stopServing();
    peer.close();
    FOUND(agent.waitFor({"disconnected esc\\x1b]0;t\\x07"}));
    EXPECT_EQ(terminate(agent, "escape"), 0);
    int disconnected = 0;
    for (const auto& line : agent.lines()) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
        disconnected += line.compare(0, 12, "disconnected") == 0;
    }
    EXPECT_EQ(disconnected, 1);
    dumpOnFailure(agent);
}

// A second agent refuses a socket another agent serves and leaves it alone;
// a stale socket file (nobody listening) is taken over.
TEST(QtxAgentPeers, SecondAgentRefusesALiveSocketAndTakesAStaleOne)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    // A stale socket: bound once, its server gone.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    const std::unique_ptr<CTestChildProcess> pFirst = startAgent(sock);
    CTestChildProcess& first = *pFirst;

    hmitest::SChildOptions o = withPipes();
    o.stderrFile = dir.file("second.err");
    CTestChildProcess second({QTXAGENT_BIN, "--socket", sock, "--json"}, o);
    EXPECT_EQ(second.wait(20000), 1);
    EXPECT_NE(hmitest::readText(dir.file("second.err")).find("another agent serves " + sock),
              std::string::npos)
        << hmitest::readText(dir.file("second.err"));
    EXPECT_EQ(second.output().find("listening"), std::string::npos) << second.output();

    // The first one still has its socket.
    CTestChildProcess client({E2E_CLIENT_BIN, "still"}, clientOf(sock));
    FOUND(first.waitFor({"\"event\":\"trace\"", "\"process\":\"still\"", "\"text\":\"hello from still\""}));
    kill(client.pid(), SIGKILL);
    EXPECT_EQ(terminate(first, "second_agent"), 0);
    dumpOnFailure(first);
}

// A well-behaved client with more scopes than there are tags: every name
// lookup is answered under its own tag, nothing shows up that nobody asked
// for, and every scope is listed with its name.
TEST(QtxAgentPeers, TagsAreNeverReusedWhileAnswersAreOutstanding)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    const std::unique_ptr<CTestChildProcess> pAgent = startAgent(sock);
    CTestChildProcess& agent = *pAgent;
    CQtxTestPeer peer;
    const int kScopes = 400;
    for (int i = 0; i < kScopes; ++i) {
        peer.entries()[1000 + i] = {"Many_Scope" + std::to_string(i), 0x3c, "", false};
    }
    peer.entries()[5000] = {"Many_Call", 0, "does nothing", true};
    ASSERT_TRUE(peer.connect(sock));
    ASSERT_TRUE(peer.registerAs("many"));
    peer.startServing();
    // The two lists at registration and one name per entry.
    EXPECT_TRUE(hmitest::waitUntil([&] { return peer.answered() >= kScopes + 3; }, kWaitMs)) << peer.answered();

    EXPECT_TRUE(agent.write("scopes\n"));
    FOUND(agent.waitFor({"\"event\":\"scopes-end\"", "\"count\":400"}));
    EXPECT_TRUE(agent.write("callbacks\n"));
    FOUND(agent.waitFor({"\"event\":\"callbacks-end\"", "\"count\":1"}));
    int scopeLines = 0;
    int callbackLines = 0;
    for (const auto& line : agent.lines()) {
        if (line.find("\"event\":\"scope\"") != std::string::npos) {
            ++scopeLines;
            const size_t at = line.find("\"id\":");
            const int id = std::atoi(line.c_str() + at + 5);
            EXPECT_NE(line.find("\"scope\":\"Many_Scope" + std::to_string(id - 1000) + "\""), std::string::npos)
                << line;
        }
        callbackLines += line.find("\"event\":\"callback\"") != std::string::npos;
    }
    EXPECT_EQ(scopeLines, kScopes);
    EXPECT_EQ(callbackLines, 1);  // only the one asked for
    peer.stopServing();
    EXPECT_EQ(terminate(agent, "tags"), 0);
    dumpOnFailure(agent);
}

// A client that never answers name lookups: its events are held for a while
// and up to a bound, then shown with their ids and counted; output goes on.
TEST(QtxAgentPeers, EventsWaitingForANameAreBounded)
{
    hmitest::CTestTempDir dir("qtxp");
    const std::string sock = dir.file("agent.sock");
    const std::unique_ptr<CTestChildProcess> pAgent = startAgent(sock);
    CTestChildProcess& agent = *pAgent;
    CQtxTestPeer peer;
    peer.setAnswerNames(false);
    ASSERT_TRUE(peer.connect(sock));
    ASSERT_TRUE(peer.registerAs("mute"));
    peer.startServing();

    // A few events: shown after the hold time.
    std::vector<uint8_t> few;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> e = CQtxTestPeer::traceEvent(0x10, 4, "few " + std::to_string(i));
        few.insert(few.end(), e.begin(), e.end());
    }
    ASSERT_TRUE(peer.send(few));
    FOUND(agent.waitFor({"\"event\":\"unnamed\"", "\"process\":\"mute\"", "\"count\":3"}, kWaitMs));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"scope\":\"0x00000010\"", "\"text\":\"few 2\""}, kWaitMs));

    // A flood of another scope: shown once the bound is reached, not kept.
    const int kFlood = 50000;
    std::vector<uint8_t> flood;
    for (int i = 0; i < kFlood; ++i) {
        const std::vector<uint8_t> e = CQtxTestPeer::traceEvent(0x20, 4, "flood " + std::to_string(i));
        flood.insert(flood.end(), e.begin(), e.end());
    }
    ASSERT_TRUE(peer.send(flood));
    FOUND(agent.waitFor({"\"event\":\"unnamed\"", "\"process\":\"mute\""}, kWaitMs));
    FOUND(agent.waitFor({"\"event\":\"trace\"", "\"scope\":\"0x00000020\"",
                         "\"text\":\"flood " + std::to_string(kFlood - 1) + "\""},
                        kWaitMs));
    const long rss = peakRssKb(agent.pid());
    std::cout << "[ figures  ] agent peak resident size after " << kFlood << " unnamed events: " << rss << " KiB"
              << std::endl;
    peer.stopServing();
    EXPECT_EQ(terminate(agent, "unnamed"), 0);
    dumpOnFailure(agent);
}

// qtxagent --send through the control socket beside the agent's socket.
struct SSend {
    int status = -1;
    std::string out;
    std::string err;
};
SSend sendToAgent(const hmitest::CTestTempDir& dir, const std::string& sock, const std::string& command)
{
    static int n = 0;
    SSend r;
    hmitest::SChildOptions o;
    o.stderrFile = dir.file("send" + std::to_string(++n) + ".err");
    r.status = CTestChildProcess::run({QTXAGENT_BIN, "--send", command, "--socket", sock}, o, &r.out, kWaitMs);
    r.err = hmitest::readText(o.stderrFile);
    return r;
}

// A level changed with --send reaches the client; a refused command and a
// missing agent exit non-zero with a message; control peers that never send
// or send without end do not stall the agent.
TEST(QtxAgentControl, SendChangesLevelsAndSaysWhatWentWrong)
{
    hmitest::CTestTempDir dir("qtxctl");
    const std::string sock = dir.file("agent.sock");
    SSend none = sendToAgent(dir, sock, "scopes");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no agent runs at " + sock), std::string::npos) << none.err;

    std::unique_ptr<CTestChildProcess> agent = startAgent(sock);
    struct stat st;
    ASSERT_EQ(lstat((sock + ".ctl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CQtxTestPeer peer;
    peer.entries()[0x100] = {"Peer_Scope", 0x30, "", false};
    ASSERT_TRUE(peer.connect(sock));
    ASSERT_TRUE(peer.registerAs("peer"));
    peer.startServing();
    FOUND(agent->waitFor({"\"event\":\"connected\""}));
    // The agent knows the scope by name once it has listed it (a level for a
    // name it does not know yet goes to the name's hash, as typed).
    EXPECT_EQ(sendToAgent(dir, sock, "scopes").status, 0);
    FOUND(agent->waitFor({"\"event\":\"scopes-end\"", "\"process\":\"peer\""}));

    // A control peer that never sends and one that sends without end.
    CQtxTestPeer idle;
    ASSERT_TRUE(idle.connect(sock + ".ctl"));
    CQtxTestPeer flood;
    ASSERT_TRUE(flood.connect(sock + ".ctl"));
    EXPECT_TRUE(flood.send(std::vector<uint8_t>(5000, 'x')));

    struct {
        const char* command;
        int status;
        const char* out;  // in the output (lines the command printed)
        const char* err;  // in the message
    } cases[] = {
        {"level Peer_Scope 0x34", 0, "", ""},
        {"clients", 0, "client peer client=1", ""},
        {"level Peer_Scope zz", 1, "usage  level SCOPE LEVEL", "qtxagent: refused: level SCOPE LEVEL"},
        {"@nobody scopes", 1, "", "qtxagent: refused: no client nobody"},
        {"frobnicate", 1, "", "refused: unknown command; type help"},
    };
    for (const auto& c : cases) {
        const SSend r = sendToAgent(dir, sock, c.command);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.command << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
    }
    FOUND(agent->waitFor({"\"event\":\"level\"", "\"scope\":\"Peer_Scope\"", "\"level\":52"}));
    // The flood was answered and closed, the idle one closed after its time.
    std::string answer(200, '\0');
    EXPECT_TRUE(flood.readExact(reinterpret_cast<uint8_t*>(&answer[0]), 10));
    EXPECT_EQ(answer.substr(0, 10), "error comm");
    EXPECT_TRUE(idle.waitClosed());

    EXPECT_EQ(sendToAgent(dir, sock, "quit").status, 0);
    EXPECT_EQ(agent->wait(), 0);
    EXPECT_NE(lstat((sock + ".ctl").c_str(), &st), 0);  // gone with the agent
}

// An object someone else put at the control path is neither used nor
// removed: the agent serves without control, --send refuses to talk to it.
TEST(QtxAgentControl, PlantedObjectsAtTheControlPathAreLeftAlone)
{
    hmitest::CTestTempDir dir("qtxctl");
    struct {
        const char* what;
        bool bSocket;
        unsigned int nOwner;  // 0: this user
    } cases[] = {
        {"a regular file", false, 0},
        {"a socket of another user", true, 12345},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sock = dir.file("agent" + std::to_string(++n) + ".sock");
        const std::string ctl = sock + ".ctl";
        int planted = -1;
        if (c.bSocket) {
            planted = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ctl.c_str());
            ASSERT_EQ(bind(planted, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(listen(planted, 4), 0);
        } else {
            ASSERT_TRUE(hmitest::writeText(ctl, "not a socket\n"));
        }
        if (c.nOwner != 0 && chown(ctl.c_str(), c.nOwner, c.nOwner) != 0) {
            close(planted);
            std::cout << "[ skipped  ] " << c.what << ": changing an owner needs root" << std::endl;
            continue;
        }
        struct stat before;
        ASSERT_EQ(lstat(ctl.c_str(), &before), 0);
        hmitest::SChildOptions o = withPipes();
        o.stderrFile = dir.file("agent" + std::to_string(n) + ".err");
        CTestChildProcess agent({QTXAGENT_BIN, "--json", "--socket", sock}, o);
        FOUND(agent.waitFor({"listening"}));
        const SSend r = sendToAgent(dir, sock, "clients");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("not the control socket of an agent of this user"), std::string::npos) << r.err;
        agent.write("quit\n");
        EXPECT_EQ(agent.wait(), 0);
        EXPECT_NE(hmitest::readText(o.stderrFile).find("is not a control socket of this user; not using it"),
                  std::string::npos);
        struct stat after;
        ASSERT_EQ(lstat(ctl.c_str(), &after), 0);  // still there, the same object
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (planted >= 0) {
            close(planted);
        }
    }
}

}  // namespace
