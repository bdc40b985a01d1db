// Events between processes: one event per round trip over a loopback TCP
// connection.
//
// BM_StreamEventRoundTrip: a CHmiDiagEvent is encoded into its frame and
// written as a packet; the peer thread reads the packet, decodes the event,
// encodes it again and writes it back; the caller reads and decodes the
// answer. BM_RawTcpRoundTrip: the same number of bytes (packet header
// included) with plain send/recv on the same kind of connection, no encoding.
// Both connections have TCP_NODELAY. The ratio of the two is the cost of the
// protocol and the event coding on top of the kernel's round trip.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiDiagEvent.h"
#include "CHmiStreamProto.h"
#include "COSSocket.h"
#include "HmiConnections.h"
#include "IHmiDataSink.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A connected pair of loopback TCP sockets.
struct SPair {
    COSSocket listener;
    std::unique_ptr<COSSocket> client;
    COSSocket server;
    bool ok = false;
    SPair()
    {
        if (!listener.create("127.0.0.1", 0, COSSocket::eTypeStream, true) || !listener.listen()) {
            return;
        }
        client.reset(createTCPIPConnection(CHmiIpcString("127.0.0.1", listener.getLocalPort())));
        ok = client && listener.accept(server);
        if (ok) {
            server.setDefaultOpt();
        }
    }
};

CHmiDiagEvent* makeEvent(unsigned int payload)
{
    CHmiDiagEvent* e = CHmiDiagEvent::create();
    e->addRefCount();
    e->m_nValue = 42;
    std::vector<unsigned char> bytes(payload, 0x5A);
    e->m_Payload.append(bytes.data(), payload);
    return e;
}

// Reads one packet and decodes its event; null when the stream ended.
CHmiEvent* readEvent(CHmiStreamProto& proto, COSSocket& s)
{
    unsigned char* p = nullptr;
    unsigned short n = 0;
    if (proto.readPacket(s, &p, &n) <= IHmiDataSink::FRAME_HEADER_SIZE) {
        return nullptr;
    }
    CHmiBufferStreamRO in(p + IHmiDataSink::FRAME_HEADER_SIZE, n - IHmiDataSink::FRAME_HEADER_SIZE);
    CHmiEvent* pEvent = nullptr;
    IHmiDataSink::decodeEvent(in, &pEvent);
    return pEvent;
}

bool writeEvent(CHmiStreamProto& proto, COSSocket& s, CHmiBufferStream& frame, CHmiEvent& e)
{
    return IHmiDataSink::encode(frame, e) &&
           proto.writePacket(s, frame.getData(), static_cast<unsigned short>(frame.getLength())) > 0;
}

void BM_StreamEventRoundTrip(benchmark::State& state)
{
    SPair pair;
    if (!pair.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::thread echo([&] {
        CHmiStreamProto proto;
        CHmiBufferStream frame;
        for (;;) {
            CHmiEvent* e = readEvent(proto, pair.server);
            if (e == nullptr) {
                return;
            }
            writeEvent(proto, pair.server, frame, *e);
            e->remRefCount();
        }
    });
    CHmiDiagEvent* event = makeEvent(static_cast<unsigned int>(state.range(0)));
    CHmiStreamProto proto;
    CHmiBufferStream frame;
    for (auto _ : state) {
        if (!writeEvent(proto, *pair.client, frame, *event)) {
            state.SkipWithError("write failed");
            break;
        }
        CHmiEvent* back = readEvent(proto, *pair.client);
        if (back == nullptr) {
            state.SkipWithError("no answer");
            break;
        }
        back->remRefCount();
    }
    state.counters["bytes"] = static_cast<double>(frame.getLength() + 2);
    pair.client->shutdown();
    echo.join();
    event->remRefCount();
}
BENCHMARK(BM_StreamEventRoundTrip)->Arg(16)->Arg(1024)->UseRealTime();

void BM_RawTcpRoundTrip(benchmark::State& state)
{
    SPair pair;
    if (!pair.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // The size of the packet BM_StreamEventRoundTrip sends for this payload.
    CHmiDiagEvent* event = makeEvent(static_cast<unsigned int>(state.range(0)));
    CHmiBufferStream frame;
    IHmiDataSink::encode(frame, *event);
    event->remRefCount();
    const size_t n = frame.getLength() + 2;
    const int fdClient = pair.client->getHandle();
    const int fdServer = pair.server.getHandle();
    auto recvAll = [](int fd, unsigned char* p, size_t len) {
        while (len > 0) {
            const ssize_t r = recv(fd, p, len, 0);
            if (r <= 0) {
                return false;
            }
            p += r;
            len -= static_cast<size_t>(r);
        }
        return true;
    };
    std::thread echo([&] {
        std::vector<unsigned char> buf(n);
        while (recvAll(fdServer, buf.data(), n)) {
            send(fdServer, buf.data(), n, MSG_NOSIGNAL);
        }
    });
    std::vector<unsigned char> out(n, 0x5A), in(n);
    for (auto _ : state) {
        if (send(fdClient, out.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n) || !recvAll(fdClient, in.data(), n)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(n);
    pair.client->shutdown();
    echo.join();
}
BENCHMARK(BM_RawTcpRoundTrip)->Arg(16)->Arg(1024)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
