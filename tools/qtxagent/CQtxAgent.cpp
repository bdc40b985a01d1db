// The trace agent stand-in: serving the socket, handling the clients'
// events and answers, and running trace tool commands.
#include "CQtxAgent.h"

#include "CQtxEventLine.h"
#include "CQtxOutputLine.h"
#include "HmiToolText.h"
#include "QTX_protocol.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace {

const char kHelp[] =
    "Usage: qtxagent [--socket PATH] [--json] [--dlt] [--cmd COMMAND]... [--wait SECS]\n"
    "                [--max-clients N] [--register-timeout SECS] [--dlt-max N] [--dlt-queue KIB]\n"
    "                [--dlt-ids FILE] [--record DIR [--record-size SIZE] [--record-files N]]\n"
    "                [FILTER]... [--help]\n"
    "       qtxagent --send COMMAND [--socket PATH]\n"
    "       qtxagent --dlt-id NAME... [--dlt-ids FILE]\n"
    "       qtxagent --replay FILE|DIR... [--json] [--chrome-json OUT.json] [FILTER]...\n"
    "\n"
    "Stands in for the trace agent and shows the trace of every connected client.\n"
    "\n"
    "Options:\n"
    "  --socket PATH   Unix socket to listen on. Default: $QTX_AGENT_DEVICE, else\n"
    "                  /dev/KVZQTXagent. Clients find it through QTX_AGENT_DEVICE.\n"
    "  --json          one JSON object per line for every event and response; a\n"
    "                  client's \"N events dropped\" warnings are added up per client\n"
    "                  (dropped_total, and dropped_events when it leaves)\n"
    "  --cmd COMMAND   run COMMAND once the first client has registered; repeatable,\n"
    "                  run in order. A 'level SCOPE ...' waits until a client has a\n"
    "                  scope of that name (plugins register theirs when they load),\n"
    "                  at most the --wait time; the commands after it wait with it.\n"
    "                  Commands are also read from standard input.\n"
    "  --wait SECS     longest wait of a --cmd for its scope. Default: 10\n"
    "  --max-clients N connections served at once; more are refused. Default: 128\n"
    "  --register-timeout SECS\n"
    "                  a connection that has not registered by then is closed.\n"
    "                  Default: 10\n"
    "  --dlt           also forward every trace event to the running dlt-daemon\n"
    "                  (one DLT application per client, one context per scope)\n"
    "  --dlt-max N     DLT forwarding processes at once; the clients beyond are not\n"
    "                  forwarded (said in a line). Default: 32\n"
    "  --dlt-queue KIB records queued per forwarding process; beyond it events are\n"
    "                  dropped and counted (a line and a DLT warning). Default: 4096\n"
    "  --dlt-ids FILE  DLT ids fixed by name: lines 'SCOPE_NAME ID' and '@CLIENT ID'\n"
    "                  (# comments); other ids come from the name alone\n"
    "  --dlt-id NAME   print the DLT id of a scope (@NAME: of a client) and leave\n"
    "  --send COMMAND  send one command to the agent running at the socket (through\n"
    "                  PATH.ctl), print its answer; exit 0 when it was taken, 1 when\n"
    "                  refused, no agent runs or no answer comes within 5 s\n"
    "  --record DIR    also write every event and line to DLT files in DIR\n"
    "                  (qtx-TIME-NNNNNN.dlt; dlt-convert and dlt-viewer open them)\n"
    "  --record-size SIZE\n"
    "                  largest file (K, M, G). Default: 16M\n"
    "  --record-files N files kept; the oldest go. Default: 20\n"
    "  --replay FILE|DIR...\n"
    "                  print recordings as the live agent printed them, in time order\n"
    "  --chrome-json OUT.json\n"
    "                  with --replay: write a timeline (Chrome trace-event JSON)\n"
    "Filters (live and replay; client events only):\n"
    "  --client NAME|#N  --scope NAME|ID  (a trailing * matches any end)\n"
    "  --level MASK    kinds: 0x01 entry .. 0x20 warning\n"
    "  --from TIME  --to TIME   YYYY-MM-DDTHH:MM:SS[.fff], HH:MM:SS[.fff] or @SECONDS\n"
    "  --help          this text\n"
    "\n"
    "Commands (prefix with @NAME to address only the clients registered as NAME):\n"
    "  clients                         list connected clients\n"
    "  scopes                          list scopes with names and levels (hex)\n"
    "  callbacks                       list callbacks with their descriptions\n"
    "  level SCOPE LEVEL               set a scope's level (SCOPE: name or id)\n"
    "  silence on|off                  silence the client or lift the silence\n"
    "  persist                         make the current levels persistent\n"
    "  call CALLBACK ARG1 ARG2 [HEX]   invoke a callback with two arguments and data\n"
    "  quit                            leave (also on SIGINT or SIGTERM)\n"
    "Levels: 0x01 entry, 0x02 exit, 0x04 trace, 0x08 hex, 0x10 error, 0x20 warning,\n"
    "0x40 console copy.\n"
    "\n"
    "Channel: a client connects to the socket and first writes a registration\n"
    "record: the code 0x80040300 (4 bytes, big-endian), n = name length + 1\n"
    "(2 bytes, big-endian), the name and a 0 byte. The agent answers with a 4-byte\n"
    "big-endian status, 0 for success. After that the stream carries the trace\n"
    "protocol's messages in both directions: a header byte (type << 3 | kind), a\n"
    "payload length byte, then the payload; one write per message. A client that\n"
    "sends a malformed message or disconnects is dropped; the others are served on.\n"
    "The agent never waits for a client: a client that does not read is dropped\n"
    "once 256 KiB wait for it. Events wait for their scope's name at most 3 s\n"
    "(10000 events); then they are shown with the id. Text output escapes control\n"
    "characters (\\n, \\x1b, ...) and doubles backslashes. A socket another agent\n"
    "serves is not taken over.\n";

