// The client against an agent on a Unix socket: registration, events and
// every command of the protocol with its answers and error codes.
#include "QTX_CppCallbackEntry.h"
#include "QTX_CppScopeEntry.h"
#include "QTX_CppScopeUse.h"
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "TestAgent.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <vector>

using qtxtest::Msg;
using qtxtest::put16;
using qtxtest::put32;
using qtxtest::TestAgent;

namespace {

// Ids 3 and 5 (scopes) and 4 (callback): single-byte names hash to their byte.
QTX_CppScopeEntry g_scope3("\x03", 0x3C);
QTX_CppScopeEntry g_scope5("\x05", 0x10);

// Returns a1+a2 and -n, and gives back the data reversed in a heap buffer. For example, arguments
// 5 and 6 with data {1,2,3} yield 11, -3 and {3,2,1}.
void echoReversed(int32_t a1, int32_t a2, int32_t* r1, int32_t* r2, const unsigned char* data,
                  int16_t n, unsigned char** out, int16_t* outLength) {
  *r1 = a1 + a2;
  *r2 = -n;
  if (n > 0) {
    *out = static_cast<unsigned char*>(QTX_heapalloc(unsigned(n)));
    for (int i = 0; i < n; ++i) (*out)[i] = data[n - 1 - i];
    *outLength = n;
  }
}
// Reports 241 bytes of output, which the client refuses with QTX_EMSG in the Callbacks test.
void tooMuchOutput(int32_t, int32_t, int32_t*, int32_t*, const unsigned char*, int16_t,
                   unsigned char** out, int16_t* outLength) {
  *out = static_cast<unsigned char*>(QTX_heapalloc(241));
  *outLength = 241;
}
QTX_CppCallbackEntry g_callback4("\x04", echoReversed, "reverse the data");
QTX_CppCallbackEntry g_callbackBig("Test_Big", tooMuchOutput, "too much output");
QTX_CppScopeEntry g_scope("Test_Proto", 0x3C);

// Write callback that records its calls; failAt makes that op fail.
struct WriteLog {
  // Each entry is "op:name:level". A null name is recorded as empty, so the begin call appears as
  // "0::0".
  std::vector<std::string> calls;
  int failOp = -1;
};
WriteLog g_writeLog;
// Returns -1 only for the op that matches failOp, which lets a test fail the begin, a scope or the
// end.
int recordWrite(int op, int, const char* name, int level) {
  g_writeLog.calls.push_back(std::to_string(op) + ":" + (name ? name : "") + ":" +
                             std::to_string(level));
  return op == g_writeLog.failOp ? -1 : 1;
}

class ProtocolTest : public ::testing::Test {
protected:
  // The device variable must be set before QTX_open so the client connects to this test's agent.
  // Waiting for the registration guarantees the agent has a connection before any command is sent.
  void open(QTX_StorageWriteFn writeFn = nullptr, int capacity = 64) {
    setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
    ASSERT_EQ(QTX_open("protoapp", capacity, nullptr, writeFn), 1);
    opened = true;
    ASSERT_GE(agent.finishRegistration(), 0);
  }
  // The silence state and the write log are process-wide, so they are reset here to keep them from
  // leaking into the next test. A test that closed the client itself clears opened.
  void TearDown() override {
    if (opened) QTX_close();
    QTX_setSilence(0);
    g_writeLog = WriteLog{};
  }
  Msg reply() {
    Msg m;
    EXPECT_TRUE(agent.nextReply(m));
    return m;
  }
  // An error reply has kind 7 and a 5-byte payload: the tag, then a big-endian 32-bit code.
  void expectError(int type, int tag, int32_t code) {
    const Msg m = reply();
    EXPECT_EQ(m.kind, 7);
    EXPECT_EQ(m.type, type);
    ASSERT_EQ(m.payload.size(), 5u);
    EXPECT_EQ(m.payload[0], tag);
    EXPECT_EQ(int32_t(m.u32(1)), code);
  }
  // Traces until the trace thread hangs in its write because the agent reads
  // nothing: the thread's ring stays full (events are refused) and no
  // further byte reaches the agent.
  void fillChannel() {
    // The connection fd is used only to ask how many bytes wait unread on the agent's side.
    const int conn = agent.finishRegistration();
    const std::string text(200, 'f');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int lastPending = -1, quietRounds = 0;
    while (quietRounds < 3) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the channel never filled";
      int rc;
      // Traces until the client stops accepting events.
      while ((rc = QTX_trace(&g_scope, "%s", text.c_str())) == 1) {
      }
      QTX_threadSleep(100);
      int pending = 0;
      ASSERT_EQ(ioctl(conn, SIOCINQ, &pending), 0);
      // A round counts as quiet only when the last trace returned 0, the client's queue is not
      // empty and the agent's unread byte count has not moved. Three quiet rounds in a row mean
      // the writer is stuck.
      quietRounds = rc == 0 && QTX_agentQueueSize() > 0 && pending == lastPending ? quietRounds + 1 : 0;
      lastPending = pending;
    }
  }
  // Waits until the client has read everything the agent sent.
  void waitCommandTaken() {
    const int conn = agent.finishRegistration();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int unread = 1;
    while (unread != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the command was never read";
      // SIOCOUTQ on the agent's socket counts the bytes it sent that the client has not read yet,
      // so zero means the command was taken.
      ASSERT_EQ(ioctl(conn, SIOCOUTQ, &unread), 0);
      QTX_threadSleep(5);
    }
  }
  // Waits for a call on another thread. A call that is still blocked after
  // the bound fails the test; the agent then reads again, so it can end.
  template <typename T>
  T finishBounded(std::future<T>& call, const char* what) {
    // After 10 seconds the test is marked failed. The agent then drains messages one second at a
    // time until the call finishes, because get() would otherwise block forever.
    if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << what << " is blocked by the agent that stopped reading";
      Msg m;
      while (call.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
             agent.next(m, 1000)) {
      }
    }
    return call.get();
  }
  TestAgent agent;
  bool opened = false;
};

