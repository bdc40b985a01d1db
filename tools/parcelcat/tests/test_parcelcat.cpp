// parcelcat run as processes: two of them exchanging parcels over loopback,
// and one against peers made here from raw sockets that break the framing,
// stall or hang up.
#include "Parcel.h"
#include "ServerSocket.h"
#include "Socket.h"
#include "SocketSupervisor.h"

#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"
#include "HmiPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using hmitest::CTestChildProcess;

namespace {

const int kWaitMs = 10000; // only a fault runs into it

CTestChildProcess::SOptions quietStderr()
{
    CTestChildProcess::SOptions options;
    options.stderrFile = "/dev/null";
    return options;
}

// Starts a listener and reads the port it announces; 0 when it did not.
unsigned int startListener(CTestChildProcess& listener)
{
    const std::string line = listener.waitFor({"listening on port "});
    return line.empty() ? 0U : static_cast<unsigned int>(std::stoul(line.substr(18)));
}

std::vector<std::string> parcelcat(std::initializer_list<std::string> args)
{
    std::vector<std::string> all{PARCELCAT};
    all.insert(all.end(), args);
    return all;
}

// A framed parcel as it goes on the stream.
std::vector<unsigned char> framed(const std::vector<unsigned char>& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::vector<unsigned char> out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(n >> shift));
    }
    for (unsigned char b : body) {
        out.push_back(b);
    }
    return out;
}

// A listener that answers with some 900 kB (15 strings of 60000 bytes): a few
// answers fill the loopback buffers of a peer that does not read them.
std::vector<std::string> bigAnswerListener(const char* timeoutMs)
{
    std::vector<std::string> args{PARCELCAT, "--timeout", timeoutMs, "--listen", "0"};
    for (int i = 0; i < 15; ++i) {
        args.push_back("--string");
        args.push_back(std::string(60000, static_cast<char>('a' + i)));
    }
    return args;
}

} // namespace

TEST(ParcelcatTest, TwoProcessesExchangeABundle)
{
    CTestChildProcess listener(
        parcelcat({"--count", "2", "--listen", "0", "--bundle", "status=ok", "--bundle", "unit=km"}));
    const unsigned int port = startListener(listener);
    ASSERT_NE(port, 0U);

    std::string out;
    ASSERT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(port), "--int", "-5", "--string",
                                                "a \"quoted\"\ttext", "--bundle", "lang=de", "--bundle",
                                                "empty=", "--bundle", "lang=fr", "--int", "2147483647"}),
                                     quietStderr(), &out),
              0);
    EXPECT_EQ(out,
              "answer: 1 value, 27 bytes\n"
              "  bundle 2 entries\n"
              "    \"status\" = \"ok\"\n"
              "    \"unit\" = \"km\"\n");

    // A second client with an empty parcel.
    ASSERT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(port)}), quietStderr(), &out), 0);
    EXPECT_EQ(out.substr(0, 16), "answer: 1 value,");

    ASSERT_EQ(listener.wait(kWaitMs * 3), 0);
    const std::string all = listener.output();
    EXPECT_NE(all.find("parcel 1 on connection 1: 4 values, 52 bytes\n"
                       "  int -5\n"
                       "  string \"a \\\"quoted\\\"\\x09text\"\n"
                       "  bundle 2 entries\n"
                       "    \"empty\" = \"\"\n"
                       "    \"lang\" = \"fr\"\n"
                       "  int 2147483647\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("parcel 2 on connection 2: 0 values, 0 bytes\n"), std::string::npos) << all;
}

TEST(ParcelcatTest, CommandLineErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"127.0.0.1"},
        {"127.0.0.1", "0"},
        {"127.0.0.1", "65536"},
        {"127.0.0.1", "80", "--int", "2147483648"},
        {"127.0.0.1", "80", "--int", "12x"},
        {"127.0.0.1", "80", "--bundle", "no-equals"},
        {"127.0.0.1", "80", "--string"},
        {"127.0.0.1", "80", "--frobnicate"},
        {"127.0.0.1", "80", "--count", "1"},
        {"--listen", "0", "127.0.0.1"},
        {"--listen", "-1"},
        {"--timeout", "0", "--listen", "0"},
        {"127.0.0.1", "80", "--string", std::string(65535, 'x')},
    };
    for (const auto& args : cases) {
        std::vector<std::string> all{PARCELCAT};
        all.insert(all.end(), args.begin(), args.end());
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args.back().substr(0, 20));
        std::string out;
        EXPECT_EQ(CTestChildProcess::run(all, quietStderr(), &out), 2);
        EXPECT_EQ(out, "");
    }
    std::string help;
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"--help"}), quietStderr(), &help), 0);
    EXPECT_NE(help.find("--bundle KEY=VALUE"), std::string::npos);
}