// The largest data a call command carries.
const size_t kMaxCallData = 240;

// Bytes queued for one client beyond what its socket took: a client that
// does not read is dropped over this.
const size_t kMaxOutput = 256 * 1024;
// Bytes read from one client in one round of the loop, so that a client
// that writes without pause does not hold up the others.
const size_t kMaxReadPerRound = 64 * 1024;
// Events held for scope names: at most this many, and this long; then they
// are shown with their ids.
const size_t kMaxHeld = 10000;
const int kHoldMs = 3000;
// Requests waiting for a free tag, per client; a name lookup over it is
// not made (the id shows as a number), a command is refused with a line.
const size_t kMaxWaiting = 65536;
// How long the listening socket rests when accepting fails for want of
// memory or descriptors system-wide.
const int kListenPauseMs = 100;

const char* errorText(int code)
{
    switch (code) {
    case -1:
        return "message cannot be composed or payload too short";
    case -2:
        return "channel not open or output silenced";
    case -4:
        return "no memory";
    case -7:
        return "no entry with this id, or an entry of the wrong kind";
    case -8:
        return "not a known command";
    case -9:
        return "events lost: agent queue full";
    case -16:
        return "channel read or write failed";
    default:
        return "error";
    }
}

// Hex digits in pairs; blanks and ':' between them are ignored.
bool parseHexData(const std::string& text, std::vector<unsigned char>& rOut)
{
    std::string digits;
    for (char ch : text) {
        if (!std::isspace(static_cast<unsigned char>(ch)) && ch != ':') {
            digits += ch;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != 0) {
            return false;
        }
        rOut.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

}  // namespace

CQtxAgent::CQtxAgent(std::string path, bool bJson, std::vector<std::string> startCommands, unsigned int nWaitSeconds,
                     const SLimits& limits)
    : m_path(std::move(path)), m_bJson(bJson), m_startCommands(startCommands.begin(), startCommands.end()),
      m_nWaitSeconds(nWaitSeconds), m_limits(limits)
{
}

namespace {
// The scope name a "level" command names, or empty when it is another
// command or names its scope by id.
std::string levelScopeName(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (!words.empty() && words[0][0] == '@') {
        words.erase(words.begin());
    }
    if (words.size() != 3 || words[0] != "level") {
        return "";
    }
    char* end = nullptr;
    std::strtoull(words[1].c_str(), &end, 0);
    return *end == 0 ? "" : words[1];
}

std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}
} // namespace

