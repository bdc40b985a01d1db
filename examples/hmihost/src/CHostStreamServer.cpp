/*
 * Runs a TCP server for event streams: start opens the listener and a thread running acceptLoop,
 * which admits each new peer into m_connections and gives it its own reader thread running
 * readLoop. Each reader decodes incoming frames into events, passes them to the sender unit, and
 * keeps them in a pending list whose size controls whether it reads more. putEvent, called from
 * units, encodes an event once and writes it to every live connection while holding m_mutex and
 * that connection's writeMutex. stop sets m_bStop, joins the acceptor, then takes the list out and
 * shuts down and joins each reader; the destructor calls it.
 */
#include "CHostStreamServer.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiDeadline.h"
#include "CHmiEvent.h"
#include "CHmiStreamProto.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "IHmiProcUnit.h"
#include "QTX_tracesite.h"

#include <algorithm>

QTX_SCOPE(HmiHost_CHostStreamServer, 0x34);

namespace {
// How often the acceptor looks at the stop flag.
const int kAcceptPollMs = 200;
// Longest sleep of a reader that waits for its events to be handled.
const unsigned int kRoomPollMaxMs = 10;
// Refused frames are reported at most this often per connection.
const unsigned long long kReportEveryMs = 1000;

// Releases the events the units are done with: only the reader's reference
// is left.
void releaseHandled(std::deque<CHmiEvent*>& pending)
{
    // A count of 1 means only this reader's reference is left, because every unit that got the
    // event has dropped its own. Events still held elsewhere stay in the deque, so they can be
    // released out of order.
    for (auto it = pending.begin(); it != pending.end();) {
        if ((*it)->getRefCount() == 1) {
            (*it)->remRefCount();
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}
} // namespace

// Delegates with the default limits: 256 pending events, 5000 ms per packet, 300000 ms idle.
CHostStreamServer::CHostStreamServer(IHmiProcUnit& rSender) : CHostStreamServer(rSender, SLimits()) {}

// The limits are copied into a const member, so they cannot change while the server runs.
CHostStreamServer::CHostStreamServer(IHmiProcUnit& rSender, const SLimits& limits)
    : IHmiDataSink(true), m_rSender(rSender), m_limits(limits)
{
}

CHostStreamServer::~CHostStreamServer()
{
    // Without a prior start, stop finds no joinable thread and an empty list.
    stop();
}

bool CHostStreamServer::start(const std::string& address, unsigned int port, std::string& why)
{
    // On failure the listener is closed, so a socket created without listening does not stay open.
    if (!m_listener.create(address.c_str(), port, COSSocket::eTypeStream, true) || !m_listener.listen()) {
        why = "cannot listen on " + address + ":" + std::to_string(port);
        m_listener.close();
        return false;
    }
    // With port 0 this is the port actually bound, which getPort reports.
    m_nPort = m_listener.getLocalPort();
    // Cleared before the thread starts, so a start after a stop runs the accept loop again.
    m_bStop = false;
    // The thread captures this, so it must be joined before the object goes away; stop does that.
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void CHostStreamServer::stop()
{
    // The flag comes first: the acceptor sees it within kAcceptPollMs (200 ms), and readers see it
    // at their next loop check. Joining the acceptor before the swap means no connection can be
    // added after the list is taken.
    m_bStop = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::unique_ptr<SConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After the swap, putEvent and isSinkOpen see an empty list, and the joins below run
        // without holding m_mutex.
        connections.swap(m_connections);
    }
    for (auto& c : connections) {
        // Shutdown wakes a reader blocked in select or readPacket; readPacket then returns -1 and
        // the loop ends.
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
        // The 200 ms timeout bounds how long a stop waits for this loop. A result of 0 or an error
        // both just loop again.
        if (m_listener.select(true, kAcceptPollMs) != 1) {
            continue;
        }
        // The connection is made before accept so the accepted socket belongs to it; if the
        // connection is dropped, the socket closes with it.
        std::unique_ptr<SConnection> c(new SConnection());
        if (!m_listener.accept(c->socket)) {
            continue;
        }
        c->socket.setDefaultOpt();
        // The idle clock starts at accept time, so a peer that never sends anything can later give
        // up its slot.
        c->nLastActiveMs = hmi_monotonic_ms();
        std::unique_ptr<SConnection> pYielding;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Ended connections are removed first, so they do not count toward kMaxConnections.
            reapLocked();
            // continue leaves the block, which releases the lock; c is destroyed and its socket
            // closes.
            if (m_bStop) {
                continue;
            }
            if (m_connections.size() >= kMaxConnections) {
                pYielding = takeIdlestLocked();
                if (!pYielding) {
                    QTX_WARNING(HmiHost_CHostStreamServer, "stream connection refused (%zu open, none idle)",
                                m_connections.size());
                    continue; // the socket closes with the object
                }
            }
        }
        // The evicted reader is joined outside m_mutex, so putEvent and isSinkOpen are not held up
        // while it ends.
        if (pYielding) {
            // Out of the list: no frame goes to it any more; its reader ends
            // at the shutdown (or at its next look at the flag).
            QTX_WARNING(HmiHost_CHostStreamServer,
                        "stream connection %u closed: idle for %llu ms, its slot goes to a new peer", pYielding->nId,
                        hmi_monotonic_ms() - pYielding->nLastActiveMs.load());
            pYielding->bClose = true;
            pYielding->socket.shutdown();
            if (pYielding->reader.joinable()) {
                pYielding->reader.join();
            }
            pYielding.reset();
        }
        // Taken again because a stop may have started while the evicted reader was joined; stop
        // joins this thread before taking the list, so checking m_bStop here is enough.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) {
            continue;
        }
        // Ids start at 1 and go up by one for each admitted connection only.
        c->nId = m_nNextId++;
        SConnection* p = c.get();
        m_connections.push_back(std::move(c));
        // p stays valid after push_back because the vector moves only the owning pointer, not the
        // connection. The reader starts only once the connection is in the list that putEvent
        // walks.
        p->reader = std::thread([this, p] { readLoop(p); });
    }
}

