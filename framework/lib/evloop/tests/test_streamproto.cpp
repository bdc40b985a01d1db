// Packets over a data stream, TCP connections, and event frames for other
// processes (encode / decodeEvent).
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiClassFactory.h"
#include "CHmiDiagEvent.h"
#include "CHmiEntertainmentEvent.h"
#include "CHmiInitEvent.h"
#include "CHmiKillEvent.h"
#include "CHmiRegisterEvent.h"
#include "CHmiStreamProto.h"
#include "CHmiTimerEvent.h"
#include "CKXKAudioServiceEvent.h"
#include "COSProcess.h"
#include "COSSocket.h"
#include "CXUIEntertainmentInfoEvent.h"
#include "CXuiEntryPointEvent.h"
#include "EvLoopTestSupport.h"
#include "HmiConnections.h"
#include "HmiDiagCapture.h"
#include "HmiStreamIO.h"
#include "HmiStringUtils.h"
#include "IHmiDataSink.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

using evltest::CMemDataStream;

// Builds the wire form: a two-byte big-endian length, then n fill bytes. For example, n = 2048
// gives 0x08 0x00 followed by 2048 bytes, 2050 in all.
Bytes packet(unsigned int n, unsigned char fill = 0x5A)
{
    Bytes b(n + 2, fill);
    b[0] = static_cast<unsigned char>(n >> 8);
    b[1] = static_cast<unsigned char>(n & 0xFF);
    return b;
}

// The class factory builds the protocol by name as an IHmiProtocol and deletes it again.
// FACTORY.deleteObject(nullptr) also reports true.
TEST(StreamProto, CreatableByClassName)
{
    IHmiCreatable* p = CHmiClassFactory::createObjectByName("CHmiStreamProto");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getClassInfo().getClassName(), "CHmiStreamProto");
    EXPECT_NE(dynamic_cast<IHmiProtocol*>(p), nullptr);
    EXPECT_TRUE(CHmiClassFactory::deleteObjectByName(p));
    EXPECT_TRUE(CHmiStreamProto::FACTORY.deleteObject(nullptr));
}

// Writes take up to 2048 data bytes. At 2049 and above, writePacket returns -2, puts nothing on
// the stream and records one assert. 0xFFFF still fits in the unsigned short argument.
TEST(StreamProto, WritePacketLengths)
{
    struct SCase {
        unsigned int n;
        int result;
        size_t wireBytes;
    } cases[] = {{5, 5, 7}, {1, 1, 3}, {2048, 2048, 2050}, {2049, -2, 0}, {0xFFFF, -2, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.n);
        CHmiDiagCapture cap;
        CHmiStreamProto proto;
        CMemDataStream s;
        Bytes data(c.n, 0x5A);
        EXPECT_EQ(proto.writePacket(s, data.data(), static_cast<unsigned short>(c.n)), c.result);
        ASSERT_EQ(s.out.size(), c.wireBytes);
        if (c.result > 0) {
            EXPECT_EQ(s.out, packet(c.n));
            EXPECT_TRUE(cap.asserts().empty());
        } else {
            EXPECT_EQ(cap.countAssert("(nullptr != pData) && (MAX_STREAMPROTO_DATA >= nDataLen)"), 1u);
        }
    }
}

// Reads accept lengths up to 2053, five more than a write allows. At 2054 and above, readPacket
// returns -2 after consuming only the two header bytes.
TEST(StreamProto, ReadPacketLengths)
{
    struct SCase {
        unsigned int n;
        int result;
        size_t consumed; // bytes taken from the stream
    } cases[] = {{5, 5, 7}, {2048, 2048, 2050}, {2053, 2053, 2055}, {2054, -2, 2}, {0xFFFF, -2, 2}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.n);
        CHmiStreamProto proto;
        CMemDataStream s;
        s.in = packet(c.n, 0xA5);
        unsigned char* pData = nullptr;
        unsigned short nLen = 0;
        EXPECT_EQ(proto.readPacket(s, &pData, &nLen), c.result);
        EXPECT_EQ(s.pos, c.consumed);
        if (c.result > 0) {
            ASSERT_NE(pData, nullptr);
            EXPECT_EQ(nLen, c.n);
            EXPECT_EQ(Bytes(pData, pData + nLen), Bytes(c.n, 0xA5));
        }
    }
}