// Builds the payload: tag, then id, a1 and a2 as big-endian 32-bit values, then a 16-bit length
// and the data. The fixed part is 15 bytes, so callbackCmd(0x31,4,5,6,3,{1,2,3}) is 18 bytes long.
std::vector<uint8_t> callbackCmd(uint8_t tag, uint32_t id, int32_t a1, int32_t a2, int16_t n,
                                 const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p{tag};
  put32(p, id);
  put32(p, uint32_t(a1));
  put32(p, uint32_t(a2));
  put16(p, uint16_t(n));
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST_F(ProtocolTest, RegistrationRecordAndOpenTwice) {
  open();
  // The agent reads a 6-byte head whose last two bytes give the name length, here 9 for "protoapp"
  // plus its NUL.
  const std::vector<uint8_t> expected{0x80, 0x04, 0x03, 0x00, 0x00, 0x09, 'p', 'r', 'o',
                                      't',  'o',  'a',  'p',  'p',  0x00};
  EXPECT_EQ(agent.registration(), expected);
  EXPECT_EQ(QTX_agentCommIsOpen(), 1);
  // The second open fails at the channel step; the first stays intact.
  EXPECT_EQ(QTX_open("again", 8, nullptr, nullptr), QTX_EOPEN);
  EXPECT_EQ(QTX_agentCommOpen("again", 0), QTX_EOPEN);
  EXPECT_EQ(QTX_error(&g_scope, "still here"), 1);
  Msg m;
  ASSERT_TRUE(agent.nextEvent(m));
  // The text starts at offset 13, after the id, the thread, the time and the level byte.
  EXPECT_EQ(m.str(13), "still here");
}

TEST(ChannelOpen, FailuresLeaveTheChannelClosed) {
  struct Case {
    const char* what;
    uint32_t status;
    int answerBytes;
  };
  // Status 1 means a refused registration. Two bytes, or none, means the agent closes before a
  // full 4-byte answer.
  for (const Case& c : {Case{"refused", 1, 4}, Case{"short answer", 0, 2}, Case{"no answer", 0, 0}}) {
    SCOPED_TRACE(c.what);
    TestAgent agent(c.status, c.answerBytes);
    setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
    EXPECT_EQ(QTX_open("failing", 8, nullptr, nullptr), QTX_ECLOSED);
    EXPECT_EQ(QTX_agentCommIsOpen(), 0);
  }
  // A path that does not exist and a device that is not a socket both fail to connect.
  for (const char* path : {"/nonexistent/qtx-agent", "/dev/null"}) {
    SCOPED_TRACE(path);
    setenv(QTX_AGENT_DEVICE_ENV, path, 1);
    EXPECT_EQ(QTX_agentCommOpen("failing", 0), QTX_ECLOSED);
    EXPECT_EQ(QTX_agentCommIsOpen(), 0);
  }
  // While the channel is closed, each raw channel call reports QTX_ECLOSED.
  EXPECT_EQ(QTX_agentCommRead(nullptr, 0), QTX_ECLOSED);
  EXPECT_EQ(QTX_agentCommWrite("x", 1), QTX_ECLOSED);
  EXPECT_EQ(QTX_agentCommClose(), QTX_ECLOSED);
}

TEST(ChannelOpen, CapacityZeroClosesTheChannelAgain) {
  TestAgent agent;
  setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
  // The channel is opened first, then capacity 0 is rejected, and the channel is closed again.
  EXPECT_EQ(QTX_open("zero", 0, nullptr, nullptr), QTX_EINVAL);
  EXPECT_EQ(QTX_agentCommIsOpen(), 0);
  EXPECT_EQ(QTX_error(&g_scope, "x"), QTX_ECLOSED);
}

TEST(OutputClosed, CallsBeforeOpenDoNotQueue) {
  EXPECT_EQ(QTX_trace(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_hex(&g_scope, "x", 1), QTX_ECLOSED);
  EXPECT_EQ(QTX_entry(&g_scope), QTX_ECLOSED);
  // Setting the time before open reports QTX_ESEM, not QTX_ECLOSED.
  EXPECT_EQ(QTX_settime(2024, 1, 2, 3, 4, 5, 6), QTX_ESEM);
}

TEST_F(ProtocolTest, TraceEventEncoding) {
  open();
  // With a start time of zero, the timestamp is the raw clock value.
  guiStartTime = 0;
  const uint32_t before = QTX_getSysClk();
  ASSERT_EQ(QTX_trace(&g_scope, "value %d", 42), 1);
  Msg m;
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.type, 11);
  EXPECT_EQ(m.kind, 3);
  // Fourteen fixed bytes, made of 13 header bytes and the terminating NUL, plus the 8 characters
  // of "value 42".
  ASSERT_EQ(m.payload.size(), 14u + 8u);
  EXPECT_EQ(m.u32(0), g_scope.uiId);
  EXPECT_EQ(m.u32(4), uint32_t(pthread_self()));
  EXPECT_GE(m.u32(8) - before, 0u);
  // The unsigned difference keeps the check valid even if the clock wraps between the two
  // readings.
  EXPECT_LE(m.u32(8) - before, 60000u);
  // The level byte is 4 for a trace. In these tests it is 32 for a warning, 16 for an error, 1 for
  // entry and 2 for exit.
  EXPECT_EQ(m.payload[12], 4);
  EXPECT_EQ(m.str(13), "value 42");
  EXPECT_EQ(m.payload.back(), 0);

  // guiStartTime is subtracted, modulo 2^32.
  guiStartTime = QTX_getSysClk() + 1000;
  ASSERT_EQ(QTX_warning(&g_scope, "w"), 1);
  ASSERT_TRUE(agent.nextEvent(m));
  // With the start time 1000 ahead of the clock, clock minus start wraps to just under 2^32.
  EXPECT_GT(m.u32(8), 0xFFFF0000u);
  EXPECT_EQ(m.payload[12], 32);
  guiStartTime = 0;
}

TEST_F(ProtocolTest, TextSizeRules) {
  open();
  struct Case {
    size_t length;
    int result;
    size_t sentLength;
  };
  // Lengths up to 241 are accepted and anything above 239 is cut to 239 characters. Lengths of 242
  // and more are refused with -1 and nothing is sent.
  for (const Case& c : {Case{0, 1, 0}, Case{239, 1, 239}, Case{240, 1, 239}, Case{241, 1, 239},
                        Case{242, -1, 0}, Case{300, -1, 0}}) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'e');
    ASSERT_EQ(QTX_error(&g_scope, text.c_str()), c.result);
    if (c.result != 1) continue;
    Msg m;
    ASSERT_TRUE(agent.nextEvent(m));
    EXPECT_EQ(m.payload[12], 16);
    EXPECT_EQ(m.payload.size(), 14 + c.sentLength);
    EXPECT_EQ(m.str(13), text.substr(0, c.sentLength));
  }
  // A formatted line is cut at 239 characters.
  const std::string longText(400, 't');
  ASSERT_EQ(QTX_trace(&g_scope, "%s", longText.c_str()), 1);
  Msg m;
  ASSERT_TRUE(agent.nextEvent(m));
  // 253 = 13 header bytes + 239 characters + NUL.
  EXPECT_EQ(m.payload.size(), 253u);
  EXPECT_EQ(m.str(13), longText.substr(0, 239));
}

