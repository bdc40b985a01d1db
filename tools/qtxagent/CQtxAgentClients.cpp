// CQtxAgent: the listening socket and the clients' connections: accepting,
// reading, writing, registration and dispatching their messages.
#include "CQtxAgent.h"
#include "CQtxAgentParts.h"

#include "CQtxOutputLine.h"
#include "QTX_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using qtxagent_parts::now;

namespace {

// Bytes queued for one client beyond what its socket took: a client that
// does not read is dropped over this.
const size_t kMaxOutput = 256 * 1024;
// Bytes read from one client in one round of the loop, so that a client
// that writes without pause does not hold up the others.
const size_t kMaxReadPerRound = 64 * 1024;
// How long the listening socket rests when accepting fails for want of
// memory or descriptors system-wide.
const int kListenPauseMs = 100;

}  // namespace

// Whether something listens on the socket at the path: a connection is
// taken, or waits in a full backlog. A socket file nobody listens on
// refuses the connection: it is stale.
bool CQtxAgent::socketAnswers() const
{
    return CQtxControl::answers(m_path);
}

bool CQtxAgent::listenOn()
{
    if (m_path.size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "qtxagent: socket path too long: %s\n", m_path.c_str());
        return false;
    }
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        // Another agent's live socket stays its own; only a stale one goes.
        if (socketAnswers()) {
            std::fprintf(stderr, "qtxagent: another agent serves %s; not taking its socket over\n",
                         m_path.c_str());
            return false;
        }
        unlink(m_path.c_str());
    }
    const sockaddr_un addr = CQtxControl::addressOf(m_path);
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 16) != 0) {
        std::fprintf(stderr, "qtxagent: cannot listen on %s: %s\n", m_path.c_str(), std::strerror(errno));
        return false;
    }
    m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return true;
}

// One line per second at most, with the count of refusals since the last.
void CQtxAgent::refuse(const std::string& why)
{
    ++m_nRefusedUnreported;
    if (now() < m_nextRefusedLine) {
        return;
    }
    CQtxOutputLine("refused").num("count", long(m_nRefusedUnreported)).add("text", "connection refused: " + why)
        .print(m_bJson);
    m_nRefusedUnreported = 0;
    m_nextRefusedLine = now() + std::chrono::seconds(1);
}

void CQtxAgent::acceptClient()
{
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && m_spareFd >= 0) {
        // No descriptor left: the spare one makes room to take the
        // connection and close it, so that it does not wait (and the
        // listening socket does not stay readable) for nothing.
        const int err = errno;
        close(m_spareFd);
        const int taken = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken >= 0) {
            close(taken);
        }
        m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        refuse(std::string("no descriptors left (") + std::strerror(err) + ")");
        if (taken >= 0) {
            return;
        }
    }
    if (fd < 0) {
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            m_listenPausedUntil = now() + std::chrono::milliseconds(kListenPauseMs);
        }
        return;
    }
    if (m_clients.size() >= m_limits.nMaxClients) {
        close(fd);
        refuse(std::to_string(m_clients.size()) + " connections are open (--max-clients)");
        return;
    }
    m_clients[fd] = std::make_unique<CQtxClient>(fd, ++m_nClientCount);
}

void CQtxAgent::drop(CQtxClient& c, const std::string& reason)
{
    c.clearLookups();  // no more names will come: show held events with their ids
    flushHeld(c);
    if (m_pDlt) {
        m_pDlt->clientGone(c);
    }
    if (m_onGone) {
        m_onGone(c);
    }
    CQtxOutputLine line(reason.empty() ? "disconnected" : "dropped");
    line.add("process", c.getName().empty() ? "#" + std::to_string(c.getNumber()) : c.getName())
        .num("client", c.getNumber());
    if (m_bJson) {
        line.num("dropped_events", c.getDroppedEvents());  // what the client reported as dropped
    }
    line.add("text", reason.empty() ? "client disconnected" : reason).print(m_bJson);
    close(c.getFd());
    c.setClosed();
}

void CQtxAgent::send(CQtxClient& c, const CQtxMessage& m)
{
    sendBytes(c, m.getBytes());
}

