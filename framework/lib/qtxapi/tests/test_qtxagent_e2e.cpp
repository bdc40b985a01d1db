// The real qtxagent tool with a real client process and a broken one.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "CTestUnixSocket.h"
#include "QTX_protocol.h"
#include "TestAgent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

// The tool with its output collected and its input on a pipe.
hmitest::SChildOptions withPipes() {
  hmitest::SChildOptions o;
  // Commands such as scopes, callbacks and call are typed into the tool's standard input, so it
  // needs a pipe; its output lines are what waitFor searches.
  o.pipeStdin = true;
  return o;
}
// A client that finds the agent through its environment; output inherited.
hmitest::SChildOptions clientOf(const std::string& sock) {
  hmitest::SChildOptions o;
  // The client is pointed at the socket only through this variable, the same name the help test
  // expects the tool to document.
  o.env = {"QTX_AGENT_DEVICE=" + sock};
  o.captureStdout = false;
  return o;
}

// waitFor yields an empty string when no line holding every given piece turns up; EXPECT rather
// than ASSERT lets the test run on so the tool's output can be printed at the end.
#define FOUND(line) EXPECT_FALSE((line).empty())

TEST(QtxAgentTool, ServesClientsDecodesEventsAndRunsCommands) {
  hmitest::CTestTempDir dir("qtx");
  const std::string sock = dir.file("tool.sock");
  CTestChildProcess tool({QTXAGENT_BIN, "--socket", sock, "--json"}, withPipes());
  // This one is an ASSERT because nothing can connect before the tool reports that it listens.
  ASSERT_FALSE(tool.waitFor({"\"event\":\"listening\""}).empty());

  CTestChildProcess client({E2E_CLIENT_BIN, "e2e"}, clientOf(sock));
  // The process name in tool lines is the one the client registered with, here its argument e2e.
  FOUND(tool.waitFor({"\"event\":\"connected\"", "\"process\":\"e2e\""}));
  FOUND(tool.waitFor({"\"event\":\"trace\"", "\"scope\":\"E2E_Client\"", "\"kind\":\"trace\"",
                      "\"text\":\"hello from e2e\""}));
  FOUND(tool.waitFor({"\"event\":\"hex\"", "\"scope\":\"E2E_Client\"", "\"text\":\"01 02 ab\""}));
  FOUND(tool.waitFor({"\"kind\":\"error\"", "\"text\":\"error 7\""}));
  FOUND(tool.waitFor({"\"kind\":\"warning\"", "\"text\":\"warning 8\""}));
  FOUND(tool.waitFor({"\"event\":\"time\"", "\"text\":\"2024-07-15 13:45:30.250\""}));

  // The scopes command answers with one scope line per scope and closes the list with a scopes-end
  // line.
  EXPECT_TRUE(tool.write("scopes\n"));
  FOUND(tool.waitFor({"\"event\":\"scope\"", "\"scope\":\"E2E_Client\"", "\"level\":60"}));
  FOUND(tool.waitFor({"\"event\":\"scopes-end\""}));
  EXPECT_TRUE(tool.write("callbacks\n"));
  FOUND(tool.waitFor({"\"event\":\"callback\"", "\"scope\":\"E2E_Echo\"",
                      "\"text\":\"adds its arguments, increments the data\""}));
  // Arguments 2 and 3 give result1 5, and the data bytes 0a 0b each go up by one to 0b 0c.
  EXPECT_TRUE(tool.write("call E2E_Echo 2 3 0a0b\n"));
  FOUND(tool.waitFor({"\"event\":\"result\"", "\"result1\":5", "\"result2\":2",
                      "\"text\":\"0b 0c\""}));
  // Calling a scope by name is refused with an error event instead of a result.
  EXPECT_TRUE(tool.write("call E2E_Client 0 0\n"));  // a scope is not a callback
  FOUND(tool.waitFor({"\"event\":\"error\"", "\"type\":10", "\"code\":-7"}));

  // A broken client is dropped; the tool keeps serving the other one.
  {
    // A raw connection plays a second client so that broken bytes can be sent after a valid
    // registration.
    hmitest::CTestUnixSocket conn;
    ASSERT_TRUE(conn.connect(sock, qtxtest::kWaitMs));
    const int fd = conn.fd();
    // Same layout as the registration built in the next test: a four-byte code, a two-byte length
    // that counts the closing 0 (4 for bad), then the name.
    const uint8_t reg[] = {0x80, 0x04, 0x03, 0x00, 0x00, 0x04, 'b', 'a', 'd', 0};
    ASSERT_EQ(::send(fd, reg, sizeof reg, MSG_NOSIGNAL), ssize_t(sizeof reg));
    uint8_t status[4];
    // Four zero status bytes come back once the registration is accepted, and only then is the bad
    // message sent.
    ASSERT_TRUE(qtxtest::readExact(fd, status, 4));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), std::vector<uint8_t>(4, 0));
    // The first byte packs the type into its upper bits and the kind into the low three, so this
    // is type 11 with kind 5.
    const uint8_t bogus[] = {(11 << 3) | 5, 1, 0};  // kind 5 does not exist
    ASSERT_EQ(::send(fd, bogus, sizeof bogus, MSG_NOSIGNAL), ssize_t(sizeof bogus));
    FOUND(tool.waitFor({"\"event\":\"dropped\"", "\"process\":\"bad\""}));
    conn.close();
  }

  // The @e2e prefix aims the command at the client registered as e2e; the entry, inside and exit
  // lines are then awaited from it.
  EXPECT_TRUE(tool.write("@e2e level E2E_Client 63\n"));
  FOUND(tool.waitFor({"\"event\":\"level\"", "\"scope\":\"E2E_Client\"", "\"level\":63"}));
  FOUND(tool.waitFor({"\"kind\":\"entry\""}));
  FOUND(tool.waitFor({"\"kind\":\"trace\"", "\"text\":\"inside\""}));
  FOUND(tool.waitFor({"\"kind\":\"exit\""}));
  // The client exits by itself, and only after that is its disconnected line expected.
  EXPECT_EQ(client.wait(), 0);
  FOUND(tool.waitFor({"\"event\":\"disconnected\"", "\"process\":\"e2e\""}));

  // On SIGTERM the tool must report exit, return 0 and remove its socket file.
  kill(tool.pid(), SIGTERM);
  FOUND(tool.waitFor({"\"event\":\"exit\""}));
  // The tool's output is dumped only when a check has failed, so a passing run stays quiet.
  if (HasFailure())
    for (const auto& line : tool.lines()) ADD_FAILURE() << "tool said: " << line;
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_NE(access(sock.c_str(), F_OK), 0);  // the socket is removed
}

