#ifndef CQTX_TEST_PEER_H
#define CQTX_TEST_PEER_H
// A trace client peer for the agent tests, speaking the protocol on its own
// socket: it registers, sends events and answers commands as a well-behaved
// client does, or misbehaves on purpose (never reads, never answers). Every
// wait is bounded.
#include "CTestChildProcess.h"
#include "QTX_protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CQtxTestPeer {
public:
    static constexpr int kWaitMs = 30000; // generous: only a fault runs into it

    struct SMsg {
        int nType = -1;
        int nKind = -1;
        std::vector<uint8_t> payload;
        uint32_t u32(size_t at) const
        {
            return (uint32_t(payload[at]) << 24) | (uint32_t(payload[at + 1]) << 16) |
                   (uint32_t(payload[at + 2]) << 8) | payload[at + 3];
        }
    };

    CQtxTestPeer() = default;
    ~CQtxTestPeer()
    {
        stopServing();
        close();
    }
    CQtxTestPeer(const CQtxTestPeer&) = delete;
    CQtxTestPeer& operator=(const CQtxTestPeer&) = delete;

    // How a real client process is started: it finds the agent at 'sock'
    // through its environment; its output is inherited.
    static hmitest::SChildOptions clientOf(const std::string& sock)
    {
        hmitest::SChildOptions o;
        o.env = {"QTX_AGENT_DEVICE=" + sock};
        o.captureStdout = false;
        return o;
    }
    // How many output lines of the process hold every needle.
    static int countLines(const hmitest::CTestChildProcess& p, const std::vector<std::string>& needles)
    {
        int n = 0;
        for (const auto& line : p.lines()) {
            bool bAll = true;
            for (const auto& needle : needles) {
                bAll = bAll && line.find(needle) != std::string::npos;
            }
            n += bAll ? 1 : 0;
        }
        return n;
    }

    static void put32(std::vector<uint8_t>& v, uint32_t x)
    {
        for (int s = 24; s >= 0; s -= 8) {
            v.push_back(uint8_t(x >> s));
        }
    }
    static void put16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
    }
    // One message: header, then the payload.
    static std::vector<uint8_t> message(int type, int kind, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> m(payload.size() + 2);
        m[0] = uint8_t((type << 3) | kind);
        m[1] = uint8_t(payload.size());
        std::copy(payload.begin(), payload.end(), m.begin() + 2);
        return m;
    }
    static std::vector<uint8_t> traceEvent(uint32_t id, uint8_t kind, const std::string& text)
    {
        std::vector<uint8_t> p;
        put32(p, id);
        put32(p, 0x1234);
        put32(p, 99);
        p.push_back(kind);
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
        return message(QTX_MSG_TRACE, QTX_KIND_EVENT, p);
    }

    // Connects without blocking on a full backlog; false when the agent does
    // not take the connection within the bound.
    bool connect(const std::string& path, int timeoutMs = kWaitMs)
    {
        close();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                return true;
            }
            close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    int fd() const { return m_fd; }

    bool send(const std::vector<uint8_t>& bytes, int timeoutMs = kWaitMs)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                if (poll(&p, 1, timeoutMs) <= 0) {
                    return false;
                }
            } else if (!(n < 0 && errno == EINTR)) {
                return false;
            }
        }
        return true;
    }
    // Reads exactly n bytes; false on time-out, end or error.
    bool readExact(uint8_t* p, size_t n, int timeoutMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < n) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            pollfd pfd{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&pfd, 1, left) <= 0) {
                return false;
            }
            const ssize_t r = ::read(m_fd, p + done, n - done);
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
                m_bEnded = true;
                return false;
            }
            done += r > 0 ? size_t(r) : 0;
        }
        return true;
    }
    // True when the agent closed the connection within the bound (whatever
    // it sent before is skipped).
    bool waitClosed(int timeoutMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            pollfd pfd{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&pfd, 1, left) <= 0) {
                return false;
            }
            uint8_t buf[4096];
            const ssize_t r = ::read(m_fd, buf, sizeof buf);
            if (r == 0 || (r < 0 && errno == ECONNRESET)) {
                return true;
            }
        }
    }

    // Sends the registration record and reads the agent's 4-byte status.
    bool registerAs(const std::string& name, bool bReadStatus = true)
    {
        std::vector<uint8_t> reg;
        put32(reg, QTX_AGENT_REGISTER_CODE);
        put16(reg, uint16_t(name.size() + 1));
        reg.insert(reg.end(), name.begin(), name.end());
        reg.push_back(0);
        uint8_t status[4] = {1, 1, 1, 1};
        return send(reg) && (!bReadStatus || (readExact(status, 4) && (status[0] | status[1] | status[2] | status[3]) == 0));
    }

    // The next message from the agent, or false on time-out or end; once a
    // message has begun, the rest of it may take up to kWaitMs.
    bool read(SMsg& m, int timeoutMs = kWaitMs)
    {
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) {
            return false;
        }
        uint8_t header[2];
        if (!readExact(header, 2)) {
            return false;
        }
        m.nType = header[0] >> 3;
        m.nKind = header[0] & 7;
        m.payload.assign(header[1], 0);
        return header[1] == 0 || readExact(m.payload.data(), header[1], timeoutMs);
    }

    // What a well-behaved client knows: its scopes (id -> name, level) and
    // callbacks (id -> name, description).
    struct SEntry {
        std::string name;
        uint8_t nLevel;
        std::string description;
        bool bCallback;
    };
    std::map<uint32_t, SEntry>& entries() { return m_entries; }
    // Whether the client answers name lookups (a broken one does not).
    void setAnswerNames(bool bAnswer) { m_bAnswerNames = bAnswer; }

    // Answers the agent's commands on a thread of its own, as the trace
    // client's agent thread does, until stopServing().
    void startServing()
    {
        m_bStop = false;
        m_server = std::thread([this] {
            SMsg m;
            while (!m_bStop) {
                if (read(m, 100)) {
                    answer(m);
                } else if (m_bClosed || m_bEnded) {
                    return;
                }
            }
        });
    }
    void stopServing()
    {
        m_bStop = true;
        if (m_server.joinable()) {
            m_server.join();
        }
    }
    // Commands answered so far.
    int answered() const { return m_nAnswered; }
    // Whether the agent ended the connection.
    bool ended() const { return m_bEnded; }