TEST(StreamProto, StreamFailuresAndBadArguments)
{
    CHmiStreamProto proto;
    unsigned char* pData = nullptr;
    unsigned short nLen = 0;
    {
        // A packet of length 0: the stream answers the empty data part with 0.
        CMemDataStream s;
        s.in = packet(0);
        // The header announces 0, the zero-byte data read returns 0, and readPacket treats that as
        // failure (-1). writePacket likewise writes a header and then a zero-byte data part, and
        // returns -1.
        EXPECT_EQ(proto.readPacket(s, &pData, &nLen), -1);
        // The stream logs each requested size: 2 for the header, then 0 for the data part.
        EXPECT_EQ(s.reads, (std::vector<unsigned int>{2, 0}));
        const unsigned char none = 0;
        EXPECT_EQ(proto.writePacket(s, &none, 0), -1);
        EXPECT_EQ(s.writes, (std::vector<unsigned int>{2, 0}));
    }
    {
        // The peer closes before a header, in the header, in the data.
        struct SCase {
            Bytes in;
        } cases[] = {{{}}, {{0x00}}, {{0x00, 0x05, 1, 2}}};
        for (const SCase& c : cases) {
            CMemDataStream s;
            s.in = c.in;
            EXPECT_EQ(proto.readPacket(s, &pData, &nLen), -1);
        }
    }
    {
        CHmiDiagCapture cap;
        CMemDataStream s;
        s.in = packet(5);
        // A null output pointer is rejected with -2 before anything is read, so pos stays 0. Each
        // rejected call records one assert, and the null-data write adds a third.
        EXPECT_EQ(proto.readPacket(s, nullptr, &nLen), -2);
        EXPECT_EQ(proto.readPacket(s, &pData, nullptr), -2);
        EXPECT_EQ(s.pos, 0u);
        EXPECT_EQ(cap.countAssert("( nullptr != ppData && nullptr != pnDataLen )"), 2u);
        EXPECT_EQ(proto.writePacket(s, nullptr, 1), -2);
        EXPECT_TRUE(s.out.empty());
        ASSERT_EQ(cap.asserts().size(), 3u);
        EXPECT_EQ(cap.asserts()[0].file, "framework/lib/evloop/CHmiStreamProto");
    }
}

// A loopback TCP server socket on an ephemeral port.
struct SServer {
    // Binding to port 0 lets the system choose a free port. port stays 0 if create or listen
    // fails, which each test checks before going on.
    COSSocket listener;
    unsigned int port = 0;
    SServer()
    {
        if (listener.create("127.0.0.1", 0, COSSocket::eTypeStream, true) && listener.listen()) {
            port = listener.getLocalPort();
        }
    }
    // select must report exactly one ready listener within its time-out before accept is tried.
    bool accept(COSSocket& client) { return listener.select(true, 10000) == 1 && listener.accept(client); }
};

TEST(StreamProto, PacketsOverTcpConnection)
{
    SServer server;
    ASSERT_NE(server.port, 0u);
    // createTCPIPConnection returns a socket or null, and the unique_ptr deletes it at scope end.
    std::unique_ptr<COSSocket> client(createTCPIPConnection(CHmiIpcString("127.0.0.1", server.port)));
    ASSERT_NE(client, nullptr);
    COSSocket peer;
    ASSERT_TRUE(server.accept(peer));
    CHmiStreamProto out, in;
    for (unsigned int n : {1u, 5u, 2048u}) {
        Bytes data(n);
        for (unsigned int i = 0; i < n; ++i) {
            // The byte pattern depends on both position and length, so a shifted, truncated or
            // mixed-up packet fails the comparison.
            data[i] = static_cast<unsigned char>(i * 7 + n);
        }
        ASSERT_EQ(out.writePacket(*client, data.data(), static_cast<unsigned short>(n)), static_cast<int>(n));
        unsigned char* p = nullptr;
        unsigned short len = 0;
        ASSERT_EQ(in.readPacket(peer, &p, &len), static_cast<int>(n));
        EXPECT_EQ(Bytes(p, p + len), data);
    }
    // The peer goes away: the reader sees the end.
    client.reset();
    unsigned char* p = nullptr;
    unsigned short len = 0;
    // Destroying the client ends the connection, so the header read hits end of stream and returns
    // -1.
    EXPECT_EQ(in.readPacket(peer, &p, &len), -1);
}