// Messages whose length does not match what their type carries are refused
// before anything is shown: the client is dropped and nothing past its
// payload is read. The tool serves the next client.
TEST(QtxAgentTool, DropsClientsWhoseMessagesDoNotAddUp) {
  hmitest::CTestTempDir dir("qtx");
  const std::string sock = dir.file("tool.sock");
  CTestChildProcess tool({QTXAGENT_BIN, "--socket", sock, "--json"}, withPipes());
  ASSERT_FALSE(tool.waitFor({"\"event\":\"listening\""}).empty());

  // Builds the header byte, the length byte and three 32-bit fields, 14 bytes in all; the length
  // byte counts everything after the first two bytes.
  auto scoped = [](uint8_t header, uint8_t length) {
    std::vector<uint8_t> m{header, length};
    qtxtest::put32(m, 1);  // id, thread, timestamp
    qtxtest::put32(m, 2);
    qtxtest::put32(m, 3);
    return m;
  };
  // 12 bytes of fields, the 2-byte count and 2 data bytes make 16; header byte (12 << 3) | 3 is
  // 0x63.
  std::vector<uint8_t> hexLonger = scoped((12 << 3) | 3, 16);  // announces 9 bytes, carries 2
  qtxtest::put16(hexLonger, 9);
  hexLonger.insert(hexLonger.end(), {0xAB, 0xCD});
  // 12 bytes of fields, the kind byte 4 and h, i make 15 (0x0f); the header byte is 0x5b.
  std::vector<uint8_t> traceOpen = scoped((11 << 3) | 3, 15);  // text without its 0 byte
  traceOpen.insert(traceOpen.end(), {4, 'h', 'i'});
  // One byte, three 32-bit fields, a 2-byte count and 2 data bytes make 17 (0x11); the header byte
  // is 0x52.
  std::vector<uint8_t> resultLonger{(10 << 3) | 2, 17, 1};  // announces 200 bytes, carries 2
  qtxtest::put32(resultLonger, 5);
  qtxtest::put32(resultLonger, 6);
  qtxtest::put32(resultLonger, 7);
  qtxtest::put16(resultLonger, 200);
  resultLonger.insert(resultLonger.end(), {1, 2});
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    const char* header;
  };
  const Case cases[] = {
      {"type0", {(0 << 3) | 3, 5, 1, 2, 3, 4, 5}, "03 05"},  // no event has type 0
      {"hexlonger", hexLonger, "63 10"},
      {"traceopen", traceOpen, "5b 0f"},
      {"resultlonger", resultLonger, "52 11"},
  };
  // Each case uses a fresh connection registered under its own name, so the dropped line can be
  // matched to it.
  for (const Case& c : cases) {
    hmitest::CTestUnixSocket conn;
    ASSERT_TRUE(conn.connect(sock, qtxtest::kWaitMs));
    const int fd = conn.fd();
    const std::string name = c.name;
    std::vector<uint8_t> reg;
    qtxtest::put32(reg, QTX_AGENT_REGISTER_CODE);
    qtxtest::put16(reg, uint16_t(name.size() + 1));
    reg.insert(reg.end(), name.begin(), name.end());
    reg.push_back(0);
    ASSERT_EQ(::send(fd, reg.data(), reg.size(), MSG_NOSIGNAL), ssize_t(reg.size()));
    uint8_t status[4];
    // The status is read before the bad message is sent, so the drop comes from the message and
    // not the registration.
    ASSERT_TRUE(qtxtest::readExact(fd, status, 4));
    ASSERT_EQ(::send(fd, c.message.data(), c.message.size(), MSG_NOSIGNAL), ssize_t(c.message.size()));
    FOUND(tool.waitFor({"\"event\":\"dropped\"", "\"process\":\"" + name + "\"",
                        "\"text\":\"malformed message: header " + std::string(c.header) + "\""}));
    conn.close();
  }

  // A real client connecting after all the drops shows that the tool still serves.
  CTestChildProcess client({E2E_CLIENT_BIN, "after"}, clientOf(sock));
  FOUND(tool.waitFor({"\"event\":\"trace\"", "\"process\":\"after\"", "\"text\":\"hello from after\""}));
  // This client is killed instead of being waited for; the tool must still exit cleanly on
  // SIGTERM.
  kill(client.pid(), SIGKILL);
  kill(tool.pid(), SIGTERM);
  FOUND(tool.waitFor({"\"event\":\"exit\""}));
  if (HasFailure())
    for (const auto& line : tool.lines()) ADD_FAILURE() << "tool said: " << line;
  EXPECT_EQ(tool.wait(), 0);
}

TEST(QtxAgentTool, HelpDocumentsTheChannel) {
  CTestChildProcess tool({QTXAGENT_BIN, "--help"}, withPipes());
  FOUND(tool.waitFor({"QTX_AGENT_DEVICE"}));
  // The help text has to name the environment variable and give the registration code in hex.
  FOUND(tool.waitFor({"0x80040300"}));
  EXPECT_EQ(tool.wait(), 0);
}

}  // namespace