TEST_F(ProtocolTest, HexTimeAndScopeUseEvents) {
  open();
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  // 1000 bytes are sent as 239, with the count in bytes 12 and 13. A zero-length dump still
  // produces an event.
  ASSERT_EQ(QTX_hex(&g_scope, data.data(), 1000), 1);
  ASSERT_EQ(QTX_hex(&g_scope, data.data(), 0), 1);
  ASSERT_EQ(QTX_settime(2024, 7, 15, 13, 45, 30, 250), 1);
  Msg m;
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.type, 12);
  ASSERT_EQ(m.payload.size(), 14u + 239u);
  EXPECT_EQ((m.payload[12] << 8) | m.payload[13], 239);
  EXPECT_EQ(std::vector<uint8_t>(m.payload.begin() + 14, m.payload.end()),
            std::vector<uint8_t>(data.begin(), data.begin() + 239));
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.type, 12);
  EXPECT_EQ(m.payload.size(), 14u);
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.type, 13);
  ASSERT_EQ(m.payload.size(), 12u);
  // The time of day is in milliseconds: 46800000 + 2700000 + 30000 + 250 = 49530250.
  EXPECT_EQ(m.u32(4), 13u * 3600000 + 45u * 60000 + 30u * 1000 + 250);
  // The date is packed as year, month, day in 16, 8 and 8 bits.
  EXPECT_EQ(m.u32(8), (2024u << 16) | (7u << 8) | 15u);

  // An exit event without an entry when the exit bit appears mid-scope.
  static QTX_CppScopeEntry s_use("Test_Use", 0);
  // The entry is static and keeps its level across repeated runs, so it is reset to 0 first.
  __atomic_store_n(&s_use.ucLevel, uint8_t(0), __ATOMIC_RELAXED);  // a repeated run starts quiet too
  {
    QTX_CppScopeUse use(&s_use);
    // Construction saw level 0 and sent no entry. Setting the exit bit now makes the destructor
    // send an exit on its own.
    __atomic_store_n(&s_use.ucLevel, uint8_t(0x02), __ATOMIC_RELAXED);
  }
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.u32(0), s_use.uiId);
  EXPECT_EQ(m.payload[12], 2);
  // Level 3 has both the entry (1) and exit (2) bits, so one use yields an entry event and then an
  // exit event.
  __atomic_store_n(&s_use.ucLevel, uint8_t(0x03), __ATOMIC_RELAXED);
  { QTX_CppScopeUse use(&s_use); }
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.payload[12], 1);
  EXPECT_EQ(m.payload.size(), 14u);
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.payload[12], 2);
}