bool CQtxAgent::anyClientKnows(const std::string& line, const std::string& scope) const
{
    std::string target;
    if (!line.empty()) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (!first.empty() && first[0] == '@') {
            target = first.substr(1);
        }
    }
    for (const auto& entry : m_clients) {
        const CQtxClient& c = *entry.second;
        if (c.isOpen() && c.isRegistered() && (target.empty() || c.getName() == target) && c.knowsName(scope)) {
            return true;
        }
    }
    return false;
}

// Runs the start commands in order. A level command on a scope name that no
// client knows yet waits (the names are asked again every few hundred
// milliseconds: a plugin's scope appears when its library is loaded and may
// stay quiet), at most the wait time; then it is reported and skipped.
void CQtxAgent::runStartCommands()
{
    while (m_bStartCommandsRun && !m_startCommands.empty()) {
        const std::string line = m_startCommands.front();
        const std::string scope = levelScopeName(line);
        if (!scope.empty() && !anyClientKnows(line, scope)) {
            if (!m_bHeadWaiting) {
                m_bHeadWaiting = true;
                m_headDeadline = now() + std::chrono::seconds(m_nWaitSeconds);
            }
            if (now() < m_headDeadline) {
                refreshNames();
                return;
            }
            CQtxOutputLine("error").add("scope", scope)
                .add("text", "--cmd '" + line + "': no client has a scope " + scope + " after " +
                                 std::to_string(m_nWaitSeconds) + " s; not run")
                .print(m_bJson);
        } else {
            command(line);
        }
        m_bHeadWaiting = false;
        m_startCommands.pop_front();
    }
}

// Asks every client for its scope list again, quietly, to learn names of
// scopes registered since; at most every 250 ms.
void CQtxAgent::refreshNames()
{
    if (now() < m_nextNameRefresh) {
        return;
    }
    m_nextNameRefresh = now() + std::chrono::milliseconds(250);
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (c.isOpen() && c.isRegistered()) {
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqNames;
            r.bQuiet = true;
            request(c, QTX_MSG_QUERY_SCOPES, r);
        }
    }
}

void CQtxAgent::enableDlt(const CQtxDltBridge::SLimits& limits, const CQtxDltIdMap& ids)
{
    m_pDlt = std::make_unique<CQtxDltBridge>(m_bJson, [this](int nClient, uint32_t nScope, uint8_t nLevel) {
        for (auto& entry : m_clients) {
            CQtxClient& c = *entry.second;
            if (c.getNumber() == nClient && c.isOpen()) {
                setScopeLevel(c, nScope, nLevel);
            }
        }
    }, limits, ids);
}

void CQtxAgent::tapEvents(FEventTap onEvent, FClientTap onGone)
{
    m_onEvent = std::move(onEvent);
    m_onGone = std::move(onGone);
}

const char* CQtxAgent::getHelpText()
{
    return kHelp;
}

namespace {
sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}
} // namespace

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
    const sockaddr_un addr = socketAddress(m_path);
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

void CQtxAgent::request(CQtxClient& c, int type, const CQtxClient::SRequest& r, const CQtxMessage& rest)
{
    if (!c.canQueueOutput()) {
        if (r.eWhat == CQtxClient::eReqName) {
            c.cancelNameLookup(r.nId);
        }
        return;
    }
    if (c.getWaiting().size() >= kMaxWaiting) {
        if (r.eWhat == CQtxClient::eReqName) {
            c.cancelNameLookup(r.nId);  // the id shows as a number
        } else if (!r.bQuiet) {
            CQtxOutputLine("error").add("process", c.getName())
                .add("text", std::to_string(kMaxWaiting) + " requests wait for answers already: command not sent")
                .print(m_bJson);
        }
        return;
    }
    // Never a tag whose answer is outstanding: with none free the request
    // waits for one, behind those waiting already.
    CQtxClient::SWaiting w;
    w.nType = type;
    w.request = r;
    w.rest = rest.getPayload();
    c.getWaiting().push_back(std::move(w));
    sendWaiting(c);
}

