// The agent channel on Linux.
//
// Device path: "/dev/KVZQTXagent", or the path named by the environment
// variable QTX_AGENT_DEVICE. When the path is a Unix-domain stream socket the
// client connects to it; otherwise it opens the path for reading and writing.
//
// Registration, written first (the target registers with a devctl instead):
//   bytes 0-3  command code 0x80040300, big-endian
//   bytes 4-5  n = application name length + 1, big-endian
//   bytes 6-   the name and its 0 byte (n bytes)
// The agent answers with a 4-byte big-endian status: 0 is success. Any other
// status, or a short answer, fails the open (-2) and the descriptor is closed.
//
// After registration the stream carries exactly the protocol's messages in
// both directions: the trace thread writes events, many whole messages per
// write, the agent thread writes responses and reads commands. Writes take
// one lock, so a response never lands inside a run of events that the
// system split into parts.
//
// Closing the channel must wake the agent thread's blocking read and must not
// let a thread still holding the old descriptor number touch a reused one:
// readers and writers register as users, close shuts a socket down, wakes
// pollers through a pipe and waits for the users to leave before close(2).
#include "QTX_internal.h"
#include "QTX_protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_nAgent{-1};
std::atomic<int> s_users{0};
bool s_isSocket = false;
int s_wake[2] = {-1, -1};
std::mutex s_openMutex;
std::mutex s_writeMutex;

// Holds the descriptor for one read or write; fd is -1 when closed.
struct Use {
  int fd;
  Use() {
    s_users.fetch_add(1);
    fd = g_nAgent.load();
  }
  ~Use() { s_users.fetch_sub(1); }
};

bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) {
      const ssize_t w2 = write(fd, p, n);
      if (w2 < 0 && errno == EINTR) continue;
      if (w2 <= 0) return false;
      p += w2;
      n -= static_cast<size_t>(w2);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool readAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int connectOrOpen(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) return -1;
    strcpy(addr.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    s_isSocket = true;
    return fd;
  }
  s_isSocket = false;
  return open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
}

bool registerProcess(int fd, const char* name) {
  const size_t n = strlen(name) + 1;
  if (n > 0xFFFF) return false;
  unsigned char* record = static_cast<unsigned char*>(malloc(6 + n));
  if (!record) return false;
  const uint32_t code = QTX_AGENT_REGISTER_CODE;
  record[0] = static_cast<unsigned char>(code >> 24);
  record[1] = static_cast<unsigned char>(code >> 16);
  record[2] = static_cast<unsigned char>(code >> 8);
  record[3] = static_cast<unsigned char>(code);
  record[4] = static_cast<unsigned char>(n >> 8);
  record[5] = static_cast<unsigned char>(n);
  memcpy(record + 6, name, n);
  const bool sent = writeAll(fd, record, 6 + n);
  free(record);
  unsigned char status[4];
  if (!sent || !readAll(fd, status, 4)) return false;
  return (status[0] | status[1] | status[2] | status[3]) == 0;
}

void drainWake() {
  char buf[64];
  while (read(s_wake[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

extern "C" {

int QTX_agentCommOpen(const char* appName, int) {
  std::lock_guard<std::mutex> lock(s_openMutex);
  if (g_nAgent.load() != -1) return QTX_EOPEN;
  if (s_wake[0] < 0 && pipe2(s_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    s_wake[0] = s_wake[1] = -1;
    return QTX_ECLOSED;
  }
  const char* env = getenv(QTX_AGENT_DEVICE_ENV);
  const char* path = env && *env ? env : QTX_AGENT_DEFAULT_DEVICE;
  const int fd = connectOrOpen(path);
  if (fd < 0) return QTX_ECLOSED;
  if (!registerProcess(fd, appName ? appName : "")) {
    close(fd);
    return QTX_ECLOSED;
  }
  drainWake();
  g_nAgent.store(fd);
  return 1;
}

int QTX_agentCommIsOpen(void) { return g_nAgent.load(std::memory_order_relaxed) != -1 ? 1 : 0; }

int QTX_agentCommRead(void* buffer, int count) {
  Use use;
  if (use.fd < 0) return QTX_ECLOSED;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  size_t left = count > 0 ? static_cast<size_t>(count) : 0;
  while (left > 0) {
    pollfd fds[2] = {{use.fd, POLLIN, 0}, {s_wake[0], POLLIN, 0}};
    const int rc = poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[1].revents & POLLIN)) return QTX_EIO;
    const ssize_t r = read(use.fd, p, left);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return QTX_EIO;
    p += r;
    left -= static_cast<size_t>(r);
  }
  return 1;
}

int QTX_agentCommWrite(const void* data, int count) {
  if (count <= 0) return QTX_agentCommIsOpen() ? 1 : QTX_ECLOSED;
  const qtx::WriteSpan span = {data, static_cast<size_t>(count)};
  return qtx::agentCommWriteV(&span, 1);
}

}  // extern "C"

namespace qtx {

int agentCommWriteV(const WriteSpan* spans, int count) {
  Use use;
  if (use.fd < 0) return QTX_ECLOSED;
  if (count > kMaxSpans) return QTX_EIO;
  std::lock_guard<std::mutex> lock(s_writeMutex);
  // The system's vector, kept beside the write lock it is used under (a trace
  // thread's stack need not hold it).
  static iovec s_iov[kMaxSpans];
  iovec* iov = s_iov;
  for (int i = 0; i < count; ++i) {
    s_iov[i].iov_base = const_cast<void*>(spans[i].base);
    s_iov[i].iov_len = spans[i].len;
  }
  // Skips what is written.
  auto advance = [&](size_t n) {
    while (count > 0 && n >= iov->iov_len) {
      n -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + n;
      iov->iov_len -= n;
    }
  };
  advance(0);
  while (count > 0) {
    ssize_t w;
    if (s_isSocket) {
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(count);
      w = sendmsg(use.fd, &msg, MSG_NOSIGNAL);
    } else {
      pollfd fds[2] = {{use.fd, POLLOUT, 0}, {s_wake[0], POLLIN, 0}};
      const int rc = poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[1].revents & POLLIN)) return QTX_EIO;
      w = writev(use.fd, iov, count);
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return QTX_EIO;
    advance(static_cast<size_t>(w));
  }
  return 1;
}

}  // namespace qtx

extern "C" {

int QTX_agentCommClose(void) {
  std::lock_guard<std::mutex> lock(s_openMutex);
  const int fd = g_nAgent.exchange(-1);
  if (fd == -1) return QTX_ECLOSED;
  if (s_isSocket) shutdown(fd, SHUT_RDWR);
  const char wake = 1;
  if (write(s_wake[1], &wake, 1) < 0) {
    // The pipe is full, so pollers are woken already.
  }
  while (s_users.load() != 0) QTX_threadSleep(1);
  close(fd);
  drainWake();
  return 1;
}

}  // extern "C"
