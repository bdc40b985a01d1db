// A client process against an agent that stops reading and against one that
// goes away in the middle of a listing. The client must go on registering
// and looking up entries (a plugin library loaded meanwhile), and its close
// must return within a bounded time. How long close took is printed.
#include "CTestChildProcess.h"
#include "QTX_api.h"
#include "TestAgent.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <iostream>
#include <string>

using hmitest::CTestChildProcess;
using qtxtest::Msg;
using qtxtest::TestAgent;

namespace {

class AgentFaults : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(client.waitFor({"open"}).empty());
    conn = agent.finishRegistration();
    ASSERT_GE(conn, 0);
  }
  // Bursts of traces until nothing more reaches the agent: the client's
  // trace thread hangs in its write.
  void fillChannel() {
    int lastPending = -1, quietRounds = 0;
    for (int round = 0; quietRounds < 3; ++round) {
      ASSERT_LT(round, 300) << "the channel never filled";
      EXPECT_TRUE(client.write("burst 2000\n"));
      ASSERT_FALSE(client.waitFor({"burst"}).empty());
      usleep(100000);
      int pending = 0;
      ASSERT_EQ(ioctl(conn, SIOCINQ, &pending), 0);
      quietRounds = pending == lastPending ? quietRounds + 1 : 0;
      lastPending = pending;
    }
  }
  // Asks for the scope listing and waits until the client has read the
  // command; its agent thread then starts the listing.
  void requestListing(uint8_t tag) {
    agent.command(5, {tag});
    int unread = 1;
    for (int i = 0; unread != 0; ++i) {
      ASSERT_LT(i, 6000) << "the command was never read";
      ASSERT_EQ(ioctl(conn, SIOCOUTQ, &unread), 0);
      usleep(5000);
    }
    usleep(100000);
  }
  // Loads the plugin library in the client: its static registration and the
  // lookup of its scope must not wait for the agent.
  void loadPlugin() {
    EXPECT_TRUE(client.write(std::string("load ") + E2E_PLUGIN_LIB + "\n"));
    const std::string line = client.waitFor({"load"});
    EXPECT_EQ(line, "loaded " + std::to_string(QTX_hash("E2E_Plugin")));
  }
  // Closes the client; its result, and how long the close took.
  int closeClient(const char* against) {
    EXPECT_TRUE(client.write("close\n"));
    const std::string line = client.waitFor({"closed"});
    long rc = 0, ms = 0;
    EXPECT_EQ(sscanf(line.c_str(), "closed %ld %ld", &rc, &ms), 2) << "close did not return";
    std::cout << "close against " << against << ": " << rc << " after " << ms << " ms\n";
    RecordProperty("close_ms", std::to_string(ms));
    EXPECT_EQ(client.wait(), 0);
    return int(rc);
  }

  // The client takes commands on its input and answers on its output.
  static hmitest::SChildOptions clientOptions(const std::string& agentPath) {
    hmitest::SChildOptions o;
    o.env = {"QTX_AGENT_DEVICE=" + agentPath};
    o.pipeStdin = true;
    return o;
  }

  TestAgent agent;
  CTestChildProcess client{{E2E_PEER_CLIENT_BIN, "peer"}, clientOptions(agent.path())};
  int conn = -1;
};

TEST_F(AgentFaults, AgentThatStopsReadingBlocksNeitherRegistrationNorClose) {
  fillChannel();
  requestListing(0x51);  // its first response hangs in the write
  loadPlugin();
  // Queued events could not be written: -1 after about a second.
  EXPECT_EQ(closeClient("an agent that stopped reading"), QTX_EMSG);
}

TEST_F(AgentFaults, AgentGoneMidListingEndsTheChannel) {
  fillChannel();
  requestListing(0x52);
  // Read until the listing has begun, then go away in its middle (a thousand
  // scopes do not fit the channel's buffer).
  Msg m;
  do {
    ASSERT_TRUE(agent.next(m));
  } while (!(m.type == 5 && m.kind == 2 && m.payload[0] == 0x52));
  ASSERT_NE(m.u32(1), 0u) << "the listing ended before the agent went away";
  agent.disconnect();

  EXPECT_TRUE(client.write("wait-closed\n"));
  EXPECT_EQ(client.waitFor({"channel"}), "channel closed");
  loadPlugin();
  // The agent thread closed the channel when the agent went away.
  EXPECT_EQ(closeClient("an agent gone mid-listing"), QTX_ECLOSED);
}

}  // namespace