void CQtxAgent::sendWaiting(CQtxClient& c)
{
    std::deque<CQtxClient::SWaiting>& waiting = c.getWaiting();
    while (!waiting.empty() && c.hasFreeTag() && c.canQueueOutput()) {
        const CQtxClient::SWaiting& w = waiting.front();
        CQtxMessage m(w.nType, QTX_KIND_COMMAND);
        m.addByte(c.addRequest(w.request));
        m.addBytes(w.rest.data(), w.rest.size());
        waiting.pop_front();
        send(c, m);
    }
}

void CQtxAgent::askName(CQtxClient& c, uint32_t nId)
{
    if (!c.startNameLookup(nId)) {
        return;
    }
    CQtxClient::SRequest r;
    r.eWhat = CQtxClient::eReqName;
    r.bQuiet = true;
    r.nId = nId;
    CQtxMessage rest;
    rest.addUInt32(nId);
    request(c, QTX_MSG_NAME_FOR_ID, r, rest);
}

void CQtxAgent::setScopeLevel(CQtxClient& c, uint32_t nId, uint8_t nLevel)
{
    CQtxClient::SRequest r;
    r.eWhat = CQtxClient::eReqSetScope;
    r.nId = nId;
    CQtxMessage rest;
    rest.addUInt32(r.nId);
    rest.addByte(nLevel);
    request(c, QTX_MSG_SET_SCOPE, r, rest);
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

bool CQtxAgent::handleEvent(CQtxClient& c, const CQtxMessage& m)
{
    // Read now, print in order once the scope name is known.
    CQtxMessage::SEvent e;
    if (!m.readEvent(e)) {
        return false;
    }
    if (e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex) {
        askName(c, e.nId);
    }
    if (c.getHeldEvents().empty()) {
        c.setHeldSince(now());
    }
    c.getHeldEvents().push_back(std::move(e));
    flushHeld(c);
    if (c.getHeldEvents().size() >= kMaxHeld) {
        releaseHeld(c);
    }
    return true;
}

// Shows every held event now, those whose scope name is still asked for
// with their ids, and says how many went without a name. Later events of
// those scopes do not wait again; a late answer still names them.
void CQtxAgent::releaseHeld(CQtxClient& c)
{
    long nUnnamed = 0;
    for (const CQtxMessage::SEvent& e : c.getHeldEvents()) {
        const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
        if (bScoped && c.isNameUnderWay(e.nId)) {
            ++nUnnamed;
        }
    }
    for (const CQtxMessage::SEvent& e : c.getHeldEvents()) {
        c.stopWaitingForName(e.nId);
    }
    if (nUnnamed > 0) {
        CQtxOutputLine("unnamed").add("process", c.getName()).num("count", nUnnamed)
            .add("text", "no answer to the scope name lookups: " + std::to_string(nUnnamed) +
                             " events shown without their scope names")
            .print(m_bJson);
    }
    flushHeld(c);
}

void CQtxAgent::flushHeld(CQtxClient& c)
{
    std::deque<CQtxMessage::SEvent>& held = c.getHeldEvents();
    while (!held.empty()) {
        const CQtxMessage::SEvent& e = held.front();
        const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
        if (bScoped && c.isNameUnderWay(e.nId)) {
            return;
        }
        const long long nDropped = droppedCount(c, e);
        if (nDropped > 0) {
            c.addDroppedEvents(nDropped);
        }
        if (m_onEvent) {
            m_onEvent(c, e);
        }
        printEvent(c, e);
        if (m_pDlt) {
            m_pDlt->forward(c, e);
        }
        held.pop_front();
        if (!held.empty()) {
            c.setHeldSince(now());  // the oldest one is younger now: this is an upper bound
        }
    }
}

void CQtxAgent::printEvent(const CQtxClient& c, const CQtxMessage::SEvent& e) const
{
    if (m_filter.passes(c.getName(), c.getNumber(), c.getNameOf(e.nId), e, CQtxEventFilter::nowMicros())) {
        CQtxOutputLine line = CQtxEventLine::make(c.getName(), c.getNameOf(e.nId), e);
        if (m_bJson && droppedCount(c, e) > 0) {
            line.num("dropped_total", c.getDroppedEvents());  // all this client reported so far
        }
        line.write(m_bJson);
    }
}

// The count of a client's drop report: a warning of its own scope
// "QtxApi_TraceClient" with the text "N events dropped"; 0 for any other event.
long long CQtxAgent::droppedCount(const CQtxClient& c, const CQtxMessage::SEvent& e)
{
    if (e.eWhat != CQtxMessage::SEvent::eTrace || e.nKind != 32 || c.getNameOf(e.nId) != "QtxApi_TraceClient") {
        return 0;
    }
    const std::string suffix = " events dropped";
    const std::string& t = e.text;
    if (t.size() <= suffix.size() || t.size() > suffix.size() + 19 ||
        t.compare(t.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    long long n = 0;
    for (size_t i = 0; i < t.size() - suffix.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') {
            return 0;
        }
        n = n * 10 + (t[i] - '0');
    }
    return n;
}

bool CQtxAgent::handleError(CQtxClient& c, const CQtxMessage& m)
{
    CQtxMessage::SError error;
    if (!m.readError(error)) {
        return false;
    }
    if (error.nTag == 0 && m.getType() == QTX_MSG_CALLBACK) {
        c.removeOldestCall();  // errors of a callback command carry no tag; the client answers in order
    }
    CQtxClient::SRequest* r = error.nTag != 0 ? c.findRequest(error.nTag) : nullptr;
    std::string scope;
    if (r != nullptr && r->eWhat == CQtxClient::eReqSetScope) {
        scope = c.getNameOf(r->nId);
    }
    if (r != nullptr) {
        if (r->eWhat == CQtxClient::eReqName) {
            c.setName(r->nId, CQtxClient::hexId(r->nId));
        }
        const bool bQuiet = r->bQuiet;
        c.removeRequest(error.nTag);
        flushHeld(c);
        finishLists(c);
        if (bQuiet) {
            return true;
        }
    }
    CQtxOutputLine line("error");
    line.add("process", c.getName());
    if (!scope.empty()) {
        line.add("scope", scope); // which level command failed
    }
    line.num("type", m.getType()).num("tag", error.nTag).num("code", error.nCode).add("text", errorText(error.nCode));
    line.print(m_bJson);
    return true;
}

bool CQtxAgent::handleListEntry(CQtxClient& c, const CQtxMessage& m)
{
    const bool bScopes = m.getType() == QTX_MSG_QUERY_SCOPES;
    CQtxMessage::SListEntry entry;
    if (!(bScopes ? m.readScopeEntry(entry) : m.readCallbackEntry(entry))) {
        return false;
    }
    if (bScopes && entry.nId != 0 && m_pDlt) {
        m_pDlt->scopeLevel(c, entry.nId, entry.nLevel);
    }
    if (bScopes && entry.nTag == 0) {  // the answer to a set-scope command
        c.removeSetScope(entry.nId);
        CQtxOutputLine("level").add("process", c.getName()).add("scope", c.getNameOf(entry.nId))
            .num("id", entry.nId).hex("level", entry.nLevel).print(m_bJson);
        return true;
    }
    CQtxClient::SRequest* r = c.findRequest(entry.nTag);
    if (r == nullptr) {
        return true;
    }
    if (entry.nId != 0) {
        r->items.push_back({entry.nId, entry.nLevel, entry.text});
        askName(c, entry.nId);
        return true;
    }
    if (r->eWhat != CQtxClient::eReqNames) {
        c.getFinishedLists().push_back(std::make_unique<CQtxClient::SRequest>(*r));
    }
    c.removeRequest(entry.nTag);
    finishLists(c);
    return true;
}

bool CQtxAgent::handleResponse(CQtxClient& c, const CQtxMessage& m)
{
    if (m.getKind() == QTX_KIND_ERROR) {
        return handleError(c, m);
    }
    switch (m.getType()) {
    case QTX_MSG_SILENCE: {
        uint8_t silence = 0;
        if (!m.readSilence(silence)) {
            return false;
        }
        CQtxOutputLine("silence").add("process", c.getName()).add("text", silence == 1 ? "on" : "off")
            .print(m_bJson);
        return true;
    }
    case QTX_MSG_QUERY_SCOPES:
    case QTX_MSG_QUERY_CALLBACKS:
        return handleListEntry(c, m);
    case QTX_MSG_NAME_FOR_ID: {
        CQtxMessage::SName name;
        if (!m.readName(name)) {
            return false;
        }
        c.setName(name.nId, name.name);
        c.removeRequest(name.nTag);
        flushHeld(c);
        finishLists(c);
        return true;
    }
    case QTX_MSG_MAKE_PERSISTENT: {
        CQtxMessage::SPersisted persisted;
        if (!m.readPersisted(persisted)) {
            return false;
        }
        c.removeRequest(persisted.nTag);
        CQtxOutputLine("persisted").add("process", c.getName())
            .add("text", persisted.nSuccess != 0 ? "levels stored" : "failed").print(m_bJson);
        return true;
    }
    case QTX_MSG_CALLBACK: {
        CQtxMessage::SCallResult result;
        if (!m.readCallResult(result)) {
            return false;
        }
        c.removeRequest(result.nTag);
        CQtxOutputLine("result").add("process", c.getName()).add("scope", c.getNameOf(result.nId))
            .num("id", result.nId).num("result1", result.nResult1).num("result2", result.nResult2)
            .add("text", hexBytes(result.data, " ")).print(m_bJson);
        return true;
    }
    default:
        return false;
    }
}

// Prints finished scope and callback lists once every name is known.
void CQtxAgent::finishLists(CQtxClient& c)
{
    std::deque<std::unique_ptr<CQtxClient::SRequest>>& lists = c.getFinishedLists();
    while (!lists.empty()) {
        const CQtxClient::SRequest& r = *lists.front();
        for (const CQtxClient::SListItem& item : r.items) {
            if (c.isNameUnderWay(item.nId)) {
                return;
            }
        }
        const bool bScopes = r.eWhat == CQtxClient::eReqListScopes;
        for (const CQtxClient::SListItem& item : r.items) {
            CQtxOutputLine line(bScopes ? "scope" : "callback");
            line.add("process", c.getName()).add("scope", c.getNameOf(item.nId)).num("id", item.nId);
            if (bScopes) {
                line.hex("level", item.nLevel);
            } else {
                line.add("text", item.text);
            }
            line.print(m_bJson);
        }
        CQtxOutputLine(bScopes ? "scopes-end" : "callbacks-end").add("process", c.getName())
            .num("count", long(r.items.size())).print(m_bJson);
        lists.pop_front();
    }
}

void CQtxAgent::command(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty() || words[0][0] == '#') {
        return;
    }
    std::string target;
    if (words[0][0] == '@') {
        target = words[0].substr(1);
        words.erase(words.begin());
        if (words.empty()) {
            return;
        }
    }
    const std::string& cmd = words[0];
    auto usage = [this](const char* usageText) { CQtxOutputLine("usage").add("text", usageText).print(m_bJson); };
    if (cmd == "help") {
        std::fputs(kHelp, stdout);
        std::fflush(stdout);
        return;
    }
    if (cmd == "quit") {
        m_bQuitting = true;
        m_quitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        return;
    }
    int nSent = 0;
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (!c.isOpen() || !c.isRegistered() || (!target.empty() && c.getName() != target)) {
            continue;
        }
        ++nSent;
        if (cmd == "clients") {
            CQtxOutputLine("client").add("process", c.getName()).num("client", c.getNumber()).print(m_bJson);
        } else if (cmd == "scopes" || cmd == "callbacks") {
            CQtxClient::SRequest r;
            r.eWhat = cmd == "scopes" ? CQtxClient::eReqListScopes : CQtxClient::eReqListCallbacks;
            request(c, cmd == "scopes" ? QTX_MSG_QUERY_SCOPES : QTX_MSG_QUERY_CALLBACKS, r);
        } else if (cmd == "level" && words.size() == 3) {
            char* end = nullptr;
            const unsigned long level = std::strtoul(words[2].c_str(), &end, 0);
            if (*end != 0 || level > 0xFF) {
                return usage("level SCOPE LEVEL");
            }
            setScopeLevel(c, c.resolveEntry(words[1]), uint8_t(level));
        } else if (cmd == "silence" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
            CQtxMessage m(QTX_MSG_SILENCE, QTX_KIND_COMMAND);
            m.addByte(words[1] == "on" ? 1 : 0);
            send(c, m);
        } else if (cmd == "persist") {
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqPersist;
            request(c, QTX_MSG_MAKE_PERSISTENT, r);
        } else if (cmd == "call" && (words.size() == 4 || words.size() == 5)) {
            std::vector<unsigned char> data;
            if ((words.size() == 5 && !parseHexData(words[4], data)) || data.size() > kMaxCallData) {
                return usage("call CALLBACK ARG1 ARG2 [HEX]");
            }
            CQtxMessage rest;
            rest.addUInt32(c.resolveEntry(words[1]));
            rest.addUInt32(uint32_t(std::strtol(words[2].c_str(), nullptr, 0)));
            rest.addUInt32(uint32_t(std::strtol(words[3].c_str(), nullptr, 0)));
            rest.addUInt16(uint16_t(data.size()));
            rest.addBytes(data.data(), data.size());
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqCall;
            request(c, QTX_MSG_CALLBACK, r, rest);
        } else {
            return usage("unknown command; type help");
        }
    }
    if (nSent == 0 && cmd != "clients") {
        CQtxOutputLine("usage").add("text", target.empty() ? "no client connected" : "no client " + target)
            .print(m_bJson);
    }
}

