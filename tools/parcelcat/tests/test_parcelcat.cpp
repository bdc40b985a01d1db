// parcelcat run as processes: two of them exchanging parcels over loopback,
// and one against peers made here from raw sockets that break the framing,
// stall or hang up.
#include "Parcel.h"
#include "ServerSocket.h"
#include "Socket.h"
#include "SocketSupervisor.h"

#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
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
        // Answers of some 900 kB each: a few fill the loopback buffers of a
        // peer that does not read them.
        std::vector<std::string> args{PARCELCAT, "--timeout", "300", "--listen", "0"};
        for (int i = 0; i < 15; ++i) {
            args.push_back("--string");
            args.push_back(std::string(60000, static_cast<char>('a' + i)));
        }
        CTestChildProcess listener(args);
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
