// The agent's control socket: one command line per connection.
#include "CQtxControl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A command line may have at most 4096 bytes. Each connection lives at most 5 seconds from accept,
// and at most 8 connections are open at once.
const size_t kMaxLine = 4096;
const int kPeerSeconds = 5;
const size_t kMaxPeers = 8;

} // namespace

sockaddr_un CQtxControl::addressOf(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most size - 1 bytes are copied, so sun_path always ends in a zero.
    // open() refuses paths that would not fit.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

bool CQtxControl::answers(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_un addr = addressOf(path);
    // Because the socket is non-blocking, connect does not wait. EAGAIN or EINPROGRESS still mean
    // a listener is there, while a refusal means the file is stale.
    const bool bAnswers = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                          errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return bAnswers;
}

CQtxControl::CQtxControl(const std::string& socketPath) : m_path(pathFor(socketPath))
{
}

CQtxControl::~CQtxControl()
{
    // close erases the peer from the map, so each pass takes the new first peer.
    while (!m_peers.empty()) {
        close(m_peers.begin()->first);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // Only the file this agent made goes.
        struct stat st;
        // The device and inode saved by open() must match. A file that replaced the socket since
        // then is left in place.
        if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) {
            unlink(m_path.c_str());
        }
    }
}

bool CQtxControl::open()
{
    // The path needs room for the terminating zero in sun_path.
    if (m_path.size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "qtxagent: control socket path too long: %s\n", m_path.c_str());
        return false;
    }
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0) {
        // lstat does not follow symlinks, so a symlink at the path counts as "not a socket" and is
        // refused.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            std::fprintf(stderr, "qtxagent: %s is not a control socket of this user; not using it "
                                 "(qtxagent --send does not reach this agent)\n", m_path.c_str());
            return false;
        }
        if (answers(m_path)) {
            std::fprintf(stderr, "qtxagent: another agent serves %s; not taking it over\n", m_path.c_str());
            return false;
        }
        unlink(m_path.c_str());  // stale, and ours
    }
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = addressOf(m_path);
    // Mode 0600 from the start: no moment in which another user may connect.
    const mode_t mask = umask(0177);
    const bool bBound = m_listenFd >= 0 && bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(mask);
    // The final lstat records the device and inode for the destructor's check.
    if (!bBound || listen(m_listenFd, 8) != 0 || lstat(m_path.c_str(), &st) != 0) {
        std::fprintf(stderr, "qtxagent: cannot listen on %s: %s\n", m_path.c_str(), std::strerror(errno));
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        return false;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

void CQtxControl::addPollFds(std::vector<pollfd>& fds) const
{
    if (m_listenFd >= 0) {
        fds.push_back({m_listenFd, POLLIN, 0});
    }
    for (const auto& entry : m_peers) {
        // A peer is polled for writing once it has output, and for reading before that.
        fds.push_back({entry.first, short(entry.second.out.empty() ? POLLIN : POLLOUT), 0});
    }
}

void CQtxControl::accept()
{
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the user of the connecting process. Only the agent's effective user or
    // root is served.
    const bool bKnown = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    if (!bKnown || (cred.uid != geteuid() && cred.uid != 0)) {
        const char refusal[] = "error only the agent's own user or root may steer it\n";
        // The refusal is a single non-blocking attempt whose result is ignored, and the socket is
        // closed either way.
        const ssize_t ignored = ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        ::close(fd);
        return;
    }
    if (m_peers.size() >= kMaxPeers) {
        const char refusal[] = "error too many control connections at once\n";
        const ssize_t ignored = ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        ::close(fd);
        return;
    }
    SPeer& peer = m_peers[fd];
    // The deadline covers the whole connection, reading the line and writing the answer. expire()
    // enforces it.
    peer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds);
}

void CQtxControl::handleReady(int fd, short revents, const FCommand& run)
{
    if (fd == m_listenFd) {
        accept();
        return;
    }
    const auto it = m_peers.find(fd);
    if (it == m_peers.end()) {
        return;
    }
    SPeer& peer = it->second;
    // Once answered, the peer only writes. It is closed when the output is all sent or on a hard
    // send error, so each connection carries one command.
    if (!peer.out.empty() || peer.bAnswered) {
        const ssize_t n = ::send(fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            peer.out.erase(0, size_t(n));
        }
        if (peer.out.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(fd);
        }
        return;
    }
    (void)revents;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        close(fd);  // gone before its line was whole
        return;
    }
    peer.in.append(buf, size_t(n));
    // Only the first line is run. Bytes after its newline are dropped when answer clears the
    // input.
    const size_t nl = peer.in.find('\n');
    if (nl == std::string::npos) {
        // A line over 4096 bytes with no newline is answered with an error, and the connection
        // then closes after the write.
        if (peer.in.size() > kMaxLine) {
            answer(fd, peer, false, {}, "command line longer than " + std::to_string(kMaxLine) + " bytes");
        }
        return;
    }
    const std::string line = peer.in.substr(0, nl);
    std::vector<std::string> lines;
    std::string why;
    const bool bOk = run(line, lines, why);
    answer(fd, peer, bOk, lines, why);
}

void CQtxControl::answer(int fd, SPeer& peer, bool bOk, const std::vector<std::string>& lines, const std::string& why)
{
    for (const std::string& line : lines) {
        peer.out += line + "\n";
    }
    // The answer is the command's lines followed by "ok" or by "error" and the reason.
    peer.out += bOk ? std::string("ok\n") : "error " + why + "\n";
    peer.bAnswered = true;
    peer.in.clear();
    // Written as the socket takes it; a peer that does not read keeps it
    // until its time is up.
    handleReady(fd, POLLOUT, FCommand());
}

void CQtxControl::close(int fd)
{
    ::close(fd);
    m_peers.erase(fd);
}

// Peers past their deadline are closed. The return value is the milliseconds until the next
// deadline, plus 1 so that poll does not wake just before it. For example, 2.4 ms ahead gives 3.
// When no peers remain it returns -1, which poll takes as no timeout.
int CQtxControl::expire()
{
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (now >= it->second.deadline) {
            ::close(it->first);
            it = m_peers.erase(it);
        } else {
            next = std::min(next, it->second.deadline);
            ++it;
        }
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}