// A command from the control socket: the lines it printed at once; refused
// when it printed its usage (unknown, malformed, no client to take it).
bool CQtxAgent::controlCommand(const std::string& line, std::vector<std::string>& rLines, std::string& rWhy)
{
    CQtxOutputLine::setCapture(&rLines);
    command(line);
    CQtxOutputLine::setCapture(nullptr);
    for (const std::string& printed : rLines) {
        if (printed.compare(0, 6, "usage ") == 0) {
            rWhy = printed.substr(printed.find_first_not_of(' ', 6));
            return false;
        }
    }
    return true;
}

void CQtxAgent::readStdin()
{
    char buf[1024];
    const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
    if (r < 0 && errno == EINTR) {
        return;
    }
    if (r <= 0) {
        m_bStdinOpen = false;  // keep serving: commands may still come from --cmd
        return;
    }
    m_stdinBuffer.append(buf, size_t(r));
    size_t nl;
    while ((nl = m_stdinBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuffer.substr(0, nl);
        m_stdinBuffer.erase(0, nl + 1);
        command(line);
    }
}

size_t CQtxAgent::countPendingRequests() const
{
    size_t n = 0;
    for (const auto& entry : m_clients) {
        if (entry.second->isOpen()) {
            n += entry.second->countShownRequests();
            for (const CQtxClient::SWaiting& w : entry.second->getWaiting()) {
                n += w.request.bQuiet ? 0 : 1;
            }
        }
    }
    return n;
}

// Drops the clients whose drop was decided while handling messages.
void CQtxAgent::dropPending()
{
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (c.isOpen() && !c.getDropReason().empty()) {
            drop(c, c.getDropReason());
        }
    }
}