// Queues the bytes and writes what the socket takes now; the rest goes when
// the socket is writable again.
void CQtxAgent::sendBytes(CQtxClient& c, const std::vector<unsigned char>& bytes)
{
    if (!c.canQueueOutput()) {
        return;
    }
    c.queueOutput(bytes);
    writeClient(c);
    if (c.getOutputSize() > kMaxOutput) {
        c.consumeOutput(c.getOutputSize());
        c.setDropReason("output queue over " + std::to_string(kMaxOutput) + " bytes: the client does not read");
    }
}

void CQtxAgent::writeClient(CQtxClient& c)
{
    while (c.isOpen() && c.getOutputSize() > 0) {
        const ssize_t written = ::send(c.getFd(), c.getOutput(), c.getOutputSize(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (written <= 0) {
            // The read side notices the broken client; nothing more goes out.
            c.consumeOutput(c.getOutputSize());
            c.setWriteFailed();
            return;
        }
        c.consumeOutput(size_t(written));
    }
}

bool CQtxAgent::handleRegistration(CQtxClient& c)
{
    std::string name;
    size_t length = 0;
    switch (CQtxMessage::readRegistration(c.getInput(), name, length)) {
    case CQtxMessage::eRegIncomplete:
        return true;
    case CQtxMessage::eRegMalformed:
        drop(c, "malformed registration");
        return false;
    case CQtxMessage::eRegUnterminated:
        drop(c, "registration name not terminated");
        return false;
    case CQtxMessage::eRegOk:
        break;
    }
    c.getInput().erase(c.getInput().begin(), c.getInput().begin() + long(length));
    sendBytes(c, std::vector<unsigned char>(4, 0));
    c.setRegistered(name);
    CQtxOutputLine("connected").add("process", c.getName()).num("client", c.getNumber()).print(m_bJson);
    if (m_pDlt) {
        m_pDlt->clientConnected(c);
    }
    // Learn every entry name up front: events and level commands use them.
    CQtxClient::SRequest r;
    r.eWhat = CQtxClient::eReqNames;
    r.bQuiet = true;
    request(c, QTX_MSG_QUERY_SCOPES, r);
    request(c, QTX_MSG_QUERY_CALLBACKS, r);
    if (!m_bStartCommandsRun) {
        m_bStartCommandsRun = true;
        m_nextNameRefresh = now() + std::chrono::milliseconds(250); // the lists just asked for
        runStartCommands();
    }
    return true;
}

void CQtxAgent::readClient(CQtxClient& c)
{
    unsigned char buf[4096];
    bool bGone = false;
    for (size_t nRead = 0; nRead < kMaxReadPerRound;) {
        const ssize_t r = read(c.getFd(), buf, sizeof buf);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno == EAGAIN) {
            break;
        }
        if (r <= 0) {
            bGone = true;  // show what arrived before the end first
            break;
        }
        c.getInput().insert(c.getInput().end(), buf, buf + r);
        nRead += size_t(r);
    }
    processInput(c);
    if (bGone && c.isOpen()) {
        drop(c, "");
    }
}

void CQtxAgent::processInput(CQtxClient& c)
{
    if (!c.isRegistered() && !handleRegistration(c)) {
        return;
    }
    if (!c.isRegistered()) {
        return;
    }
    size_t offset = 0;
    CQtxMessage m;
    while (c.isOpen() && CQtxMessage::take(c.getInput(), offset, m)) {
        if (!handleMessage(c, m)) {
            return;  // dropped
        }
    }
    if (c.isOpen()) {
        c.getInput().erase(c.getInput().begin(), c.getInput().begin() + long(offset));
        sendWaiting(c);  // answers freed tags
        if (m_pDlt) {
            m_pDlt->sync(c);
        }
    }
}

bool CQtxAgent::handleMessage(CQtxClient& c, const CQtxMessage& m)
{
    bool bOk = false;
    if (m.getKind() == QTX_KIND_EVENT || (m.getKind() == QTX_KIND_ERROR && m.getType() == QTX_MSG_TRACE)) {
        bOk = handleEvent(c, m);
    } else if (m.getKind() == QTX_KIND_RESPONSE || m.getKind() == QTX_KIND_ERROR) {
        bOk = handleResponse(c, m);
    }
    if (!bOk) {
        char why[96];
        std::snprintf(why, sizeof why, "malformed message: header %02x %02x",
                      unsigned((m.getType() << 3) | m.getKind()), unsigned(m.getPayload().size()));
        drop(c, why);
    }
    return bOk;
}
