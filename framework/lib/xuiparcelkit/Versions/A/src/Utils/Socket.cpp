#include "Socket.h"

#include "HmiPlatform.h"

#include <cerrno>
#include <climits>

namespace kvz {

bool Socket::connect(const char* address, uint16_t port)
{
    return connect(address, port, -1);
}

bool Socket::connect(const char* address, uint16_t port, int timeoutMs)
{
    // A second connect would otherwise leak the first connection's descriptor.
    close();
    if (address == nullptr) {
        return false;
    }
    // timeoutMs < 0: a connect and sends without a time-out.
    m_nFd = hmi_tcp_connect_within(address, port, timeoutMs);
    if (m_nFd >= 0 && timeoutMs >= 0 && !setSendTimeout(timeoutMs)) {
        close();
    }
    return m_nFd >= 0;
}

bool Socket::setSendTimeout(int timeoutMs)
{
    return m_nFd >= 0 && hmi_socket_set_send_timeout(m_nFd, timeoutMs) == 0;
}

bool Socket::send(const void* bytes, uint32_t n)
{
    if (m_nFd < 0) {
        return false;
    }
    const long long sent = hmi_socket_send(m_nFd, bytes, n);
    if (sent >= 0 && sent < static_cast<long long>(n)) {
        // A blocking send stops short only when its time-out ran out.
        errno = EAGAIN;
    }
    return sent == static_cast<long long>(n);
}

int Socket::sendSome(const void* bytes, uint32_t n)
{
    if (m_nFd < 0) {
        return -1;
    }
    const uint32_t want = n > static_cast<uint32_t>(INT_MAX) ? static_cast<uint32_t>(INT_MAX) : n;
    const long long sent = hmi_socket_send_nowait(m_nFd, bytes, want);
    if (sent < 0) {
        return errno == EAGAIN ? 0 : -1;
    }
    return static_cast<int>(sent);
}

int Socket::receive(void* buffer, uint32_t n)
{
    if (m_nFd < 0) {
        return -1;
    }
    // The count must fit the int result.
    const uint32_t want = n > static_cast<uint32_t>(INT_MAX) ? static_cast<uint32_t>(INT_MAX) : n;
    return static_cast<int>(hmi_socket_recv(m_nFd, buffer, want));
}

void Socket::close()
{
    if (m_nFd >= 0) {
        hmi_fd_close(m_nFd);
        m_nFd = -1;
    }
}

} // namespace kvz