// Time-outs: connections that did not register, events held too long for
// their names. The milliseconds until the next one is due, -1 for none.
int CQtxAgent::housekeeping()
{
    const auto t = now();
    auto next = std::chrono::steady_clock::time_point::max();
    const auto registerWait = std::chrono::seconds(m_limits.nRegisterSeconds);
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (!c.isOpen()) {
            continue;
        }
        if (!c.isRegistered()) {
            if (t >= c.getConnectTime() + registerWait) {
                drop(c, "no registration within " + std::to_string(m_limits.nRegisterSeconds) + " s");
                continue;
            }
            next = std::min(next, c.getConnectTime() + registerWait);
        }
        if (!c.getHeldEvents().empty()) {
            const auto due = c.getHeldSince() + std::chrono::milliseconds(kHoldMs);
            if (t >= due) {
                releaseHeld(c);
            } else {
                next = std::min(next, due);
            }
        }
    }
    if (m_listenPausedUntil > t) {
        next = std::min(next, m_listenPausedUntil);
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - t).count()) + 1;
}

int CQtxAgent::run(int wakeFd, const volatile sig_atomic_t* pStop)
{
    if (!listenOn()) {
        return 1;
    }
    m_pControl = std::make_unique<CQtxControl>(m_path);
    if (!m_pControl->open()) {
        m_pControl.reset();  // served on without: said on standard error
    }
    CQtxOutputLine("listening").add("text", m_path).print(m_bJson);
    while (!*pStop) {
        if (m_bQuitting && (countPendingRequests() == 0 || std::chrono::steady_clock::now() >= m_quitDeadline)) {
            break;
        }
        int timeout = housekeeping();
        dropPending();
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            it = it->second->isOpen() ? std::next(it) : m_clients.erase(it);
        }
        std::vector<pollfd> fds;
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({now() >= m_listenPausedUntil ? m_listenFd : -1, POLLIN, 0});
        fds.push_back({m_bStdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        for (const auto& entry : m_clients) {
            if (entry.second->isOpen()) {
                const short out = entry.second->getOutputSize() > 0 ? POLLOUT : 0;
                fds.push_back({entry.first, short(POLLIN | out), 0});
            }
        }
        // While a start command waits for its scope, wake up to ask again.
        const bool bWaiting = m_bStartCommandsRun && !m_startCommands.empty();
        if (m_bQuitting || bWaiting) {
            timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        }
        const size_t nClientEnd = fds.size();
        if (m_pDlt) {
            m_pDlt->addPollFds(fds);
            const int dltTimeout = m_pDlt->getPollTimeout();
            if (dltTimeout >= 0) {
                timeout = timeout < 0 ? dltTimeout : std::min(timeout, dltTimeout);
            }
        }
        const size_t nDltEnd = fds.size();
        if (m_pControl) {
            m_pControl->addPollFds(fds);
            const int controlTimeout = m_pControl->expire();
            if (controlTimeout >= 0) {
                timeout = timeout < 0 ? controlTimeout : std::min(timeout, controlTimeout);
            }
        }
        const int rc = poll(fds.data(), fds.size(), timeout);
        runStartCommands();
        if (m_pDlt) {
            m_pDlt->reapEnded();
        }
        if (rc < 0 && errno != EINTR) {
            break;
        }
        if (rc <= 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            acceptClient();
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            readStdin();
        }
        for (size_t i = nClientEnd; i < nDltEnd; ++i) {
            if (fds[i].revents != 0) {
                m_pDlt->handleReady(fds[i].fd, fds[i].revents);
            }
        }
        for (size_t i = nDltEnd; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                m_pControl->handleReady(fds[i].fd, fds[i].revents,
                                        [this](const std::string& line, std::vector<std::string>& rLines,
                                               std::string& rWhy) { return controlCommand(line, rLines, rWhy); });
            }
        }
        for (size_t i = 3; i < nClientEnd; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const auto it = m_clients.find(fds[i].fd);
            if (it != m_clients.end() && it->second->isOpen() && (fds[i].revents & POLLOUT)) {
                writeClient(*it->second);
            }
            if (it != m_clients.end() && it->second->isOpen() && (fds[i].revents & ~POLLOUT)) {
                readClient(*it->second);
            }
        }
        dropPending();
    }
    for (auto& entry : m_clients) {
        if (entry.second->isOpen()) {
            close(entry.second->getFd());
        }
    }
    m_pDlt.reset();  // the forwarding processes end with their input
    m_pControl.reset();
    if (m_spareFd >= 0) {
        close(m_spareFd);
    }
    close(m_listenFd);
    unlink(m_path.c_str());
    CQtxOutputLine("exit").add("text", "bye").print(m_bJson);
    return 0;
}