TEST_F(ProtocolTest, SilenceBySetterAndByCommand) {
  open();
  EXPECT_EQ(QTX_setSilence(0x101), 0x101);  // low byte 1: silenced
  EXPECT_EQ(QTX_isSilence(), 1);
  EXPECT_EQ(QTX_trace(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_error(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_warning(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_hex(&g_scope, "x", 1), QTX_ECLOSED);
  EXPECT_EQ(QTX_entry(&g_scope), QTX_ECLOSED);
  EXPECT_EQ(QTX_exit(&g_scope), QTX_ECLOSED);
  EXPECT_EQ(QTX_settime(2024, 1, 1, 0, 0, 0, 0), 1);  // not gated
  // The value 2 is reported back by QTX_isSilence, yet it does not gate events: the error below
  // goes out.
  QTX_setSilence(2);
  EXPECT_EQ(QTX_isSilence(), 2);
  EXPECT_EQ(QTX_error(&g_scope, "x"), 1);

  // Command 3 sets silence from its one payload byte, and the response echoes that byte.
  agent.command(3, {1});
  Msg m = reply();
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.kind, 2);
  EXPECT_EQ(m.payload, std::vector<uint8_t>{1});
  EXPECT_EQ(QTX_isSilence(), 1);
  EXPECT_EQ(QTX_error(&g_scope, "x"), QTX_ECLOSED);
  agent.command(3, {0});
  m = reply();
  EXPECT_EQ(m.payload, std::vector<uint8_t>{0});
  EXPECT_EQ(QTX_error(&g_scope, "x"), 1);
}

TEST_F(ProtocolTest, QueryScopesWalksInIdOrderAndCloses) {
  open();
  // Each listing response is 6 bytes: the tag, the id and the level. A response with id 0 and
  // level 0 ends the listing.
  agent.command(5, {0x42});
  std::vector<std::pair<uint32_t, uint8_t>> scopes;
  for (;;) {
    const Msg m = reply();
    ASSERT_EQ(m.type, 5);
    ASSERT_EQ(m.kind, 2);
    ASSERT_EQ(m.payload.size(), 6u);
    EXPECT_EQ(m.payload[0], 0x42);
    if (m.u32(1) == 0) {
      EXPECT_EQ(m.payload[5], 0);
      break;
    }
    scopes.emplace_back(m.u32(1), m.payload[5]);
  }
  ASSERT_GE(scopes.size(), 3u);
  for (size_t i = 1; i < scopes.size(); ++i) EXPECT_LT(scopes[i - 1].first, scopes[i].first);
  // Ids 3 and 5 are the smallest in the binary, so they come first. Id 4 is a callback and is
  // skipped.
  EXPECT_EQ(scopes[0], std::make_pair(3u, uint8_t(0x3C)));
  EXPECT_EQ(scopes[1], std::make_pair(5u, uint8_t(0x10)));  // the callback 4 is not listed
}

TEST_F(ProtocolTest, QueryCallbacksAndNames) {
  open();
  agent.command(6, {7});
  std::vector<std::pair<uint32_t, std::string>> callbacks;
  for (;;) {
    const Msg m = reply();
    ASSERT_EQ(m.type, 6);
    EXPECT_EQ(m.payload[0], 7);
    if (m.u32(1) == 0) {
      // The terminator is the tag, id 0 and an empty description with its NUL: 6 bytes.
      EXPECT_EQ(m.payload.size(), 6u);  // empty description
      break;
    }
    callbacks.emplace_back(m.u32(1), m.str(5));
  }
  ASSERT_GE(callbacks.size(), 2u);  // every callback of this binary, ascending
  EXPECT_EQ(callbacks[0], std::make_pair(4u, std::string("reverse the data")));
  for (size_t i = 1; i < callbacks.size(); ++i) EXPECT_LT(callbacks[i - 1].first, callbacks[i].first);
  EXPECT_NE(std::find(callbacks.begin(), callbacks.end(),
                      std::make_pair(g_callbackBig.uiId, std::string("too much output"))),
            callbacks.end());

  // The name lookup answers for a scope and for a callback alike. The name it returns is the
  // registered pszName.
  for (uint32_t id : {g_scope.uiId, 4u}) {
    std::vector<uint8_t> p{9};
    put32(p, id);
    agent.command(7, p);
    const Msg m = reply();
    EXPECT_EQ(m.type, 7);
    EXPECT_EQ(m.kind, 2);
    EXPECT_EQ(m.payload[0], 9);
    EXPECT_EQ(m.u32(1), id);
    EXPECT_EQ(m.str(5), QTX_findEntry(id)->pszName);
  }
  std::vector<uint8_t> p{11};
  put32(p, 0xDEADBEEF);
  agent.command(7, p);
  // An id that matches no entry gets QTX_ENOENTRY, and the error carries the command's tag.
  expectError(7, 11, QTX_ENOENTRY);
}

TEST_F(ProtocolTest, SetScope) {
  open();
  // Payload: tag, id 5, new level 0x3F. The answer has the shape of a listing response.
  std::vector<uint8_t> p{0x21};
  put32(p, 5);
  p.push_back(0x3F);
  agent.command(9, p);
  Msg m = reply();
  EXPECT_EQ(m.type, 5);
  EXPECT_EQ(m.kind, 2);
  ASSERT_EQ(m.payload.size(), 6u);
  EXPECT_EQ(m.payload[0], 0);  // tag 0, not the command's
  EXPECT_EQ(m.u32(1), 5u);
  EXPECT_EQ(m.payload[5], 0x3F);
  EXPECT_EQ(g_scope5.ucLevel, 0x3F);
  // Restores the level that the listing and persist tests expect for scope 5.
  g_scope5.ucLevel = 0x10;

  for (uint32_t id : {4u, 0xDEADBEEFu}) {  // a callback, or nothing
    std::vector<uint8_t> q{0x22};
    put32(q, id);
    q.push_back(1);
    agent.command(9, q);
    expectError(9, 0x22, QTX_ENOENTRY);
  }
  // Three bytes is shorter than the 6 that a set-scope command needs.
  agent.command(9, {0x23, 0, 0});  // 3 bytes: too short
  expectError(9, 0x23, QTX_EMSG);
}

TEST_F(ProtocolTest, Callbacks) {
  open();
  agent.command(10, callbackCmd(0x31, 4, 5, 6, 3, {1, 2, 3}));
  Msg m = reply();
  EXPECT_EQ(m.type, 10);
  EXPECT_EQ(m.kind, 2);
  // The reply holds 15 fixed bytes (tag, id, r1, r2, length), then the output data.
  ASSERT_EQ(m.payload.size(), 15u + 3u);
  EXPECT_EQ(m.payload[0], 0x31);
  EXPECT_EQ(m.u32(1), 4u);
  EXPECT_EQ(int32_t(m.u32(5)), 11);
  EXPECT_EQ(int32_t(m.u32(9)), -3);
  EXPECT_EQ((m.payload[13] << 8) | m.payload[14], 3);
  EXPECT_EQ(std::vector<uint8_t>(m.payload.begin() + 15, m.payload.end()),
            (std::vector<uint8_t>{3, 2, 1}));

  agent.command(10, callbackCmd(0x32, 4, 1, 1, 0, {}));
  m = reply();
  EXPECT_EQ(m.payload.size(), 15u);

  // Errors of the callback command carry tag 0.
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int32_t code;
  };
  const Case cases[] = {
      {"scope id", callbackCmd(0x33, 3, 0, 0, 0, {}), QTX_ENOENTRY},
      {"unknown id", callbackCmd(0x34, 0xDEADBEEF, 0, 0, 0, {}), QTX_ENOENTRY},
      {"negative length", callbackCmd(0x35, 4, 0, 0, -2, {}), QTX_EMSG},
      {"length beyond payload", callbackCmd(0x36, 4, 0, 0, 10, {1, 2}), QTX_EMSG},
      {"fixed fields short", {0x37, 0, 0, 0, 4}, QTX_EMSG},
      {"output over 240 bytes", callbackCmd(0x38, g_callbackBig.uiId, 0, 0, 0, {}), QTX_EMSG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent.command(10, c.payload);
    expectError(10, 0, c.code);
  }
}

TEST_F(ProtocolTest, UnknownCommandsAfterDiscardingThePayload) {
  open();
  // Kind 2 is a response, not a command. The client answers QTX_EUNKNOWN and skips the three
  // payload bytes.
  agent.command(5, {0x51, 0xAA, 0xBB}, 2);  // a response kind
  expectError(5, 0, QTX_EUNKNOWN);
  agent.command(4, {0x52});  // no command of type 4
  expectError(4, 0, QTX_EUNKNOWN);
  agent.command(31, {});
  expectError(31, 0, QTX_EUNKNOWN);
  // The stream is still in step: the next command is answered.
  agent.command(3, {0});
  const Msg m = reply();
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.kind, 2);
}

TEST_F(ProtocolTest, PersistWithoutWriteCallbackFails) {
  open(nullptr);
  // Command 8 answers with its tag and a success byte, which is 0 when no write callback was
  // given.
  agent.command(8, {0x61});
  const Msg m = reply();
  EXPECT_EQ(m.type, 8);
  EXPECT_EQ(m.kind, 2);
  EXPECT_EQ(m.payload, (std::vector<uint8_t>{0x61, 0}));
}

TEST_F(ProtocolTest, PersistWalksScopesThroughTheWriteCallback) {
  open(recordWrite);
  struct Case {
    int failOp;
    uint8_t success;
  };
  // Op 0 is begin, op 1 is each scope and op 2 is end. Only a run with no failure reports success.
  for (const Case& c : {Case{-1, 1}, Case{0, 0}, Case{1, 0}, Case{2, 0}}) {
    SCOPED_TRACE(c.failOp);
    g_writeLog = WriteLog{};
    g_writeLog.failOp = c.failOp;
    agent.command(8, {0x62});
    const Msg m = reply();
    EXPECT_EQ(m.payload, (std::vector<uint8_t>{0x62, c.success}));
    const auto& calls = g_writeLog.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "0::0");
    if (c.failOp == 0) {
    EXPECT_EQ(calls.size(), 1u);
  }  // a failed begin stops everything
    if (c.failOp == 1) {
    EXPECT_EQ(calls.size(), 2u);
  }  // stops at the first scope, no end call
    if (c.failOp == -1 || c.failOp == 2) {
      // Levels are logged in decimal: 0x3C is 60 and 0x10 is 16. A failing end is called only
      // after every scope was written.
      EXPECT_EQ(calls[1], "1:\x03:60");
      EXPECT_EQ(calls[2], "1:\x05:16");
      EXPECT_EQ(calls.back(), "2::0");
    }
  }
}

