/*
 * Client helpers for a local stream socket: connect tries a fresh socket every 10 ms until a
 * server accepts or the bound passes, send loops until every byte went, and waitAccepting is a
 * connect whose socket closes when the probe goes out of scope.
 */
#include "CTestUnixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace hmitest {

bool CTestUnixSocket::connect(const std::string& path, int timeoutMs)
{
    close();
    sockaddr_un addr{};
    // The path needs room for its terminating zero inside sun_path.
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        m_nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_nFd < 0) {
            return false;
        }
        int rc;
        do {
            rc = ::connect(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            return true;
        }
        // A socket whose connect failed is closed, and each try gets a new one.
        close();
        // The deadline is checked after a try, so a timeout of 0 still tries once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CTestUnixSocket::close()
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

bool CTestUnixSocket::send(const void* p, size_t n)
{
    const char* at = static_cast<const char*>(p);
    while (m_nFd >= 0 && n > 0) {
        const ssize_t w = ::send(m_nFd, at, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        at += w;
        n -= static_cast<size_t>(w);
    }
    return n == 0;
}

bool CTestUnixSocket::waitAccepting(const std::string& path, int timeoutMs)
{
    CTestUnixSocket probe;
    return probe.connect(path, timeoutMs);
}

} // namespace hmitest