TEST(ParcelcatTest, ClientFailuresEndWithStatusOne)
{
    uint16_t deadPort;
    {
        kvz::ServerSocket gone(0);
        deadPort = gone.getLocalPort();
    }
    std::string out;
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(deadPort), "--int", "1"}),
                                     quietStderr(), &out),
              1);

    // Peers made here: one that never answers, one that hangs up, one that
    // announces a huge answer, one whose answer is not a parcelcat message.
    struct Case {
        const char* name;
        std::vector<unsigned char> reply;
        bool hangUp;
    } cases[] = {
        {"silent", {}, false},
        {"hangs up", {}, true},
        {"huge", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, false},
        {"cut-short answer", {0, 0, 0, 10, 's', 0}, true},
        {"unknown tag", framed({'i', 0, 0, 0, 7, 'z'}), false},
    };
    kvz::ServerSocket server(0);
    ASSERT_TRUE(server.isBound());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestChildProcess client(parcelcat({"--timeout", "300", "127.0.0.1", std::to_string(server.getLocalPort()),
                                            "--int", "7"}),
                                 quietStderr());
        kvz::SocketSupervisor supervisor;
        supervisor.add(server);
        ASSERT_TRUE(supervisor.supervise(kWaitMs));
        std::unique_ptr<kvz::Socket> peer(server.accept());
        ASSERT_NE(peer, nullptr);
        if (!c.reply.empty()) {
            ASSERT_TRUE(peer->send(c.reply.data(), static_cast<uint32_t>(c.reply.size())));
        }
        if (c.hangUp) {
            peer.reset();
        }
        EXPECT_EQ(client.wait(), 1);
        if (std::string(c.name) == "unknown tag") {
            EXPECT_NE(client.output().find("  int 7\n  malformed at byte 5: unknown tag 0x7a"), std::string::npos)
                << client.output();
        }
    }
}

TEST(ParcelcatTest, ListenerSurvivesBrokenPeers)
{
    CTestChildProcess listener(parcelcat({"--timeout", "300", "--listen", "0", "--int", "1"}));
    const unsigned int port = startListener(listener);
    ASSERT_NE(port, 0U);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool hangUp;
        const char* expect;  // a line the listener prints about it
    } cases[] = {
        {"huge", {0x7F, 0xFF, 0xFF, 0xFF, 's'}, false, "dropped: a parcel of 2147483647 bytes announced"},
        {"just above the limit", {0x00, 0x10, 0x00, 0x01}, false, "dropped: a parcel of 1048577 bytes announced"},
        {"stall", {0, 0, 3, 232, 'i', 0}, false, "dropped: stalled in the middle of a parcel"},
        {"hang up mid-parcel", {0, 0, 0, 9, 'i'}, true, "closed in the middle of a parcel"},
        {"bad bundle count", framed({'b', 0xFF, 0xFF, 0xFF, 0xFF}), false,
         "malformed at byte 0: bundle count larger than the bytes left"},
        {"two parcels in one send", [] {
             std::vector<unsigned char> both = framed({'i', 0, 0, 0, 42});
             const std::vector<unsigned char> second = framed({'s', 0, 2, 'h', 'i'});
             both.insert(both.end(), second.begin(), second.end());
             return both;
         }(), true, "  string \"hi\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvz::Socket peer;
        ASSERT_TRUE(peer.connect("127.0.0.1", static_cast<uint16_t>(port)));
        ASSERT_TRUE(peer.send(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
        if (c.hangUp) {
            peer.close();
        }
        EXPECT_FALSE(listener.waitFor({c.expect}).empty()) << listener.output();
    }
    // Still serving: a real client gets its answer.
    std::string out;
    ASSERT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(port), "--string", "after"}),
                                     quietStderr(), &out),
              0);
    EXPECT_EQ(out, "answer: 1 value, 5 bytes\n  int 1\n");
    EXPECT_FALSE(listener.waitFor({"  string \"after\""}).empty());

    // A signal ends it cleanly.
    ASSERT_EQ(kill(listener.pid(), SIGTERM), 0);
    EXPECT_EQ(listener.wait(), 0);
}

