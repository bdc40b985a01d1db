#ifndef KVZ_SOCKET_H
#define KVZ_SOCKET_H
// Socket: the client end of a TCP connection over IPv4, blocking, without
// socket options or time-outs (wait with a SocketSupervisor first to bound a
// wait). A socket that is not connected holds no descriptor (-1).
//
// connect() to a dotted IPv4 address; on a socket that is connected already
// it closes the old connection first. send() is true only when one send call
// moved all n bytes; it never raises SIGPIPE on a connection the peer closed.
// receive() returns what one receive call returns: the bytes read, 0 at the
// end of the stream, negative on error. The destructor closes.
//
// Bounded waits: connect(address, port, timeoutMs) gives up on a peer that
// does not answer within timeoutMs, and bounds every later send() by the
// same time, as setSendTimeout() does; a negative time-out bounds neither.
// A send the peer does not take in time (it stopped reading and the buffers
// are full) is false.
//
// sendSome() never blocks: it moves what the socket takes now and returns
// that count (0 when its buffer is full), or -1 on an error; for a caller
// that keeps a queue of outgoing bytes per peer.
//
// Not thread-safe: a socket belongs to one thread.
#include "BasicString.h"

#include <cstdint>

namespace kvz {

class ServerSocket;

class Socket {
public:
    Socket() : m_nFd(-1) {}
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool connect(const char* address, uint16_t port);
    bool connect(const BasicString<char>& address, uint16_t port) { return connect(address.c_str(), port); }
    bool connect(const char* address, uint16_t port, int timeoutMs);
    bool setSendTimeout(int timeoutMs);
    bool send(const void* bytes, uint32_t n);
    int sendSome(const void* bytes, uint32_t n);
    int receive(void* buffer, uint32_t n);
    void close();

    bool isConnected() const { return m_nFd >= 0; }
    int getDescriptor() const { return m_nFd; }

private:
    friend class ServerSocket;
    explicit Socket(int fd) : m_nFd(fd) {}

    int m_nFd;
};

} // namespace kvz

#endif
