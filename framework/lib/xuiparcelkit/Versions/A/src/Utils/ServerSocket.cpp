/*
 * Wraps a listening TCP descriptor. The constructors and bind open it through the platform layer,
 * and adopt records it only when the open succeeded. accept turns each incoming connection into a
 * heap-allocated Socket that the caller then owns, and close releases the listener. A second bind
 * is refused, even after close.
 */
#include "ServerSocket.h"

#include "HmiPlatform.h"

#include <new>

namespace kvz {

ServerSocket::ServerSocket(uint16_t port) : ServerSocket()
{
    bind(port, kDefaultBacklog);
}

ServerSocket::ServerSocket(uint16_t port, int backlog) : ServerSocket()
{
    bind(port, backlog);
}

ServerSocket::~ServerSocket()
{
    // Only a bound socket that was not closed yet has a descriptor to release.
    if (m_bBound && !m_bClosed) {
        close();
    }
}

bool ServerSocket::bind(uint16_t port, int backlog)
{
    if (m_bBound) {
        return false;
    }
    return adopt(hmi_tcp_listen(port, backlog));
}

bool ServerSocket::bind(const char* address, uint16_t port, int backlog)
{
    if (m_bBound) {
        return false;
    }
    return adopt(hmi_tcp_listen_on(address, port, backlog));
}

bool ServerSocket::adopt(int fd)
{
    if (fd < 0) {
        return false;
    }
    m_nFd = fd;
    m_bBound = true;
    return true;
}

Socket* ServerSocket::accept()
{
    if (m_nFd < 0) {
        return nullptr;
    }
    const int fd = hmi_socket_accept(m_nFd);
    if (fd < 0) {
        return nullptr;
    }
    Socket* socket = new (std::nothrow) Socket(fd);
    if (socket == nullptr) {
        // When allocation fails, the accepted connection is closed here, because no Socket exists
        // to own it.
        hmi_fd_close(fd);
    }
    return socket;
}

void ServerSocket::close()
{
    if (m_nFd >= 0) {
        hmi_fd_close(m_nFd);
        m_nFd = -1;
    }
    m_bClosed = true;
}

uint16_t ServerSocket::getLocalPort() const
{
    const int port = m_nFd >= 0 ? hmi_socket_local_port(m_nFd) : -1;
    // Zero or a negative result from the platform both become 0, and a closed socket also gives 0.
    return port > 0 ? static_cast<uint16_t>(port) : 0;
}

} // namespace kvz