// A peer that never answers the connect, and one that never reads the
// answers it asked for, are given up on after the time-out: the client fails
// with a line that says so, the listener drops that connection and serves on.
TEST(ParcelcatTest, PeersThatNeverAnswerOrNeverReadAreGivenUpOn)
{
    hmitest::CTestTempDir dir("parcelcat");
    {
        SCOPED_TRACE("connect never answered");
        // A listener with a backlog of 0 whose one queued connection is never
        // accepted: the system drops every further connection request.
        const int listenFd = hmi_tcp_listen(0, 0);
        ASSERT_GE(listenFd, 0);
        const int port = hmi_socket_local_port(listenFd);
        const int filler = hmi_tcp_connect("127.0.0.1", static_cast<unsigned short>(port));
        ASSERT_GE(filler, 0);
        CTestChildProcess::SOptions options;
        options.stderrFile = dir.file("connect.err");
        EXPECT_EQ(CTestChildProcess::run(parcelcat({"--timeout", "300", "127.0.0.1", std::to_string(port), "--int", "7"}),
                                         options),
                  1);
        std::string err;
        if (FILE* f = fopen(dir.file("connect.err").c_str(), "r")) {
            char buf[512];
            err.assign(buf, fread(buf, 1, sizeof buf, f));
            fclose(f);
        }
        EXPECT_NE(err.find("cannot connect to 127.0.0.1 port " + std::to_string(port) + ": no answer within 300 ms"),
                  std::string::npos)
            << err;
        close(filler);
        close(listenFd);
    }
    {
        SCOPED_TRACE("answers never read");
        CTestChildProcess listener(bigAnswerListener("300"));
        const unsigned int port = startListener(listener);
        ASSERT_NE(port, 0U);
        kvz::Socket peer;
        ASSERT_TRUE(peer.connect("127.0.0.1", static_cast<uint16_t>(port)));
        std::vector<unsigned char> parcels;
        for (int i = 0; i < 8; ++i) {
            const std::vector<unsigned char> one = framed({'i', 0, 0, 0, static_cast<unsigned char>(i)});
            parcels.insert(parcels.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(peer.send(parcels.data(), static_cast<uint32_t>(parcels.size())));
        EXPECT_FALSE(listener.waitFor({"connection 1 dropped: sending the answer failed"}).empty())
            << listener.output();
        // Still serving.
        kvz::Socket second;
        ASSERT_TRUE(second.connect("127.0.0.1", static_cast<uint16_t>(port)));
        EXPECT_FALSE(listener.waitFor({"connection 2 opened"}).empty()) << listener.output();
        ASSERT_EQ(kill(listener.pid(), SIGTERM), 0);
        EXPECT_EQ(listener.wait(), 0);
    }
}

// The listener binds the loopback address unless --bind widens it (all of
// 127/8 is this machine, but only 127.0.0.1 is bound by default), and a new
// listener gets the port of one that just ended at once, although the ended
// one's connections linger in TIME_WAIT.
TEST(ParcelcatTest, ListenerBindsLoopbackAndRestartsOnItsPort)
{
    struct SCase {
        std::vector<std::string> bind;
        bool other;  // 127.0.0.2 reaches it
    } cases[] = {{{}, false}, {{"--bind", "0.0.0.0"}, true}, {{"--bind", "127.0.0.1"}, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bind.empty() ? std::string("default") : c.bind[1]);
        std::vector<std::string> args{PARCELCAT, "--listen", "0"};
        args.insert(args.end(), c.bind.begin(), c.bind.end());
        CTestChildProcess listener(args, quietStderr());
        const unsigned int port = startListener(listener);
        ASSERT_NE(port, 0U);
        kvz::Socket local;
        EXPECT_TRUE(local.connect("127.0.0.1", static_cast<uint16_t>(port), kWaitMs));
        kvz::Socket other;
        EXPECT_EQ(other.connect("127.0.0.2", static_cast<uint16_t>(port), kWaitMs), c.other);
        ASSERT_EQ(kill(listener.pid(), SIGTERM), 0);
        EXPECT_EQ(listener.wait(), 0);
    }
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"--bind", "nowhere", "--listen", "0"}), quietStderr()), 1);
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"--bind", "127.0.0.1", "127.0.0.1", "80"}), quietStderr()), 2);

    unsigned int port = 0;
    {
        CTestChildProcess first(parcelcat({"--count", "1", "--listen", "0"}));
        port = startListener(first);
        ASSERT_NE(port, 0U);
        ASSERT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(port), "--int", "1"}), quietStderr()),
                  0);
        ASSERT_EQ(first.wait(), 0); // it closed its end first: TIME_WAIT on its port
    }
    CTestChildProcess again(parcelcat({"--count", "1", "--listen", std::to_string(port)}));
    EXPECT_EQ(startListener(again), port) << again.output();
    ASSERT_EQ(CTestChildProcess::run(parcelcat({"127.0.0.1", std::to_string(port), "--int", "2"}), quietStderr()), 0);
    EXPECT_EQ(again.wait(), 0);
}

