#ifndef KVZ_SERVER_SOCKET_H
#define KVZ_SERVER_SOCKET_H
// ServerSocket: a listening TCP socket on every local IPv4 address.
//
// bind(port, backlog) is false when the socket was bound before (the first
// binding stays) or when creating, binding or listening fails (nothing is
// kept open then). bind(port) listens with a backlog of 10; port 0 takes a
// free port the system picks (see getLocalPort()). The constructors with a
// port bind at once. accept() waits for a connection and returns it as a new
// Socket the caller deletes, or null. close() closes the descriptor and sets
// the closed flag; the destructor closes a bound socket not closed yet.
//
// bind(address, port, backlog) listens on one local IPv4 address (dotted
// text; null or empty: every address), and sets SO_REUSEADDR first, so that a
// restarted server gets its port back at once.
//
// Not thread-safe: a socket belongs to one thread.
#include "Socket.h"

#include <cstdint>

namespace kvz {

class ServerSocket {
public:
    static constexpr int kDefaultBacklog = 10;

    ServerSocket() : m_nFd(-1), m_bBound(false), m_bClosed(false) {}
    explicit ServerSocket(uint16_t port);
    ServerSocket(uint16_t port, int backlog);
    ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    bool bind(uint16_t port) { return bind(port, kDefaultBacklog); }
    bool bind(uint16_t port, int backlog);
    bool bind(const char* address, uint16_t port, int backlog);
    Socket* accept();
    void close();

    bool isBound() const { return m_bBound; }
    bool isClosed() const { return m_bClosed; }
    int getDescriptor() const { return m_nFd; }
    // The port the socket listens on; 0 when it is not listening.
    uint16_t getLocalPort() const;

private:
    // Keeps a listening descriptor (true), or nothing for -1.
    bool adopt(int fd);

    int m_nFd;
    bool m_bBound;
    bool m_bClosed;
};

} // namespace kvz

#endif
