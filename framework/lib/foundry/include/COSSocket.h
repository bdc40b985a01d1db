#ifndef COS_SOCKET_H
#define COS_SOCKET_H
// COSSocket: an IPv4 TCP or UDP socket.
//
// create(localName, port, type, bBind):
//   type 1 (eTypeStream)   TCP stream socket
//   type 2 (eTypeDatagram) UDP datagram socket
//   bBind true   bind to localName and port before use: an empty or null name
//                means any local address, port 0 an ephemeral port (see
//                getLocalPort); SO_REUSEADDR is set before binding
//   bBind false  no bind: localName and port are not used; the system picks
//                the local address on connect or on the first sendTo
// A TCP client is create(name, 0, 1, false) then connect(); a TCP server is
// create(name, port, 1, true), listen(), then accept(). A UDP endpoint that
// receives is create("", port, 2, true).
// Host names are resolved to IPv4 addresses (names or dotted addresses).
//
// read/write (IHmiDataStream) on a TCP socket transfer all bytes (see
// IHmiDataStream); on a UDP socket they receive/send one datagram on a
// connected socket. Sends never raise SIGPIPE. Ports above 65535 are refused.
// One thread may read while another writes; otherwise not thread-safe.
#include "CHmiDeadline.h"
#include "IHmiDataStream.h"
#include "THmiString.h"

class COSSocket : public IHmiDataStream {
public:
    enum EType { eTypeStream = 1, eTypeDatagram = 2 };

    COSSocket() = default;
    ~COSSocket() override;
    COSSocket(const COSSocket&) = delete;
    COSSocket& operator=(const COSSocket&) = delete;

    // Prepares the socket layer of the process; true (nothing to prepare here).
    static bool initSocket();
    // The host name of this machine; false (name unchanged) on failure.
    static bool getLocalHostName(THmiString<char>& rName);
    // The dotted IPv4 address of a host name or address (as receiveFrom
    // reports senders); false (rAddress unchanged) when it does not resolve.
    static bool resolveHost(const char* host, THmiString<char>& rAddress);

    // Creates the socket (closing one that is open); see above.
    bool create(const char* localName, unsigned int port, int type, bool bBind);
    // Connects to host:port (TCP: establishes the connection; UDP: sets the
    // default peer). Blocks until done or refused.
    bool connect(const char* host, unsigned int port);
    // The same, waiting at most nTimeoutMs for a TCP peer to answer (a peer
    // that never answers, or whose backlog is full: false with errno
    // ETIMEDOUT); a negative time-out is the plain connect.
    bool connect(const char* host, unsigned int port, int nTimeoutMs);
    // TCP server side.
    bool listen(int nBacklog = 8);
    // Takes the next connection into rClient (closing what it held); blocks
    // until one arrives; use select(true, ms) first to wait with a limit.
    bool accept(COSSocket& rClient);

    // Waits until the socket is readable (bRead) or writable, at most
    // nTimeoutMs milliseconds (negative: no limit). 1 ready, 0 time out, -1 error.
    int select(bool bRead, int nTimeoutMs);

    // Receives one datagram (or, on TCP, what has arrived, at most nCount
    // bytes). Returns the bytes received or -1; rHost gets the sender's dotted
    // address and rPort its port (0 when not known).
    int receiveFrom(void* pBuffer, unsigned int nCount, THmiString<char>& rHost, unsigned int& rPort);
    // Sends one datagram to host:port. Returns the bytes sent or -1.
    int sendTo(const void* pBuffer, unsigned int nCount, const char* host, unsigned int port);

    // Bounds the reads of a TCP socket that follow: a read that has not got
    // all its bytes by the deadline fails with -1 and errno ETIMEDOUT (bytes
    // it took are lost: the stream is out of step). One deadline can cover
    // several reads, such as the header and the data of one packet.
    void setReadDeadline(const CHmiDeadline& deadline) { m_readDeadline = deadline; }
    void clearReadDeadline() { m_readDeadline = CHmiDeadline::never(); }

    // IHmiDataStream
    int read(void* pBuffer, unsigned int nCount) override;
    int write(const void* pBuffer, unsigned int nCount) override;
    bool isOpen() const override { return m_fd >= 0; }
    void close() override;
    // Ends both directions of a connection without closing the descriptor:
    // a read or accept blocked in another thread returns. Safe while other
    // threads use the socket (close is not).
    void shutdown();

    // Sets the usual options: SO_REUSEADDR, and for TCP also TCP_NODELAY and
    // SO_KEEPALIVE. True when all were set.
    bool setDefaultOpt();

    // The bound local port (0 when unknown or not open).
    unsigned int getLocalPort() const;
    int getType() const { return m_nType; }
    int getHandle() const { return m_fd; }

private:
    int m_fd = -1;
    int m_nType = 0;
    CHmiDeadline m_readDeadline = CHmiDeadline::never();
};

#endif
