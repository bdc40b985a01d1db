// An agent on a Unix socket for the tests: accepts one client, answers its
// registration and lets the test exchange raw protocol messages with it.
#pragma once

#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qtxtest {

constexpr int kWaitMs = 30000;  // generous: only a broken client runs into it

struct Msg {
  int type = -1;
  int kind = -1;
  std::vector<uint8_t> payload;
  uint32_t u32(size_t at) const {
    return (uint32_t(payload[at]) << 24) | (uint32_t(payload[at + 1]) << 16) |
           (uint32_t(payload[at + 2]) << 8) | payload[at + 3];
  }
  std::string str(size_t at) const {
    return std::string(reinterpret_cast<const char*>(payload.data()) + at);
  }
  bool isEvent() const { return kind == 3 || (kind == 7 && type == 11); }
  // The message as it went over the wire: header, then payload.
  std::vector<uint8_t> wire() const {
    std::vector<uint8_t> w{uint8_t((type << 3) | (kind & 7)), uint8_t(payload.size())};
    w.insert(w.end(), payload.begin(), payload.end());
    return w;
  }
};

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
inline void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// Reads exactly n bytes within the bound; false on time-out, end or error.
inline bool readExact(int fd, uint8_t* p, size_t n, int timeoutMs = kWaitMs) {
  return hmitest::readExact(fd, p, n, timeoutMs);
}

class TestAgent {
public:
  // status: the answer to the registration; answerBytes: how many of its 4
  // bytes are sent before the connection is closed (4 = a full answer).
  explicit TestAgent(uint32_t status = 0, int answerBytes = 4) {
    path_ = dir_.file("agent.sock");
    unlink(path_.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 4);
    acceptor_ = std::thread([this, status, answerBytes] { serveRegistration(status, answerBytes); });
  }
  ~TestAgent() {
    finishRegistration();
    if (conn_ >= 0) close(conn_);
    close(listen_);
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  const std::vector<uint8_t>& registration() const { return registration_; }

  // Waits for the registration exchange to end; the connection fd or -1.
  int finishRegistration() {
    if (acceptor_.joinable()) acceptor_.join();
    return conn_;
  }
  void disconnect() {
    finishRegistration();
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
  }

  void send(const std::vector<uint8_t>& bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
      const ssize_t w = ::send(conn_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      p += w;
      n -= size_t(w);
    }
  }
  void command(int type, const std::vector<uint8_t>& payload, int kind = 1) {
    std::vector<uint8_t> m{uint8_t((type << 3) | (kind & 7)), uint8_t(payload.size())};
    m.insert(m.end(), payload.begin(), payload.end());
    send(m);
  }

  bool next(Msg& m, int timeoutMs = kWaitMs) {
    uint8_t h[2];
    if (!readExact(conn_, h, 2, timeoutMs)) return false;
    m.type = h[0] >> 3;
    m.kind = h[0] & 7;
    m.payload.assign(h[1], 0);
    return h[1] == 0 || readExact(conn_, m.payload.data(), h[1], timeoutMs);
  }
  // The next event (trace/hex/time event or overflow marker).
  bool nextEvent(Msg& m) {
    while (next(m))
      if (m.isEvent()) return true;
    return false;
  }
  // The next response or error answering a command; events are skipped.
  bool nextReply(Msg& m) {
    while (next(m))
      if (!m.isEvent()) return true;
    return false;
  }

private:
  void serveRegistration(uint32_t status, int answerBytes) {
    pollfd pfd{listen_, POLLIN, 0};
    if (poll(&pfd, 1, kWaitMs) <= 0) return;
    conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ < 0) return;
    uint8_t head[6];
    if (!readExact(conn_, head, 6)) return;
    registration_.assign(head, head + 6);
    const size_t n = (size_t(head[4]) << 8) | head[5];
    std::vector<uint8_t> name(n);
    if (!readExact(conn_, name.data(), n)) return;
    registration_.insert(registration_.end(), name.begin(), name.end());
    std::vector<uint8_t> answer;
    put32(answer, status);
    answer.resize(size_t(answerBytes));
    if (!answer.empty()) ::send(conn_, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (answerBytes < 4) {
      close(conn_);
      conn_ = -1;
    }
  }

  hmitest::CTestTempDir dir_{"qtx"};  // holds the socket
  std::string path_;
  int listen_ = -1;
  int conn_ = -1;
  std::thread acceptor_;
  std::vector<uint8_t> registration_;
};

}  // namespace qtxtest
