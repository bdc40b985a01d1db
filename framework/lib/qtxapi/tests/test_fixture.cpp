// HMI_WRITE_FIXTURES=1 writes fixtures/agent-messages.bin instead of comparing with it.
// What the client writes to the trace agent (the registration record, a trace
// event, a hex event and a response), compared byte for byte with the
// committed bytes and parsed back with the protocol readers, so that every
// architecture speaks the same protocol. The thread id and time stamp that
// QTX_trace fills in vary from run to run; the events are made with fixed
// ones through the same writers.
#include "QTX_api.h"
#include "QTX_protocol.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"
#include "TestAgent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qtxtest::Msg;
using qtxtest::TestAgent;

namespace {

const std::string kFixture = std::string(FIXTURE_DIR) + "/agent-messages.bin";
const unsigned char kHex[] = {0x00, 0x7F, 0x80, 0xFF};

}  // namespace

TEST(QtxApiFixture, AgentMessagesAreTheSameOnEveryArchitecture) {
  std::vector<uint8_t> wire;
  {
    TestAgent agent;
    setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
    ASSERT_EQ(QTX_open("fixtureapp", 8, nullptr, nullptr), 1);
    ASSERT_GE(agent.finishRegistration(), 0);
    wire = agent.registration();
    Msg m;
    ASSERT_EQ(QTX_pushTraceEvt(0x11223344u, 0x01020304u, 0xF0E0D0C0u, 4, "value 42"), 1);
    ASSERT_TRUE(agent.next(m));
    const std::vector<uint8_t> trace = m.wire();
    ASSERT_EQ(QTX_pushHexEvt(0x11223344u, 0x01020304u, 0x00000010u, kHex, sizeof kHex), 1);
    ASSERT_TRUE(agent.next(m));
    const std::vector<uint8_t> hex = m.wire();
    ASSERT_EQ(QTX_sendQueryScopesResp(9, 0x55667788u, 0x3C), 1);
    ASSERT_TRUE(agent.next(m));
    const std::vector<uint8_t> resp = m.wire();
    QTX_close();
    for (const auto* part : {&trace, &hex, &resp}) {
      wire.insert(wire.end(), part->begin(), part->end());
    }
  }
  EXPECT_EQ("", hmitest::compareWithFixture(kFixture, wire));

  // Each reader must succeed; they hand back what they read.
  const std::vector<unsigned char> stored = hmitest::readFile(kFixture);
  const unsigned char* cur = stored.data();
  int remaining = static_cast<int>(stored.size());
  auto u8 = [&] {
    uint8_t v = 0;
    EXPECT_EQ(QTX_readUByte(&cur, &remaining, &v), 1);
    return v;
  };
  auto u16 = [&] {
    uint16_t v = 0;
    EXPECT_EQ(QTX_readUInt16(&cur, &remaining, &v), 1);
    return v;
  };
  auto u32 = [&] {
    uint32_t v = 0;
    EXPECT_EQ(QTX_readUInt32(&cur, &remaining, &v), 1);
    return v;
  };
  auto str = [&] {
    char text[64] = {};
    EXPECT_EQ(QTX_readString(&cur, &remaining, text, sizeof text - 1), 1);
    return std::string(text);
  };
  auto header = [&] {
    int type = 0, kind = 0, length = 0;
    EXPECT_EQ(QTX_readHeader(&cur, &remaining, &type, &kind, &length), 1);
    return std::vector<int>{type, kind, length};
  };
  EXPECT_EQ(u32(), QTX_AGENT_REGISTER_CODE);
  EXPECT_EQ(u16(), 11);
  EXPECT_EQ(str(), "fixtureapp");

  // id, thread, time, kind, the text and its 0 byte
  EXPECT_EQ(header(), (std::vector<int>{QTX_MSG_TRACE, QTX_KIND_EVENT, 13 + 9}));
  EXPECT_EQ(u32(), 0x11223344u);
  EXPECT_EQ(u32(), 0x01020304u);
  EXPECT_EQ(u32(), 0xF0E0D0C0u);
  EXPECT_EQ(u8(), 4);
  EXPECT_EQ(str(), "value 42");

  EXPECT_EQ(header(),
            (std::vector<int>{QTX_MSG_HEX, QTX_KIND_EVENT, 14 + static_cast<int>(sizeof kHex)}));
  EXPECT_EQ(u32(), 0x11223344u);
  EXPECT_EQ(u32(), 0x01020304u);
  EXPECT_EQ(u32(), 0x00000010u);
  ASSERT_EQ(u16(), sizeof kHex);
  unsigned char data[sizeof kHex] = {};
  ASSERT_EQ(QTX_read(&cur, &remaining, data, sizeof data), 1);
  EXPECT_EQ(std::vector<unsigned char>(data, data + sizeof data),
            std::vector<unsigned char>(kHex, kHex + sizeof kHex));

  EXPECT_EQ(header(), (std::vector<int>{QTX_MSG_QUERY_SCOPES, QTX_KIND_RESPONSE, 6}));
  EXPECT_EQ(u8(), 9);
  EXPECT_EQ(u32(), 0x55667788u);
  EXPECT_EQ(u8(), 0x3C);
  EXPECT_EQ(remaining, 0);
}
