/*
 * Sends one command to a running agent through its control socket and relays the answer. run
 * checks the socket file's type and owner, connects without blocking and checks the peer's
 * credentials. It then writes the line and reads until the agent closes the connection. It prints
 * every answer line but the last and turns the last one into the exit code. One deadline, set
 * before connecting, bounds the connect, the send and the read together.
 */
#include "CQtxSend.h"

#include "CQtxControl.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The whole exchange's time budget in milliseconds, and the largest answer accepted (1 MiB).
const int kWaitMs = 5000;
const size_t kMaxAnswer = 1 << 20;

int fail(const std::string& text)
{
    std::fprintf(stderr, "qtxagent: %s\n", text.c_str());
    return 1;
}

// Milliseconds left until 'end', at least 0.
int left(std::chrono::steady_clock::time_point end)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return ms > 0 ? int(ms) : 0;
}

} // namespace

int CQtxSend::run(const std::string& socketPath, const std::string& command)
{
    // The command is ended by the single '\n' added below, so an embedded newline is refused here.
    if (command.find('\n') != std::string::npos) {
        return fail("a command is one line");
    }
    const std::string path = CQtxControl::pathFor(socketPath);
    struct stat st;
    // lstat does not follow a symbolic link. The socket file must be owned by the effective user
    // or by root.
    if (lstat(path.c_str(), &st) != 0) {
        return fail("no agent runs at " + socketPath + " (no control socket " + path + ")");
    }
    if (!S_ISSOCK(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) {
        return fail(path + " is not the control socket of an agent of this user; not sending");
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path that fills it exactly is
    // refused. The zeroed addr and the size-1 strncpy keep the NUL.
    if (path.size() >= sizeof addr.sun_path) {
        return fail("control socket path too long: " + path);
    }
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // The socket does not block, so the connect, the send and the read can all be bounded by poll
    // with left(end).
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return fail(std::string("no socket: ") + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // A non-blocking connect may report EINPROGRESS or EAGAIN. Its outcome is then known once the
    // socket is writable and SO_ERROR reads 0.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EAGAIN && errno != EINPROGRESS) {
            return fail("no agent runs at " + socketPath + " (" + path + ": " + std::strerror(errno) + ")");
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, left(end)) <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return fail("the agent at " + socketPath + " does not take the connection within 5 s");
        }
    }
    // The one who answers must be this user's agent (or root's).
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || (cred.uid != geteuid() && cred.uid != 0)) {
        return fail(path + " is served by another user; not sending");
    }
    const std::string line = command + "\n";
    size_t done = 0;
    // Partial sends advance done, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. EINTR
    // retries at once, EAGAIN waits for room within the deadline, and any other error fails.
    while (done < line.size()) {
        const ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || (n < 0 && errno == EAGAIN && poll(&p, 1, left(end)) <= 0)) {
            return fail("the agent does not take the command");
        }
    }
    std::string answer;
    // The agent ends its answer by closing the connection, so reading goes on until read returns
    // 0. Running out of time or a poll error fails, while EINTR and EAGAIN retry.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, left(end));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0) {
            return fail("no answer from the agent within 5 s");
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        answer.append(buf, size_t(n));
        // The total length is checked after each read, so an answer just over 1 MiB is refused.
        if (answer.size() > kMaxAnswer) {
            return fail("the agent's answer is longer than any answer");
        }
    }
    // The lines the command printed, then "ok" or "error TEXT".
    if (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    const size_t cut = answer.rfind('\n');
    const std::string last = cut == std::string::npos ? answer : answer.substr(cut + 1);
    if (cut != std::string::npos) {
        std::fwrite(answer.data(), 1, cut + 1, stdout);
        std::fflush(stdout);
    }
    if (last == "ok") {
        return 0;
    }
    // Any other last line, an empty answer included, counts as no answer.
    if (last.compare(0, 6, "error ") == 0) {
        return fail("refused: " + last.substr(6));
    }
    return fail("the agent ended the connection without an answer");
}
