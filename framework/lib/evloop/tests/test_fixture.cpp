// HMI_WRITE_FIXTURES=1 writes fixtures/event-packets.bin instead of comparing with it.
// Catalogue events framed for another process and sent as stream packets,
// compared byte for byte with the committed packets and decoded from them, so
// that every architecture streams the same events. The sending process's
// identifier (by default the low byte of the process id) is fixed while the
// frames are made; the events belong to no unit, so the unit reference they
// stream is 0.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiDiagEvent.h"
#include "CHmiDispatchInfo.h"
#include "CHmiEntertainmentEvent.h"
#include "CHmiStreamProto.h"
#include "COSProcess.h"
#include "EvLoopTestSupport.h"
#include "HmiStringUtils.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"
#include "IHmiDataSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using evltest::CMemDataStream;

namespace {

typedef std::vector<unsigned char> Bytes;

const std::string kFixture = std::string(FIXTURE_DIR) + "/event-packets.bin";
const unsigned char kProcessId = 0x2A;
const unsigned char kPayload[] = {0x01, 0x02, 0x00, 0xFF};

// Sends the frame of an event as one packet into 'out'.
void sendEvent(CHmiEvent& ev, unsigned short type, CMemDataStream& out)
{
    ev.addRefCount();
    ev.setDispatchInfo(CHmiDispatchInfo::encode(static_cast<unsigned short>(ev.getDispatchInfo() >> 16), type));
    CHmiBufferStream frame;
    EXPECT_TRUE(IHmiDataSink::encode(frame, ev));
    CHmiStreamProto proto;
    EXPECT_EQ(proto.writePacket(out, frame.getData(), static_cast<unsigned short>(frame.getLength())),
              static_cast<int>(frame.getLength()));
    ev.remRefCount();
}

// Reads the next packet and decodes its event; checks the frame header.
CHmiEvent* receiveEvent(CHmiStreamProto& proto, CMemDataStream& in)
{
    unsigned char* data = nullptr;
    unsigned short length = 0;
    EXPECT_GT(proto.readPacket(in, &data, &length), IHmiDataSink::FRAME_HEADER_SIZE);
    if (data == nullptr || length <= IHmiDataSink::FRAME_HEADER_SIZE) {
        return nullptr;
    }
    EXPECT_EQ(data[0], kProcessId);
    EXPECT_EQ(data[1], 0); // no unit sent it
    CHmiBufferStreamRO s(data + IHmiDataSink::FRAME_HEADER_SIZE, length - IHmiDataSink::FRAME_HEADER_SIZE);
    CHmiEvent* ev = nullptr;
    EXPECT_TRUE(IHmiDataSink::decodeEvent(s, &ev));
    return ev;
}

} // namespace

TEST(EvLoopFixture, EventStreamPacketsAreTheSameOnEveryArchitecture)
{
    CMemDataStream wire;
    {
        const unsigned char oldId = COSProcess::m_pProcess->getID();
        COSProcess::m_pProcess->setID(kProcessId);
        CHmiDiagEvent* diag = CHmiDiagEvent::create();
        diag->m_nValue = 0xDEADBEEF;
        diag->m_Payload.append(kPayload, sizeof kPayload);
        sendEvent(*diag, 0x0102, wire);
        CHmiEntertainmentEvent* ent = CHmiEntertainmentEvent::create();
        ent->m_nValue = 12345;
        ent->m_strValue = toUnicodeString("Radio \xC3\xA4"); // bytes above 0x7F
        sendEvent(*ent, 0x0304, wire);
        COSProcess::m_pProcess->setID(oldId);
    }
    EXPECT_EQ("", hmitest::compareWithFixture(kFixture, wire.out));

    CMemDataStream in;
    in.in = hmitest::readFile(kFixture);
    ASSERT_FALSE(in.in.empty());
    CHmiStreamProto proto;
    CHmiEvent* ev = receiveEvent(proto, in);
    ASSERT_NE(ev, nullptr);
    ASSERT_STREQ(ev->getClassInfo().getClassName(), "CHmiDiagEvent");
    EXPECT_EQ(ev->getDispatchInfo(), CHmiDispatchInfo::encode(CHmiDiagEvent::EVENTGROUP, 0x0102));
    const CHmiDiagEvent* diag = static_cast<CHmiDiagEvent*>(ev);
    EXPECT_EQ(diag->m_nValue, 0xDEADBEEFu);
    ASSERT_EQ(diag->m_Payload.getLength(), sizeof kPayload);
    EXPECT_EQ(0, memcmp(diag->m_Payload.getData(), kPayload, sizeof kPayload));
    ev->remRefCount();

    ev = receiveEvent(proto, in);
    ASSERT_NE(ev, nullptr);
    ASSERT_STREQ(ev->getClassInfo().getClassName(), "CHmiEntertainmentEvent");
    EXPECT_EQ(ev->getDispatchInfo(), CHmiDispatchInfo::encode(CHmiEntertainmentEvent::EVENTGROUP, 0x0304));
    const CHmiEntertainmentEvent* ent = static_cast<CHmiEntertainmentEvent*>(ev);
    EXPECT_EQ(ent->m_nValue, 12345u);
    EXPECT_TRUE(ent->m_strValue == toUnicodeString("Radio \xC3\xA4"));
    ev->remRefCount();
    EXPECT_EQ(in.pos, in.in.size());
}
