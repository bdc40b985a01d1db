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
// Bounds: at most kMaxConnections at a time (more are closed at once); a
// connection whose peer does not take a frame within kWriteWaitMs is dropped;
// stop() shuts every connection down, so a peer that stalls in the middle of
// a packet holds only its own reader, and only until the stop.
#include "COSSocket.h"
#include "IHmiDataSink.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IHmiProcUnit;

class CHostStreamServer : public IHmiDataSink {
public:
    static const unsigned int kMaxConnections = 16;
    static const int kWriteWaitMs = 2000;

    explicit CHostStreamServer(IHmiProcUnit& rSender);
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
        std::string peer;
    };

    void acceptLoop();
    void readLoop(SConnection* pConnection);
    // Joins and removes connections whose reader has ended; m_mutex is held.
    void reapLocked();

    IHmiProcUnit& m_rSender;
    COSSocket m_listener;
    unsigned int m_nPort = 0;
    std::thread m_acceptor;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SConnection>> m_connections;
};

#endif