void CHostStreamServer::reapLocked()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // A reader sets bDone at its very end, after its socket is shut down, so this join waits
        // only for its last trace lines.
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

std::unique_ptr<CHostStreamServer::SConnection> CHostStreamServer::takeIdlestLocked()
{
    auto idlest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // The smallest nLastActiveMs is the longest idle; on a tie the earlier connection is kept.
        if (idlest == m_connections.end() || (*it)->nLastActiveMs < (*idlest)->nLastActiveMs) {
            idlest = it;
        }
    }
    // For example, now 5000 ms and the idlest last active at 4500 ms: 500 < 1000, so nothing
    // yields and the new peer is refused.
    if (idlest == m_connections.end() || hmi_monotonic_ms() - (*idlest)->nLastActiveMs < kMinIdleToYieldMs) {
        return nullptr;
    }
    // Removed under m_mutex, so putEvent no longer writes to it once the lock is released.
    std::unique_ptr<SConnection> p = std::move(*idlest);
    m_connections.erase(idlest);
    return p;
}

bool CHostStreamServer::waitForRoom(SConnection& rConnection, std::deque<CHmiEvent*>& pending)
{
    releaseHandled(pending);
    // The sleep doubles from 1 ms up to the 10 ms cap: 1, 2, 4, 8, 10, 10, ...
    unsigned int sleepMs = 1;
    while (pending.size() >= m_limits.nMaxPending) {
        // Returning false ends readLoop's loop without a reason text, so the close is traced as a
        // plain close.
        if (m_bStop || rConnection.bClose) {
            return false;
        }
        // The units are behind: this peer waits (in TCP flow control) and
        // counts as busy, not idle.
        rConnection.nLastActiveMs = hmi_monotonic_ms();
        hmi_sleep_ms(sleepMs);
        sleepMs = std::min(sleepMs * 2, kRoomPollMaxMs);
        releaseHandled(pending);
    }
    return true;
}

