#ifndef CQTX_TEST_HTTP_H
#define CQTX_TEST_HTTP_H
// The trace console's peer for the tests: a raw TCP connection that speaks
// HTTP/1.1 and the WebSocket protocol (client side) as far as the tests need,
// and misbehaves on purpose (sends binary or oversize messages, never reads,
// stops half-way through a request). Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class CQtxTestHttp {
public:
    static constexpr int kWaitMs = 30000;  // generous: only a fault runs into it

    struct SAnswer {
        int status = -1;  // -1: no answer (closed, or no answer in time)
        std::string head;
        std::string body;
        // A header's value ("" when missing); the name in lower case.
        std::string header(const std::string& name) const
        {
            std::string lower;
            for (char ch : head) {
                lower += char(std::tolower(static_cast<unsigned char>(ch)));
            }
            const size_t at = lower.find("\r\n" + name + ":");
            if (at == std::string::npos) {
                return std::string();
            }
            const size_t from = head.find_first_not_of(' ', at + 3 + name.size());
            return head.substr(from, head.find("\r\n", from) - from);
        }
    };

    CQtxTestHttp() = default;
    ~CQtxTestHttp() { close(); }
    CQtxTestHttp(const CQtxTestHttp&) = delete;
    CQtxTestHttp& operator=(const CQtxTestHttp&) = delete;

    // rcvbuf > 0: the socket's receive buffer (a page that reads slowly
    // holds little).
    bool connect(unsigned short port, int rcvbuf = 0, const char* address = "127.0.0.1")
    {
        close();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            return false;
        }
        if (rcvbuf > 0) {
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_in.clear();
    }
    int fd() const { return m_fd; }

    bool sendRaw(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    // One request on a new connection; the answer as it came.
    static SAnswer request(unsigned short port, const std::string& method, const std::string& target,
                           const std::string& extraHeaders = std::string(), const std::string& body = std::string(),
                           const std::string& host = std::string())
    {
        CQtxTestHttp c;
        SAnswer a;
        if (!c.connect(port)) {
            return a;
        }
        const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
        std::string req = method + " " + target + " HTTP/1.1\r\n";
        if (h != "-") {
            req += "Host: " + h + "\r\n";
        }
        req += extraHeaders + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
        if (!c.sendRaw(req)) {
            return a;
        }
        c.readAnswer(a);
        return a;
    }

    // Reads a whole answer (head and Content-Length body).
    bool readAnswer(SAnswer& rAnswer, int timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t end;
        while ((end = m_in.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(deadline)) {
                return false;
            }
        }
        rAnswer.head = m_in.substr(0, end + 2);
        m_in.erase(0, end + 4);
        rAnswer.status = std::atoi(rAnswer.head.substr(9, 3).c_str());
        const std::string length = rAnswer.header("content-length");
        const size_t n = length.empty() ? 0 : size_t(std::strtoull(length.c_str(), nullptr, 10));
        while (m_in.size() < n) {
            if (!fill(deadline)) {
                return false;
            }
        }
        rAnswer.body = m_in.substr(0, n);
        m_in.erase(0, n);
        return true;
    }

    // The WebSocket handshake: the status the server answered (101 on success).
    int upgrade(unsigned short port, const std::string& target, const std::string& origin,
                const std::string& host = std::string(), int rcvbuf = 0)
    {
        if (!connect(port, rcvbuf)) {
            return -1;
        }
        const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
        std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + h +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (origin != "-") {
            req += "Origin: " + (origin.empty() ? "http://" + h : origin) + "\r\n";
        }
        req += "\r\n";
        SAnswer a;
        if (!sendRaw(req) || !readAnswer(a)) {
            return -1;
        }
        return a.status;
    }
    static std::string originOf(unsigned short port) { return "http://127.0.0.1:" + std::to_string(port); }

    // A frame from the client (masked), FIN set.
    bool sendFrame(int opcode, const std::string& payload)
    {
        std::string f;
        f += char(0x80 | opcode);
        const size_t n = payload.size();
        if (n < 126) {
            f += char(0x80 | n);
        } else if (n < 65536) {
            f += char(0x80 | 126);
            f += char(n >> 8);
            f += char(n & 0xFF);
        } else {
            f += char(0x80 | 127);
            for (int s = 56; s >= 0; s -= 8) {
                f += char((uint64_t(n) >> s) & 0xFF);
            }
        }
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(reinterpret_cast<const char*>(mask), 4);
        for (size_t i = 0; i < n; ++i) {
            f += char(payload[i] ^ mask[i % 4]);
        }
        return sendRaw(f);
    }
    bool sendText(const std::string& text) { return sendFrame(1, text); }

    // The next message from the server: false when none comes in time or
    // the connection ends. A close frame is a message with opcode 8 (its
    // code in rCloseCode).
    bool readMessage(std::string& rText, int& rOpcode, int timeoutMs = kWaitMs, int* pCloseCode = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        rText.clear();
        for (;;) {
            while (m_in.size() < 2) {
                if (!fill(deadline)) {
                    return false;
                }
            }
            const unsigned char b0 = static_cast<unsigned char>(m_in[0]);
            const unsigned char b1 = static_cast<unsigned char>(m_in[1]);
            size_t header = 2;
            uint64_t n = b1 & 0x7F;
            if (n == 126) {
                header = 4;
            } else if (n == 127) {
                header = 10;
            }
            while (m_in.size() < header) {
                if (!fill(deadline)) {
                    return false;
                }
            }
            if (header > 2) {
                n = 0;
                for (size_t i = 2; i < header; ++i) {
                    n = n << 8 | static_cast<unsigned char>(m_in[i]);
                }
            }
            while (m_in.size() < header + n) {
                if (!fill(deadline)) {
                    return false;
                }
            }
            const int opcode = b0 & 0x0F;
            rText += m_in.substr(header, size_t(n));
            m_in.erase(0, header + size_t(n));
            if (opcode == 9 || opcode == 10) {
                continue;  // ping, pong
            }
            if (opcode != 0) {
                rOpcode = opcode;
            }
            if (opcode == 8 && pCloseCode != nullptr) {
                *pCloseCode = rText.size() >= 2
                                  ? (static_cast<unsigned char>(rText[0]) << 8 | static_cast<unsigned char>(rText[1]))
                                  : 1005;
            }
            if (b0 & 0x80) {
                return true;
            }
        }
    }

    // Reads until a close frame comes (its code) or the connection ends
    // (-1 then, or -2 when neither happens in time).
    int waitClose(int timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count());
            if (left <= 0) {
                return -2;
            }
            std::string text;
            int opcode = 0;
            int code = -1;
            if (!readMessage(text, opcode, left, &code)) {
                return std::chrono::steady_clock::now() >= deadline ? -2 : -1;
            }
            if (opcode == 8) {
                return code;
            }
        }
    }

    // Whether the server closed the connection (end of stream) in time.
    bool waitEnd(int timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fill(deadline)) {
            m_in.clear();
        }
        return std::chrono::steady_clock::now() < deadline;
    }

private:
    // Reads what is there, waiting until the deadline; false at the end of
    // the stream, on an error or on time-out.
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
        if (left <= 0 || m_fd < 0) {
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int rc = poll(&p, 1, left);
        if (rc < 0 && errno == EINTR) {
            return true;
        }
        if (rc <= 0) {
            return false;
        }
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        m_in.append(buf, size_t(n));
        return true;
    }

    int m_fd = -1;
    std::string m_in;
};

#endif