TEST_F(ProtocolTest, AgentDisconnectEndsTheAgentThread) {
  open();
  agent.disconnect();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The client's agent thread sees the connection end and closes the channel; this waits up to 30
  // seconds for that.
  while (QTX_agentCommIsOpen() && std::chrono::steady_clock::now() < deadline)
    QTX_threadSleep(5);
  ASSERT_EQ(QTX_agentCommIsOpen(), 0);
  EXPECT_EQ(QTX_trace(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_error(&g_scope, "x"), QTX_ECLOSED);
  EXPECT_EQ(QTX_hex(&g_scope, "x", 1), QTX_ECLOSED);
  opened = false;
  // Close reports QTX_ECLOSED here because the channel had already closed on its own.
  EXPECT_EQ(QTX_close(), QTX_ECLOSED);  // the channel was closed already

  // The client can be opened again afterwards.
  TestAgent second;
  setenv(QTX_AGENT_DEVICE_ENV, second.path().c_str(), 1);
  ASSERT_EQ(QTX_open("again", 8, nullptr, nullptr), 1);
  ASSERT_GE(second.finishRegistration(), 0);
  EXPECT_EQ(QTX_error(&g_scope, "back"), 1);
  Msg m;
  ASSERT_TRUE(second.nextEvent(m));
  EXPECT_EQ(m.str(13), "back");
  EXPECT_EQ(QTX_close(), 1);
}

TEST_F(ProtocolTest, CloseWritesEveryQueuedEventFirst) {
  // A capacity of 4096 holds all 2000 events, while a reader thread drains the agent side at the
  // same time.
  open(nullptr, 4096);
  constexpr int kEvents = 2000;
  std::atomic<int> received{0};
  std::thread reader([&] {
    Msg m;
    while (agent.next(m))
      if (m.type == 11 && m.kind == 3) ++received;
  });
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(QTX_trace(&g_scope, "event %d", i), 1);
  opened = false;
  EXPECT_EQ(QTX_close(), 1);
  EXPECT_EQ(QTX_agentCommIsOpen(), 0);
  // The reader stops only when the client's close ends the stream, so every event counted has
  // arrived.
  reader.join();  // the client's close ends the stream
  EXPECT_EQ(received.load(), kEvents);
}

TEST_F(ProtocolTest, CloseGivesUpOnAnAgentThatStopsReading) {
  open();
  fillChannel();
  opened = false;
  const auto start = std::chrono::steady_clock::now();
  // Close runs on its own thread so that a hang shows up as a bounded test failure.
  auto closing = std::async(std::launch::async, [] { return QTX_close(); });
  const int rc = finishBounded(closing, "close");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::cout << "close against a stalled agent: " << rc << " after " << ms << " ms\n";
  RecordProperty("close_ms", std::to_string(ms));
  EXPECT_EQ(rc, QTX_EMSG);  // queued events were never written
  EXPECT_EQ(QTX_agentCommIsOpen(), 0);
  EXPECT_EQ(QTX_error(&g_scope, "x"), QTX_ECLOSED);

  // Nothing is left behind: the client opens again and works; the events
  // the stalled agent never took arrive there as a count of their own.
  TestAgent second;
  setenv(QTX_AGENT_DEVICE_ENV, second.path().c_str(), 1);
  ASSERT_EQ(QTX_open("again", 8, nullptr, nullptr), 1);
  ASSERT_GE(second.finishRegistration(), 0);
  EXPECT_EQ(QTX_error(&g_scope, "back"), 1);
  // The client's own scope reports events lost while the channel was stalled, as warnings of the
  // form "N events dropped".
  const tagQTX_ScopeEntry* own = QTX_findEntry(QTX_hash("QtxApi_TraceClient"));
  ASSERT_NE(own, nullptr);
  Msg m;
  long long reported = 0;
  bool back = false;
  // Drop reports may come as several events, so the loop runs until both the "back" event and a
  // nonzero total have been seen.
  while (!back || reported == 0) {
    ASSERT_TRUE(second.nextEvent(m));
    if (m.u32(0) == own->uiId) {
      EXPECT_EQ(m.payload[12], QTX_LVL_WARNING);
      long long n = 0;
      ASSERT_EQ(std::sscanf(m.str(13).c_str(), "%lld events dropped", &n), 1) << m.str(13);
      reported += n;
    } else {
      EXPECT_EQ(m.str(13), "back");
      back = true;
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_EQ(QTX_close(), 1);
}

TEST_F(ProtocolTest, StalledListingLeavesRegistrationAndLookupFree) {
  open();
  fillChannel();
  // The channel is already full, so the listing's first response cannot be written.
  agent.command(5, {0x44});
  waitCommandTaken();
  QTX_threadSleep(100);  // the listing's first response now hangs in its write

  // A lookup and a registration, as a plugin library loaded now would do.
  static tagQTX_ScopeEntry* late = nullptr;
  // The registration and lookups run on another thread so that blocking on the stalled listing
  // would show up as a timeout.
  auto registering = std::async(std::launch::async, [] {
    late = new QTX_CppScopeEntry("Test_LateScope", 0);  // stays registered
    return QTX_findEntry(g_scope.uiId) == &g_scope && QTX_findEntry(late->uiId) == late;
  });
  EXPECT_TRUE(finishBounded(registering, "registration"));

  // The listing goes on once the agent reads: in id order, without the entry
  // registered after it started.
  std::vector<uint32_t> ids;
  for (;;) {
    Msg m;
    ASSERT_TRUE(agent.nextReply(m));
    ASSERT_EQ(m.type, 5);
    ASSERT_EQ(m.payload[0], 0x44);
    if (m.u32(1) == 0) break;
    ids.push_back(m.u32(1));
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), g_scope.uiId), ids.end());
  // An entry registered after the listing began does not appear in it.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), late->uiId), ids.end());
}

// Descends the stack until little room is left, then traces.
int traceNearStackEnd(unsigned long leave, bool formatted) {
  // Each frame holds 96 bytes. Because pad is used after the recursive call returns, every frame
  // stays on the stack while the recursion goes deeper.
  volatile char pad[96];
  pad[0] = 0;
  // The recursion descends until fewer than leave bytes of stack remain, then traces at that
  // depth.
  if (QTX_stackAvail() < leave)
    return formatted ? QTX_trace(&g_scope, "%d", 1) : QTX_error(&g_scope, "tight");
  return traceNearStackEnd(leave, formatted) + pad[0];
}

TEST_F(ProtocolTest, StackGuardRefusesWhenTheStackIsNearlyFull) {
  open();
  struct Args {
    int error;
    int trace;
    int roomy;
  } args{};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A 256 KiB stack keeps the descent short. An error traced with 150 bytes left and a formatted
  // trace with 370 bytes left are refused, while one with 64 KiB left goes through.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  Args* a = static_cast<Args*>(p);
                  a->error = traceNearStackEnd(150, false);
                  a->trace = traceNearStackEnd(370, true);
                  a->roomy = traceNearStackEnd(64 * 1024, false);
                  return nullptr;
                },
                &args),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(args.error, QTX_EMSG);
  EXPECT_EQ(args.trace, QTX_EMSG);
  EXPECT_EQ(args.roomy, 1);
}

}  // namespace