// No kind of peer keeps the others out: 64 idle connections give way to a new
// one, a parcel that trickles in a byte at a time is dropped when it is not
// whole within the time-out of its first byte, and peers that never read the
// answers they asked for do not hold up the answer of an honest client.
TEST(ParcelcatTest, IdleTricklingAndDeafPeersDoNotLockOthersOut)
{
    CTestChildProcess listener(bigAnswerListener("20000"));
    const unsigned int port = startListener(listener);
    ASSERT_NE(port, 0U);
    const uint16_t p16 = static_cast<uint16_t>(port);

    std::vector<std::unique_ptr<kvz::Socket>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.emplace_back(new kvz::Socket);
        ASSERT_TRUE(idle.back()->connect("127.0.0.1", p16, kWaitMs));
    }
    EXPECT_FALSE(listener.waitFor({"connection 64 opened"}).empty()) << listener.output();
    hmitest::waitUntil([] { return false; }, 1500); // idle long enough to give way
    std::string out;
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"--timeout", "60000", "127.0.0.1", std::to_string(port), "--int", "1"}),
                                     quietStderr(), &out),
              0);
    EXPECT_FALSE(listener.waitFor({"connection 1 closed: idle the longest"}).empty()) << listener.output();
    idle.clear();

    // Four peers ask for answers of some 900 kB and read none of them.
    std::vector<std::unique_ptr<kvz::Socket>> deaf;
    std::vector<unsigned char> parcels;
    for (int i = 0; i < 8; ++i) {
        const std::vector<unsigned char> one = framed({'i', 0, 0, 0, static_cast<unsigned char>(i)});
        parcels.insert(parcels.end(), one.begin(), one.end());
    }
    for (int i = 0; i < 4; ++i) {
        deaf.emplace_back(new kvz::Socket);
        ASSERT_TRUE(deaf.back()->connect("127.0.0.1", p16, kWaitMs));
        ASSERT_TRUE(deaf.back()->send(parcels.data(), static_cast<uint32_t>(parcels.size())));
    }
    // The honest client's answer comes long before the deaf peers' 20 s.
    EXPECT_EQ(CTestChildProcess::run(parcelcat({"--timeout", "8000", "127.0.0.1", std::to_string(port), "--int", "2"}),
                                     quietStderr(), &out),
              0);

    // A parcel of 9 bytes, a byte every 1.5 s: each byte is on time, the parcel is not.
    CTestChildProcess slow(parcelcat({"--timeout", "2000", "--listen", "0"}));
    const unsigned int slowPort = startListener(slow);
    ASSERT_NE(slowPort, 0U);
    kvz::Socket trickle;
    ASSERT_TRUE(trickle.connect("127.0.0.1", static_cast<uint16_t>(slowPort), kWaitMs));
    const std::vector<unsigned char> parcel = framed({'i', 0, 0, 0, 1});
    bool dropped = false;
    for (size_t i = 0; i < parcel.size() && !dropped; ++i) {
        trickle.send(&parcel[i], 1);
        dropped = !slow.waitFor({"dropped: stalled in the middle of a parcel"}, 1500).empty();
    }
    EXPECT_TRUE(dropped) << slow.output();
    ASSERT_EQ(kill(slow.pid(), SIGTERM), 0);
    EXPECT_EQ(slow.wait(), 0);
    ASSERT_EQ(kill(listener.pid(), SIGTERM), 0);
    EXPECT_EQ(listener.wait(), 0);
}