private:
    void answer(const SMsg& m)
    {
        std::vector<uint8_t> out;
        const uint8_t tag = m.payload.empty() ? 0 : m.payload[0];
        auto respond = [&out](int type, const std::vector<uint8_t>& p) {
            const std::vector<uint8_t> msg = message(type, QTX_KIND_RESPONSE, p);
            out.insert(out.end(), msg.begin(), msg.end());
        };
        if (m.nKind != QTX_KIND_COMMAND) {
            return;
        }
        if (m.nType == QTX_MSG_QUERY_SCOPES || m.nType == QTX_MSG_QUERY_CALLBACKS) {
            const bool bScopes = m.nType == QTX_MSG_QUERY_SCOPES;
            for (const auto& e : m_entries) {
                if (e.second.bCallback == bScopes) {
                    continue;
                }
                std::vector<uint8_t> p{tag};
                put32(p, e.first);
                if (bScopes) {
                    p.push_back(e.second.nLevel);
                } else {
                    p.insert(p.end(), e.second.description.begin(), e.second.description.end());
                    p.push_back(0);
                }
                respond(m.nType, p);
            }
            std::vector<uint8_t> end{tag, 0, 0, 0, 0, 0};  // id 0, then level 0 or an empty text
            respond(m.nType, end);
        } else if (m.nType == QTX_MSG_NAME_FOR_ID && m.payload.size() >= 5) {
            if (!m_bAnswerNames) {
                return;
            }
            const uint32_t id = m.u32(1);
            const auto it = m_entries.find(id);
            if (it == m_entries.end()) {
                std::vector<uint8_t> p{tag};
                put32(p, uint32_t(-7));
                const std::vector<uint8_t> msg = message(m.nType, QTX_KIND_ERROR, p);
                out.insert(out.end(), msg.begin(), msg.end());
            } else {
                std::vector<uint8_t> p{tag};
                put32(p, id);
                p.insert(p.end(), it->second.name.begin(), it->second.name.end());
                p.push_back(0);
                respond(m.nType, p);
            }
        } else if (m.nType == QTX_MSG_SILENCE) {
            respond(m.nType, {tag});
        } else if (m.nType == QTX_MSG_SET_SCOPE && m.payload.size() >= 6) {
            std::vector<uint8_t> p{0};
            put32(p, m.u32(1));
            p.push_back(m.payload[5]);
            respond(QTX_MSG_QUERY_SCOPES, p);
        }
        // All answers to one command in one write, as fast as a client can.
        if (!out.empty() && !send(out)) {
            m_bClosed = true;
        }
        ++m_nAnswered;
    }

    int m_fd = -1;
    std::map<uint32_t, SEntry> m_entries;
    bool m_bAnswerNames = true;
    std::thread m_server;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bClosed{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<int> m_nAnswered{0};
};

#endif
