/*
 * Wraps an IPv4 stream or datagram socket over a POSIX descriptor, with -1 meaning no socket. A
 * caller runs create first, optionally binding, then either connect, or listen and accept for a
 * server. read, write, receiveFrom and sendTo move data, each retrying calls interrupted by
 * signals. select waits for readiness with poll and is also used by the bounded connect and by
 * stream reads when m_readDeadline is set. Host names go through resolve, which tries a dotted
 * address before a name lookup.
 */
#include "COSSocket.h"

#include "CHmiDeadline.h"
#include "HmiPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Resolves a host (name or dotted address) to an IPv4 socket address; an
// empty or null host means any address.
bool resolve(const char* host, unsigned int port, sockaddr_in& addr)
{
    // Port 0 passes here, so binding to port 0 is possible; getLocalPort then reports the port the
    // system chose.
    if (port > 65535) {
        return false;
    }
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    if (host == nullptr || *host == '\0') {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // A numeric address is parsed directly without a name lookup; otherwise only the first IPv4
    // result of getaddrinfo is used.
    if (inet_pton(AF_INET, host, &addr.sin_addr) == 1) {
        return true;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) {
        return false;
    }
    addr.sin_addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

} // namespace

COSSocket::~COSSocket()
{
    close();
}

bool COSSocket::initSocket()
{
    return true;
}

bool COSSocket::getLocalHostName(THmiString<char>& rName)
{
    char buf[HOST_NAME_MAX + 1];
    if (gethostname(buf, sizeof(buf)) != 0) {
        return false;
    }
    // gethostname may leave a truncated name unterminated, so the last byte is forced to a
    // terminator.
    buf[sizeof(buf) - 1] = '\0';
    rName = buf;
    return true;
}

bool COSSocket::resolveHost(const char* host, THmiString<char>& rAddress)
{
    sockaddr_in addr;
    // A non-empty host is required here, since resolve would turn an empty one into the any
    // address.
    if (host == nullptr || *host == '\0' || !resolve(host, 0, addr)) {
        return false;
    }
    char text[INET_ADDRSTRLEN] = "";
    if (inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) == nullptr) {
        return false;
    }
    rAddress = text;
    return true;
}

