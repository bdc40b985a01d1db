#include "CHostStreamServer.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiEvent.h"
#include "CHmiStreamProto.h"
#include "IHmiProcUnit.h"
#include "QTX_tracesite.h"

QTX_SCOPE(HmiHost_CHostStreamServer, 0x34);

namespace {
// How often the acceptor looks at the stop flag.
const int kAcceptPollMs = 200;
} // namespace

CHostStreamServer::CHostStreamServer(IHmiProcUnit& rSender) : IHmiDataSink(true), m_rSender(rSender) {}

CHostStreamServer::~CHostStreamServer()
{
    stop();
}

bool CHostStreamServer::start(const std::string& address, unsigned int port, std::string& why)
{
    if (!m_listener.create(address.c_str(), port, COSSocket::eTypeStream, true) || !m_listener.listen()) {
        why = "cannot listen on " + address + ":" + std::to_string(port);
        m_listener.close();
        return false;
    }
    m_nPort = m_listener.getLocalPort();
    m_bStop = false;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void CHostStreamServer::stop()
{
    m_bStop = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::unique_ptr<SConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& c : connections) {
        c->socket.shutdown();
        if (c->reader.joinable()) {
            c->reader.join();
        }
    }
    m_listener.close();
}

void CHostStreamServer::acceptLoop()
{
    while (!m_bStop) {
        if (m_listener.select(true, kAcceptPollMs) != 1) {
            continue;
        }
        std::unique_ptr<SConnection> c(new SConnection());
        if (!m_listener.accept(c->socket)) {
            continue;
        }
        c->socket.setDefaultOpt();
        std::lock_guard<std::mutex> lock(m_mutex);
        reapLocked();
        if (m_bStop || m_connections.size() >= kMaxConnections) {
            QTX_WARNING(HmiHost_CHostStreamServer, "stream connection refused (%zu open)", m_connections.size());
            continue; // the socket closes with the object
        }
        SConnection* p = c.get();
        m_connections.push_back(std::move(c));
        p->reader = std::thread([this, p] { readLoop(p); });
    }
}

void CHostStreamServer::reapLocked()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->bDone) {
            if ((*it)->reader.joinable()) {
                (*it)->reader.join();
            }
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void CHostStreamServer::readLoop(SConnection* pConnection)
{
    QTX_TRACE(HmiHost_CHostStreamServer, "stream connection open");
    CHmiStreamProto proto;
    for (;;) {
        unsigned char* pData = nullptr;
        unsigned short nLen = 0;
        const int n = proto.readPacket(pConnection->socket, &pData, &nLen);
        if (n < 0) {
            // -1: the peer closed or the stop shut the connection down; -2:
            // an over-long packet, after which the stream is out of step.
            if (n == -2) {
                QTX_WARNING(HmiHost_CHostStreamServer, "over-long packet: connection closed");
            }
            break;
        }
        CHmiEvent* pEvent = nullptr;
        if (nLen > FRAME_HEADER_SIZE) {
            CHmiBufferStreamRO stream(pData + FRAME_HEADER_SIZE, nLen - FRAME_HEADER_SIZE);
            decodeEvent(stream, &pEvent);
        }
        if (pEvent == nullptr) {
            QTX_WARNING(HmiHost_CHostStreamServer, "frame of %u bytes refused", static_cast<unsigned int>(nLen));
            continue;
        }
        QTX_TRACE(HmiHost_CHostStreamServer, "received %s (process %u, unit %u, dispatch 0x%08x)",
                  pEvent->getClassInfo().getClassName(), pData[0], pData[1], pEvent->getDispatchInfo());
        m_rSender.sendEvent(pEvent);
        pEvent->remRefCount(); // the decoder's reference
    }
    pConnection->socket.shutdown();
    pConnection->bDone = true;
    QTX_TRACE(HmiHost_CHostStreamServer, "stream connection closed");
}

bool CHostStreamServer::putEvent(CHmiEvent& rEvent)
{
    CHmiBufferStream frame;
    if (!encode(frame, rEvent) || frame.getLength() > MAX_STREAMPROTO_DATA) {
        QTX_WARNING(HmiHost_CHostStreamServer, "%s does not fit a frame", rEvent.getClassInfo().getClassName());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    bool bSent = false;
    CHmiStreamProto proto;
    for (auto& c : m_connections) {
        if (c->bDone) {
            continue;
        }
        std::lock_guard<std::mutex> write(c->writeMutex);
        if (c->socket.select(false, kWriteWaitMs) == 1 &&
            proto.writePacket(c->socket, frame.getData(), static_cast<unsigned short>(frame.getLength())) > 0) {
            bSent = true;
        } else {
            // A peer that takes nothing is dropped; its reader ends.
            QTX_WARNING(HmiHost_CHostStreamServer, "stream peer does not take frames: connection closed");
            c->socket.shutdown();
        }
    }
    return bSent;
}

bool CHostStreamServer::isSinkOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& c : m_connections) {
        if (!c->bDone) {
            return true;
        }
    }
    return false;
}
