#ifndef CSTREAM_PEER_H
#define CSTREAM_PEER_H
// A raw TCP peer of the host's event streams, for what no tool sends: junk,
// half packets, silence, floods. Every wait is bounded.
#include "CTestChildProcess.h"
#include "HmiTestFiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hosttest {

typedef std::vector<unsigned char> Bytes;

class CStreamPeer {
public:
    // sendBuffer > 0: the socket's send buffer (small: the peer feels the
    // host's flow control early).
    explicit CStreamPeer(unsigned int port, int sendBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd >= 0 && sendBuffer > 0) {
            setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CStreamPeer()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    CStreamPeer(const CStreamPeer&) = delete;
    CStreamPeer& operator=(const CStreamPeer&) = delete;

    bool ok() const { return m_fd >= 0; }
    bool send(const Bytes& b)
    {
        return ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Whether the host closed the connection within the wait; frames it sent
    // before are skipped.
    bool closedByPeer(int waitMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
        return false;
    }
    // Reads packets until one whose data satisfies 'match', within the wait.
    bool readPacketUntil(const std::function<bool(const Bytes&)>& match, int waitMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
            unsigned char header[2];
            if (left <= 0 || !hmitest::readExact(m_fd, header, 2, left)) {
                return false;
            }
            Bytes data(header[0] * 256U + header[1]);
            if (!data.empty() && !hmitest::readExact(m_fd, data.data(), data.size(), waitMs)) {
                return false;
            }
            if (match(data)) {
                return true;
            }
        }
    }
    // Sends the packet again and again without blocking, reading and
    // dropping whatever comes back when bDrain, until a send found the host
    // taking nothing for heldMs (true) or maxBytes went out or stop() said so
    // (false). The bytes sent go to *pSent.
    bool flood(const Bytes& packet, size_t maxBytes, int heldMs, bool bDrain, size_t* pSent,
               const std::function<bool()>& stop = [] { return false; })
    {
        Bytes batch;
        for (int i = 0; i < 256; ++i) {
            batch.insert(batch.end(), packet.begin(), packet.end());
        }
        size_t sent = 0;
        size_t at = 0; // within the batch
        bool held = false;
        while (sent < maxBytes && !stop()) {
            pollfd p{m_fd, static_cast<short>(POLLOUT | (bDrain ? POLLIN : 0)), 0};
            const int r = poll(&p, 1, heldMs);
            if (r == 0) {
                held = true;
                break;
            }
            if (r < 0 || (p.revents & (POLLERR | POLLHUP))) {
                break;
            }
            if (p.revents & POLLIN) {
                char buf[65536];
                if (recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) == 0) {
                    break;
                }
            }
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(m_fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    at = (at + static_cast<size_t>(n)) % batch.size();
                } else if (errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
        }
        *pSent = sent;
        return held;
    }

    // The packet (length and frame) hmievent sends for the arguments after
    // "send HOST:PORT": it sends them to a listener of the test's own.
    static Bytes capture(const std::string& hmievent, const std::vector<std::string>& args, const std::string& errFile)
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        Bytes packet;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(listener);
            return packet;
        }
        std::vector<std::string> all{hmievent, "send", "127.0.0.1:" + std::to_string(ntohs(a.sin_port))};
        all.insert(all.end(), args.begin(), args.end());
        hmitest::SChildOptions o;
        o.stderrFile = errFile;
        if (hmitest::CTestChildProcess::run(all, o, nullptr, 60000) == 0) {
            const int fd = accept(listener, nullptr, nullptr);
            unsigned char header[2];
            if (fd >= 0 && hmitest::readExact(fd, header, 2, 10000)) {
                Bytes data(header[0] * 256U + header[1]);
                if (hmitest::readExact(fd, data.data(), data.size(), 10000)) {
                    packet.assign(header, header + 2);
                    packet.insert(packet.end(), data.begin(), data.end());
                }
            }
            if (fd >= 0) {
                close(fd);
            }
        }
        close(listener);
        return packet;
    }

private:
    int m_fd = -1;
};

// Whether the data holds the bytes of the text.
inline bool holds(const Bytes& data, const std::string& text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// The text as streamed 16-bit units (high byte first), for searching frames.
inline std::string units(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

} // namespace hosttest

#endif
