#ifndef CHOST_STREAM_SERVER_H
#define CHOST_STREAM_SERVER_H
// CHostStreamServer: event streams from and to other processes over TCP.
//
// The host listens on an address and port (hmihost --listen). Each accepted
// connection carries packets of CHmiStreamProto, one event frame each (see
// IHmiDataSink). A received frame is decoded (only event classes registered
// for streaming; anything else is refused and the connection goes on) and
// sent through the main dispatcher from the given unit, so it reaches every
// unit that listens for it. Registered as the plugin "IHmiDataSink", the
// server also takes events from units (putEvent) and writes their frames to
// every open connection.
//
// Bounds, so that no peer can take the host's memory or another peer's turn:
//   - back-pressure: a connection's reader keeps a reference to each event it
//     sent until the units have handled it (only its own reference is left);
//     with nMaxPending events of a connection not handled yet it reads
//     nothing more from that connection, so the peer's sends block in TCP
//     flow control instead of filling the units' queues (an event a listener
//     keeps counts until the listener releases it);
//   - a packet must be complete within nPacketMs of its first byte (the whole
//     packet, however slowly the bytes trickle);
//   - a connection with no packet in either direction for nIdleMs is closed;
//   - at most kMaxConnections at a time: a new peer takes the slot of the
//     connection idle the longest when that one has been idle for at least
//     kMinIdleToYieldMs, and is refused otherwise;
//   - refused frames are reported at most once per connection and second,
//     with the number of those not reported since (and, at the close, those
//     never reported); kMaxRefusedRun refused frames in a row close the
//     connection;
//   - a peer that does not take a frame within kWriteWaitMs is dropped;
//   - stop() shuts every connection down, so a peer that stalls in the middle
//     of a packet holds only its own reader, and only until the stop.
// Every close the host decides on is traced as a warning with its reason.
#include "COSSocket.h"
#include "IHmiDataSink.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHmiEvent;
class IHmiProcUnit;

class CHostStreamServer : public IHmiDataSink {
public:
    static const unsigned int kMaxConnections = 16;
    static const int kWriteWaitMs = 2000;
    static const unsigned int kMinIdleToYieldMs = 1000;
    static const unsigned int kMaxRefusedRun = 16;

    struct SLimits {
        unsigned int nMaxPending = 256;   // events of one connection not handled yet
        unsigned int nPacketMs = 5000;    // from a packet's first byte to its last
        unsigned int nIdleMs = 300000;    // no packet in either direction
    };

    explicit CHostStreamServer(IHmiProcUnit& rSender);
    CHostStreamServer(IHmiProcUnit& rSender, const SLimits& limits);
    ~CHostStreamServer() override;
    CHostStreamServer(const CHostStreamServer&) = delete;
    CHostStreamServer& operator=(const CHostStreamServer&) = delete;

    // Listens on address:port (port 0: a free one, see getPort); false with
    // the reason in 'why'.
    bool start(const std::string& address, unsigned int port, std::string& why);
    // Ends the listener and every connection; waits for their threads.
    void stop();
    unsigned int getPort() const { return m_nPort; }

    // IHmiDataSink
    bool putEvent(CHmiEvent& rEvent) override;
    bool isSinkOpen() const override;

private:
    struct SConnection {
        COSSocket socket;
        std::thread reader;
        std::mutex writeMutex;
        std::atomic<bool> bDone{false};
        std::atomic<bool> bClose{false}; // the host ends it (its slot is taken)
        std::atomic<unsigned long long> nLastActiveMs{0};
        unsigned int nId = 0;
        // The reader's own: refused frames and their reports.
        unsigned long long nLastReportMs = 0;
        unsigned int nUnreported = 0;
        unsigned int nRefusedRun = 0;
    };

    void acceptLoop();
    void readLoop(SConnection* pConnection);
    // Waits until fewer than nMaxPending of the connection's events are not
    // handled yet; false when the connection or the server ends meanwhile.
    bool waitForRoom(SConnection& rConnection, std::deque<CHmiEvent*>& pending);
    // Reports a refused frame (rate-limited); false when the run of refused
    // frames ends the connection.
    bool refuse(SConnection& rConnection, unsigned int nLength, const char* why);
    // Joins and removes connections whose reader has ended; m_mutex is held.
    void reapLocked();
    // Takes the connection idle the longest out of the list when it may give
    // way to a new one; m_mutex is held.
    std::unique_ptr<SConnection> takeIdlestLocked();

    IHmiProcUnit& m_rSender;
    const SLimits m_limits;
    COSSocket m_listener;
    unsigned int m_nPort = 0;
    unsigned int m_nNextId = 1;
    std::thread m_acceptor;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SConnection>> m_connections;
};

#endif