bool CHostStreamServer::refuse(SConnection& rConnection, unsigned int nLength, const char* why)
{
    const unsigned long long now = hmi_monotonic_ms();
    ++rConnection.nRefusedRun;
    // A value of 0 means nothing has been reported yet, so a connection's first refusal is always
    // reported. With refusals at 1000, 1200, 1500 and 2100 ms, the first is reported, the next two
    // are counted, and the one at 2100 is reported with "2 more".
    if (rConnection.nLastReportMs != 0 && now - rConnection.nLastReportMs < kReportEveryMs) {
        ++rConnection.nUnreported;
    } else {
        HMI_ASSERT_TEXT("decodeEvent", "stream connection %u: frame of %u bytes refused (%s); %u more refused since "
                                       "the last report",
                        rConnection.nId, nLength, why, rConnection.nUnreported);
        QTX_WARNING(HmiHost_CHostStreamServer, "stream connection %u: frame of %u bytes refused (%s); %u more",
                    rConnection.nId, nLength, why, rConnection.nUnreported);
        rConnection.nUnreported = 0;
        rConnection.nLastReportMs = now;
    }
    // readLoop resets nRefusedRun on each decoded event, so only kMaxRefusedRun (16) refusals in a
    // row return false.
    return rConnection.nRefusedRun < kMaxRefusedRun;
}

void CHostStreamServer::readLoop(SConnection* pConnection)
{
    SConnection& c = *pConnection;
    QTX_TRACE(HmiHost_CHostStreamServer, "stream connection open: %u", c.nId);
    CHmiStreamProto proto;
    std::deque<CHmiEvent*> pending; // sent, with the reader's reference
    std::string why;                // why the host closes it; empty: the peer did, or the stop
    // waitForRoom runs before every read, so with nMaxPending events still unhandled, no bytes are
    // taken from the socket.
    while (!m_bStop && !c.bClose && waitForRoom(c, pending)) {
        // putEvent also updates nLastActiveMs, so frames sent to the peer count as activity too.
        const unsigned long long idleMs = hmi_monotonic_ms() - c.nLastActiveMs;
        if (idleMs >= m_limits.nIdleMs) {
            why = "idle for " + std::to_string(idleMs / 1000) + " s";
            break;
        }
        // Waits only for the rest of the idle time; with nIdleMs 300000 and 120000 ms idle, that
        // is at most 180000 ms.
        const int ready = c.socket.select(true, static_cast<int>(m_limits.nIdleMs - idleMs));
        if (ready == 0) {
            continue; // idle, unless a frame went out meanwhile
        }
        if (ready < 0) {
            break;
        }
        // From the first byte on, the whole packet has its deadline.
        const CHmiDeadline packetDeadline(m_limits.nPacketMs);
        // The deadline starts only after select reports data, so the time between packets does not
        // count against nPacketMs.
        c.socket.setReadDeadline(packetDeadline);
        unsigned char* pData = nullptr;
        unsigned short nLen = 0;
        const int n = proto.readPacket(c.socket, &pData, &nLen);
        c.socket.clearReadDeadline();
        if (n < 0) {
            // -1: the peer closed, the stop shut the connection down, or the
            // packet did not complete in time; -2: an over-long packet, after
            // which the stream is out of step.
            if (n == -2) {
                why = "over-long packet";
            } else if (packetDeadline.isExpired() && !m_bStop && !c.bClose) {
                why = "packet not complete within " + std::to_string(m_limits.nPacketMs) + " ms";
            }
            break;
        }
        c.nLastActiveMs = hmi_monotonic_ms();
        CHmiEvent* pEvent = nullptr;
        // A frame of FRAME_HEADER_SIZE bytes or fewer has no event body and is refused without
        // decoding.
        if (nLen > FRAME_HEADER_SIZE) {
            CHmiBufferStreamRO stream(pData + FRAME_HEADER_SIZE, nLen - FRAME_HEADER_SIZE);
            // pEvent stays null when the body is not a known streamable class.
            decodeEvent(stream, &pEvent, false);
        }
        if (pEvent == nullptr) {
            if (!refuse(c, nLen, nLen > FRAME_HEADER_SIZE ? "no event of a known class" : "shorter than a frame")) {
                why = std::to_string(c.nRefusedRun) + " refused frames in a row";
                break;
            }
            continue;
        }
        c.nRefusedRun = 0;
        // The first two header bytes are traced as process and unit.
        QTX_TRACE(HmiHost_CHostStreamServer, "received %s (process %u, unit %u, dispatch 0x%08x)",
                  pEvent->getClassInfo().getClassName(), pData[0], pData[1], pEvent->getDispatchInfo());
        m_rSender.sendEvent(pEvent);
        pending.push_back(pEvent); // the decoder's reference, until the units are done
    }
    // Events still pending when the connection ends are released here without waiting for the
    // units.
    for (CHmiEvent* pEvent : pending) {
        pEvent->remRefCount();
    }
    if (c.nUnreported != 0) {
        HMI_ASSERT_TEXT("decodeEvent", "stream connection %u: %u more frames refused before the connection ended",
                        c.nId, c.nUnreported);
    }
    c.socket.shutdown();
    // Set last, after the shutdown and the reference releases, so putEvent skips the connection
    // from now on and reapLocked can join its thread.
    c.bDone = true;
    if (!why.empty()) {
        QTX_WARNING(HmiHost_CHostStreamServer, "stream connection %u closed: %s", c.nId, why.c_str());
    } else {
        QTX_TRACE(HmiHost_CHostStreamServer, "stream connection %u closed", c.nId);
    }
}