// The client's time-out bounds the whole answer: one that trickles in a byte
// at a time, each on time, still ends the wait.
TEST(ParcelcatTest, ClientTimeOutBoundsTheWholeAnswer)
{
    hmitest::CTestTempDir dir("parcelcat");
    kvz::ServerSocket server(0);
    ASSERT_TRUE(server.isBound());
    CTestChildProcess::SOptions options;
    options.stderrFile = dir.file("client.err");
    CTestChildProcess client(
        parcelcat({"--timeout", "2000", "127.0.0.1", std::to_string(server.getLocalPort()), "--int", "7"}), options);
    kvz::SocketSupervisor supervisor;
    supervisor.add(server);
    ASSERT_TRUE(supervisor.supervise(kWaitMs));
    std::unique_ptr<kvz::Socket> peer(server.accept());
    ASSERT_NE(peer, nullptr);
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        std::vector<unsigned char> body = {'s', 0, 40};
        body.resize(body.size() + 40, 'x');
        const std::vector<unsigned char> answer = framed(body);
        for (size_t i = 0; i < answer.size() && !done; ++i) {
            peer->send(&answer[i], 1);
            hmitest::waitUntil([&] { return done.load(); }, 300);
        }
    });
    EXPECT_EQ(client.wait(), 1);
    done = true;
    trickler.join();
    EXPECT_NE(hmitest::readText(dir.file("client.err")).find("no answer within 2000 ms"), std::string::npos)
        << hmitest::readText(dir.file("client.err"));
}

// A listening socket on a descriptor the supervisor cannot watch (256 or
// more) is said and ends the listener, instead of a loop that waits on
// nothing.
TEST(ParcelcatTest, ListenerOnADescriptorBeyondTheSupervisorEnds)
{
    if (access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    hmitest::CTestTempDir dir("parcelcat");
    CTestChildProcess::SOptions options;
    options.stderrFile = dir.file("listener.err");
    // The descriptors up to 259 taken, inherited by parcelcat.
    const std::string script = "import os, sys\n"
                               "for _ in range(260):\n"
                               "    os.set_inheritable(os.open('/dev/null', os.O_RDONLY), True)\n"
                               "os.execv(sys.argv[1], sys.argv[1:])\n";
    std::string out;
    EXPECT_EQ(CTestChildProcess::run({"/usr/bin/python3", "-c", script, PARCELCAT, "--listen", "0"}, options, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(hmitest::readText(dir.file("listener.err")).find("the listening socket got descriptor 2"),
              std::string::npos)
        << hmitest::readText(dir.file("listener.err"));
}