TEST(StreamProto, ConnectionFailures)
{
    {
        CHmiDiagCapture cap;
        // Address strings that are not host and port, and an empty one, each return null with one
        // assert raised from HmiConnections.
        EXPECT_EQ(createTCPIPConnection(CHmiIpcString("local:///tmp/x")), nullptr);
        EXPECT_EQ(createTCPIPConnection(CHmiIpcString()), nullptr);
        ASSERT_EQ(cap.countAssert("false"), 2u);
        EXPECT_EQ(cap.asserts()[0].file, "framework/lib/evloop/HmiConnections");
    }
    {
        // A port nobody listens on (taken and released again).
        unsigned int port = 0;
        {
            // When gone leaves scope, its listener closes and the port is free. Connecting to that
            // port, or to a host that cannot be resolved, returns null without any assert.
            SServer gone;
            port = gone.port;
        }
        ASSERT_NE(port, 0u);
        CHmiDiagCapture cap;
        EXPECT_EQ(createTCPIPConnection(CHmiIpcString("127.0.0.1", port)), nullptr);
        EXPECT_EQ(createTCPIPConnection(CHmiIpcString("no-such-host.invalid", 80)), nullptr);
        EXPECT_TRUE(cap.asserts().empty());
    }
}

TEST(StreamProto, ConnectionsFromManyThreads)
{
    SServer server;
    ASSERT_NE(server.port, 0u);
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i) {
        // The server never calls accept; the connections complete through the listen backlog. Each
        // thread writes only its own slot of ok.
        threads.emplace_back([&, i] {
            std::unique_ptr<COSSocket> s(createTCPIPConnection(CHmiIpcString("127.0.0.1", server.port)));
            ok[i] = s != nullptr;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

// ---------------------------------------------------------------- event frames

Bytes frameOf(CHmiEvent& ev)
{
    // encode writes the whole frame, header included, into a growing buffer stream, and the bytes
    // are copied out.
    CHmiBufferStream s;
    EXPECT_TRUE(IHmiDataSink::encode(s, ev));
    return Bytes(s.getData(), s.getData() + s.getLength());
}

// Decodes the streamed event of a frame (its bytes after the header).
CHmiEvent* decodeFrame(const Bytes& frame)
{
    // A frame no longer than its header yields a null, zero-length stream. p starts as a non-null
    // marker, so the check below shows that decodeEvent sets p to null on failure and non-null on
    // success.
    const unsigned int skip = IHmiDataSink::FRAME_HEADER_SIZE;
    CHmiBufferStreamRO s(frame.size() > skip ? frame.data() + skip : nullptr,
                         frame.size() > skip ? static_cast<unsigned int>(frame.size() - skip) : 0);
    CHmiEvent* p = reinterpret_cast<CHmiEvent*>(0x1);
    const bool ok = IHmiDataSink::decodeEvent(s, &p);
    EXPECT_EQ(ok, p != nullptr);
    return p;
}

// bFromStream tells whether decoding the frame in this process should give an event back.
struct SEventCase {
    const char* name;
    std::function<CHmiEvent*()> make;
    bool bFromStream; // creatable from another process
};

// Fields are filled with edge values such as 0xFFFFFFFF, and the map entries are inserted out of
// key order. The round trip then proves that every field, and the entry order on the wire, survive
// re-encoding.
std::vector<SEventCase> eventCases()
{
    return {
        {"CHmiDiagEvent",
         [] {
             CHmiDiagEvent* e = CHmiDiagEvent::create();
             e->m_nValue = 0xDEADBEEF;
             e->m_Payload.append("\x01\x02\x00\xff", 4);
             return e;
         },
         true},
        {"CHmiDiagEvent (empty payload)", [] { return CHmiDiagEvent::create(); }, true},
        {"CKXKAudioServiceEvent",
         [] {
             CKXKAudioServiceEvent* e = CKXKAudioServiceEvent::create();
             e->m_strValue = toUnicodeString("Radio 1");
             e->m_nValue1 = 7;
             e->m_eValue2 = static_cast<CKXKAudioServiceEvent::EKXKAudioServiceValue>(3);
             e->m_nValue3 = 9;
             return e;
         },
         true},
        {"CHmiEntertainmentEvent",
         [] {
             CHmiEntertainmentEvent* e = CHmiEntertainmentEvent::create();
             e->m_nValue = 12345;
             e->m_strValue = toUnicodeString("track");
             return e;
         },
         true},
        {"CXuiEntryPointEvent",
         [] {
             CXuiEntryPointEvent* e = CXuiEntryPointEvent::create();
             e->m_strValue = toUnicodeString("entry");
             e->m_nValue1 = 1;
             e->m_nValue2 = 0xFFFFFFFF;
             e->m_nValue3 = 3;
             return e;
         },
         true},
        {"CXUIEntertainmentInfoEvent",
         [] {
             CXUIEntertainmentInfoEvent* e = CXUIEntertainmentInfoEvent::create();
             for (const char* key : {"b", "a", "c"}) {
                 CXUIEntertainmentInfoEvent::SXUIEntertainmentInfoEventEntry entry;
                 entry.strKey = toUnicodeString(key);
                 entry.nValue1 = static_cast<unsigned int>(key[0]);
                 entry.nFlag2 = 2;
                 entry.nValue2 = 20;
                 entry.nValue3 = 30;
                 e->m_Entries[entry.strKey] = entry;
             }
             return e;
         },
         true},
        // The framework's control events stream, but no other process may
        // create them here.
        {"CHmiKillEvent", [] { return CHmiKillEvent::create(); }, false},
        {"CHmiInitEvent", [] { return CHmiInitEvent::create(); }, false},
        {"CHmiRegisterEvent", [] { return CHmiRegisterEvent::create(); }, false},
        {"CHmiTimerEvent", [] { return CHmiTimerEvent::create(); }, false},
    };
}

// The test takes its own reference on each event. The frame must hold the process id in byte 0,
// the unit in byte 1 (0, since no unit sent it), and the dispatch info big-endian in bytes 2 to 5.
// Streamable events decode with reference count 1 and no unit. Control events decode to null with
// one "bRet" assert.
TEST(EventFrames, RoundTripOfEveryStreamedCatalogueEvent)
{
    for (const SEventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        CHmiEvent* ev = c.make();
        ev->addRefCount();
        // The upper 16 bits of the current dispatch info are passed back as the first argument and
        // 0x0102 as the second.
        ev->setDispatchInfo(CHmiDispatchInfo::encode(static_cast<unsigned short>(ev->getDispatchInfo() >> 16), 0x0102));
        const Bytes frame = frameOf(*ev);
        ASSERT_GT(frame.size(), 6u);
        EXPECT_EQ(frame[0], COSProcess::m_pProcess->getID());
        EXPECT_EQ(frame[1], 0); // no unit sent it
        const unsigned int di = ev->getDispatchInfo();
        EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 6),
                  (Bytes{static_cast<unsigned char>(di >> 24), static_cast<unsigned char>(di >> 16),
                         static_cast<unsigned char>(di >> 8), static_cast<unsigned char>(di)}));
        CHmiDiagCapture cap;
        CHmiEvent* back = decodeFrame(frame);
        if (c.bFromStream) {
            ASSERT_NE(back, nullptr);
            EXPECT_STREQ(back->getClassInfo().getClassName(), ev->getClassInfo().getClassName());
            EXPECT_EQ(back->getDispatchInfo(), di);
            EXPECT_EQ(back->getRefCount(), 1u);
            EXPECT_EQ(back->getProcUnit(), nullptr);
            // Same class, dispatch info and fields: the same frame again.
            EXPECT_EQ(frameOf(*back), frame);
            back->remRefCount();
            EXPECT_TRUE(cap.asserts().empty());
        } else {
            EXPECT_EQ(back, nullptr);
            EXPECT_EQ(cap.countAssert("bRet"), 1u);
        }
        ev->remRefCount();
    }
}

// The diag payload ends the frame and is preceded by its 4-byte big-endian length. The cases below
// overwrite that length by counting back from the end.
Bytes diagFrame(unsigned int payloadLength)
{
    CHmiDiagEvent* e = CHmiDiagEvent::create();
    e->addRefCount();
    Bytes payload(payloadLength, 0x33);
    e->m_Payload.append(payload.data(), payloadLength);
    Bytes f = frameOf(*e);
    e->remRefCount();
    return f;
}

TEST(EventFrames, MalformedFramesFailWithoutReadingPastTheEnd)
{
    const Bytes good = diagFrame(16);
    // Every cut of a good frame fails: each byte it holds is needed.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        CHmiDiagCapture cap;
        // Exactly sized copies: ASan sees a read past the end.
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(decodeFrame(cut), nullptr);
        EXPECT_EQ(cap.countAssert("bRet"), 1u);
    }
    struct SCase {
        const char* what;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"bytes after the event", [](Bytes& f) { f.push_back(0); }},
        {"unknown class name", [](Bytes& f) { f[8] = 'X'; }},
        {"class name longer than the frame", [](Bytes& f) { f[6] = 0xFF; }},
        {"class name of no event", [](Bytes& f) {
             const char name[] = "CHmiStreamProto";
             Bytes g(f.begin(), f.begin() + 6);
             g.push_back(0);
             g.push_back(sizeof name - 1);
             g.insert(g.end(), name, name + sizeof name - 1);
             f = g;
         }},
        // The payload length (after the base part and the value) announces
        // more than the frame holds.
        {"payload length beyond the frame", [](Bytes& f) { f[f.size() - 16 - 4] = 0x7F; }},
        {"payload length one beyond", [](Bytes& f) { f[f.size() - 16 - 1] = 17; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        c.change(f);
        CHmiDiagCapture cap;
        EXPECT_EQ(decodeFrame(f), nullptr);
        EXPECT_EQ(cap.countAssert("bRet"), 1u);
    }
    CHmiBufferStreamRO empty;
    // An empty stream with a null output pointer returns false.
    EXPECT_FALSE(IHmiDataSink::decodeEvent(empty, nullptr));
}

// The payload length comes from the other process: loading takes memory for
// the bytes that are there, not for what the length says. A frame announcing
// 512 MiB with 8 bytes present is loaded in a child process, whose peak
// resident size must stay far below what the announced length would take.
TEST(EventFrames, AnnouncedPayloadLengthAllocatesNothingBeyondTheBytes)
{
    Bytes f = diagFrame(8);
    // The four bytes before the 8-byte payload are its length. Setting them to 0x20, 0, 0, 0
    // announces 0x20000000 bytes.
    f[f.size() - 8 - 4] = 0x20; // 0x20000000 bytes announced
    f[f.size() - 8 - 3] = 0x00;
    f[f.size() - 8 - 2] = 0x00;
    f[f.size() - 8 - 1] = 0x00;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The load runs in a forked child so that any large allocation cannot affect this process. The
    // child exits 0 only if loading failed and left no object.
    if (pid == 0) {
        // Only the 6-byte header is skipped; readStreamable reads the class name and body itself.
        CHmiBufferStreamRO s(f.data() + 6, static_cast<unsigned int>(f.size() - 6));
        IHmiStreamable* p = nullptr;
        const bool ok = readStreamable(&s, &p);
        _exit(!ok && p == nullptr ? 0 : 1);
    }
    int status = 0;
    rusage child{};
    ASSERT_EQ(wait4(pid, &status, 0, &child), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // wait4 returns the child's resource use. Measured in KiB, 256 * 1024 allows 256 MiB above
    // this process's peak, half of the 512 MiB announced.
    EXPECT_LT(child.ru_maxrss, self.ru_maxrss + 256 * 1024) << "KiB at peak in the loading child";
}

// A stream of unknown size still gets at most the bytes it has.
TEST(EventFrames, PayloadFromStreamOfUnknownSize)
{
    class CUnsized : public CHmiBufferStreamRO {
    public:
        using CHmiBufferStreamRO::CHmiBufferStreamRO;
        // A size of -1 means the loader cannot compare the announced length with the bytes left
        // before reading.
        long getSize() const override { return -1; }
    };
    Bytes f = diagFrame(5000);
    CHmiDiagEvent* ok = CHmiDiagEvent::create();
    // 6 + 2 + 13 skips the header, the name length and the 13 characters of "CHmiDiagEvent", so
    // load starts at the event body. The whole body loads all 5000 payload bytes, and one byte
    // short fails.
    CUnsized whole(f.data() + 6 + 2 + 13, static_cast<unsigned int>(f.size() - 6 - 2 - 13));
    ASSERT_TRUE(ok->load(&whole));
    EXPECT_EQ(ok->m_Payload.getLength(), 5000u);
    CUnsized cut(f.data() + 6 + 2 + 13, static_cast<unsigned int>(f.size() - 6 - 2 - 13 - 1));
    EXPECT_FALSE(ok->load(&cut));
    ok->deleteEvent();
}

TEST(EventFrames, FrameCarriesTheSendingUnit)
{
    // Covered end to end by the host tests (a unit's event on the wire);
    // here only the unit byte of an event without one.
    CHmiEntertainmentEvent* e = CHmiEntertainmentEvent::create();
    e->addRefCount();
    // The process id applies to the whole process, so it is restored right after encoding to keep
    // other tests unaffected. Frame byte 0 takes the id in effect when encode runs.
    const unsigned char old = COSProcess::m_pProcess->getID();
    COSProcess::m_pProcess->setID(0x42);
    const Bytes f = frameOf(*e);
    COSProcess::m_pProcess->setID(old);
    EXPECT_EQ(f[0], 0x42);
    EXPECT_EQ(f[1], 0);
    e->remRefCount();
}

} // namespace