bool COSSocket::create(const char* localName, unsigned int port, int type, bool bBind)
{
    // Any previous socket is closed first, so a failed create leaves the object without a socket.
    close();
    if (type != eTypeStream && type != eTypeDatagram) {
        return false;
    }
    sockaddr_in local;
    if (bBind && !resolve(localName, port, local)) {
        return false;
    }
    int fd = ::socket(AF_INET, (type == eTypeStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (bBind) {
        int one = 1;
        // SO_REUSEADDR is set before bind so a restarted server can bind a port still held by
        // connections in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    m_nType = type;
    return true;
}

bool COSSocket::connect(const char* host, unsigned int port)
{
    return connect(host, port, -1);
}

bool COSSocket::connect(const char* host, unsigned int port, int nTimeoutMs)
{
    sockaddr_in addr;
    if (m_fd < 0 || host == nullptr || port == 0 || !resolve(host, port, addr)) {
        return false;
    }
    // A bounded connect starts without blocking and waits for the outcome.
    const int flags = nTimeoutMs >= 0 ? fcntl(m_fd, F_GETFL) : 0;
    if (flags < 0 || (nTimeoutMs >= 0 && fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        return false;
    }
    // With a negative timeout the socket stays blocking; flags is then 0 and is never written
    // back.
    bool bOk = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    // EINTR is handled like EINPROGRESS because an interrupted connect carries on in the
    // background; waiting for writability and reading SO_ERROR gives the final outcome, which is
    // left in errno.
    if (!bOk && (errno == EINTR || errno == EINPROGRESS)) {
        // Interrupted or under way: the connection goes on; wait for its outcome.
        const int ready = select(false, nTimeoutMs);
        int err = 0;
        socklen_t len = sizeof(err);
        if (ready == 0) {
            err = ETIMEDOUT;
        } else if (ready < 0 || getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            err = errno;
        }
        bOk = err == 0;
        errno = err;
    }
    // The saved flags are restored whether or not the connect succeeded, and errno keeps the
    // connect outcome.
    if (nTimeoutMs >= 0) {
        const int saved = errno;
        fcntl(m_fd, F_SETFL, flags);
        errno = saved;
    }
    return bOk;
}

bool COSSocket::listen(int nBacklog)
{
    // A backlog of zero or less is raised to 1.
    return m_fd >= 0 && m_nType == eTypeStream && ::listen(m_fd, nBacklog > 0 ? nBacklog : 1) == 0;
}

bool COSSocket::accept(COSSocket& rClient)
{
    // Accepting into the listening object itself is refused, because closing rClient would close
    // the listener.
    if (m_fd < 0 || m_nType != eTypeStream || &rClient == this) {
        return false;
    }
    const int fd = hmi_socket_accept(m_fd);
    if (fd < 0) {
        return false;
    }
    rClient.close();
    rClient.m_fd = fd;
    rClient.m_nType = eTypeStream;
    return true;
}

int COSSocket::select(bool bRead, int nTimeoutMs)
{
    if (m_fd < 0) {
        return -1;
    }
    const CHmiDeadline deadline =
        nTimeoutMs >= 0 ? CHmiDeadline(static_cast<unsigned long long>(nTimeoutMs)) : CHmiDeadline::never();
    int wait = nTimeoutMs;
    for (;;) {
        pollfd p;
        p.fd = m_fd;
        p.events = bRead ? POLLIN : POLLOUT;
        p.revents = 0;
        int r = ::poll(&p, 1, wait);
        if (r > 0) {
            // Errors and hang-ups count as ready: the next call reports them.
            return (p.revents & POLLNVAL) ? -1 : 1;
        }
        if (r == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
        // After an interrupt the wait is recomputed from the deadline, so signals do not stretch
        // the total: a 1000 ms wait interrupted after 300 ms polls again for about 700 ms.
        wait = deadline.remainingPollMs();
    }
}

int COSSocket::receiveFrom(void* pBuffer, unsigned int nCount, THmiString<char>& rHost, unsigned int& rPort)
{
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0)) {
        return -1;
    }
    if (nCount > INT_MAX) {
        nCount = INT_MAX;
    }
    sockaddr_in from;
    std::memset(&from, 0, sizeof(from));
    socklen_t len = sizeof(from);
    ssize_t r;
    do {
        // The address length is reset on each try because recvfrom overwrites it.
        len = sizeof(from);
        r = ::recvfrom(m_fd, pBuffer, nCount, 0, reinterpret_cast<sockaddr*>(&from), &len);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return -1;
    }
    // The port stays 0 and rHost unchanged unless the sender is an IPv4 address that converts to
    // text.
    rPort = 0;
    if (len >= sizeof(sockaddr_in) && from.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) != nullptr) {
            rHost = text;
        }
        rPort = ntohs(from.sin_port);
    }
    return static_cast<int>(r);
}

int COSSocket::sendTo(const void* pBuffer, unsigned int nCount, const char* host, unsigned int port)
{
    sockaddr_in to;
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0) || nCount > INT_MAX || host == nullptr || *host == '\0' ||
        port == 0 || !resolve(host, port, to)) {
        return -1;
    }
    ssize_t r;
    do {
        // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
        r = ::sendto(m_fd, pBuffer, nCount, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : static_cast<int>(r);
}

int COSSocket::read(void* pBuffer, unsigned int nCount)
{
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0)) {
        return -1;
    }
    if (nCount == 0) {
        return 0;
    }
    if (nCount > INT_MAX) {
        return -1;
    }
    unsigned char* p = static_cast<unsigned char*>(pBuffer);
    // A datagram read returns one datagram, cut to nCount bytes, and ignores the read deadline.
    if (m_nType == eTypeDatagram) {
        ssize_t r;
        do {
            r = ::recv(m_fd, p, nCount, 0);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -1 : static_cast<int>(r);
    }
    unsigned int done = 0;
    while (done < nCount) {
        // With a read deadline each wait is given the deadline's remaining time, so the whole read
        // stays bounded; on expiry -1 is returned with errno set to ETIMEDOUT.
        if (!m_readDeadline.isNever()) {
            const int ready = select(true, m_readDeadline.remainingPollMs());
            if (ready <= 0) {
                if (ready == 0) {
                    errno = ETIMEDOUT;
                }
                return -1;
            }
        }
        ssize_t r = ::recv(m_fd, p + done, nCount - done, 0);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            // A peer close before any byte is end of stream and returns 0; after some bytes it is
            // an error, and those bytes are lost to the caller.
            return done == 0 ? 0 : -1; // closed by the peer
        }
        done += static_cast<unsigned int>(r);
    }
    return static_cast<int>(done);
}

int COSSocket::write(const void* pBuffer, unsigned int nCount)
{
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0) || nCount > INT_MAX) {
        return -1;
    }
    if (nCount == 0) {
        return 0;
    }
    const unsigned char* p = static_cast<const unsigned char*>(pBuffer);
    unsigned int done = 0;
    while (done < nCount) {
        ssize_t w = ::send(m_fd, p + done, nCount - done, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += static_cast<unsigned int>(w);
        // A datagram goes out in one send call; a stream keeps sending until every byte is out.
        if (m_nType == eTypeDatagram) {
            break; // one datagram
        }
    }
    return static_cast<int>(done);
}

void COSSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    // Type 0 is neither stream nor datagram, so listen, accept and the stream-only options fail
    // until the next create.
    m_nType = 0;
}

void COSSocket::shutdown()
{
    // Ends both directions but keeps the descriptor; close is still needed to release it.
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

bool COSSocket::setDefaultOpt()
{
    if (m_fd < 0) {
        return false;
    }
    int one = 1;
    // Every option is tried even after one fails, and the result is false if any failed;
    // TCP_NODELAY turns off send coalescing and SO_KEEPALIVE probes idle connections.
    bool ok = setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
    if (m_nType == eTypeStream) {
        ok = setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0 && ok;
        ok = setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one)) == 0 && ok;
    }
    return ok;
}

unsigned int COSSocket::getLocalPort() const
{
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(addr.sin_port);
}