bool CHostStreamServer::putEvent(CHmiEvent& rEvent)
{
    CHmiBufferStream frame;
    // The event is encoded once for all connections; an event that fails to encode or is larger
    // than MAX_STREAMPROTO_DATA is not sent anywhere.
    if (!encode(frame, rEvent) || frame.getLength() > MAX_STREAMPROTO_DATA) {
        QTX_WARNING(HmiHost_CHostStreamServer, "%s does not fit a frame", rEvent.getClassInfo().getClassName());
        return false;
    }
    // m_mutex is held across all the writes, so no connection can be reaped or evicted during the
    // loop; the acceptor and isSinkOpen wait meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    bool bSent = false;
    CHmiStreamProto proto;
    for (auto& c : m_connections) {
        if (c->bDone) {
            continue;
        }
        std::lock_guard<std::mutex> write(c->writeMutex);
        // Waits up to kWriteWaitMs (2000 ms) for the socket to become writable.
        if (c->socket.select(false, kWriteWaitMs) == 1 &&
            proto.writePacket(c->socket, frame.getData(), static_cast<unsigned short>(frame.getLength())) > 0) {
            bSent = true;
            c->nLastActiveMs = hmi_monotonic_ms();
        } else {
            // A peer that takes nothing is dropped; its reader ends.
            QTX_WARNING(HmiHost_CHostStreamServer, "stream connection %u closed: the peer does not take frames",
                        c->nId);
            // The connection stays in the list until its reader ends on the shutdown and
            // reapLocked removes it.
            c->socket.shutdown();
        }
    }
    // True when at least one connection took the frame, false when there is none.
    return bSent;
}

bool CHostStreamServer::isSinkOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& c : m_connections) {
        // Connections whose reader has ended but that are not reaped yet do not count as open.
        if (!c->bDone) {
            return true;
        }
    }
    return false;
}
