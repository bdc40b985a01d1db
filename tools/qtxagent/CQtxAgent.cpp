// The trace agent stand-in: construction, the poll loop and its
// time-outs, the usage text and the DLT bridge and tap wiring.
#include "CQtxAgent.h"
#include "CQtxAgentParts.h"

#include "CQtxOutputLine.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

using qtxagent_parts::kHoldMs;
using qtxagent_parts::now;

namespace {

// Returned unchanged by getHelpText. It is a single literal built from adjacent string pieces, so
// each printed line needs its own \n. A backslash meant to be shown must be written doubled, as in
// the \\n and \\x1b examples.
const char kHelp[] =
    "Usage: qtxagent [--socket PATH] [--json] [--dlt] [--cmd COMMAND]... [--wait SECS]\n"
    "                [--max-clients N] [--register-timeout SECS] [--dlt-max N] [--dlt-queue KIB]\n"
    "                [--dlt-ids FILE] [--record DIR [--record-size SIZE] [--record-files N]]\n"
    "                [--http [ADDR:]PORT [--http-token TOKEN|--http-token-file FILE]]\n"
    "                [FILTER]... [--help]\n"
    "       qtxagent --send COMMAND [--socket PATH]\n"
    "       qtxagent --dlt-id NAME... [--dlt-ids FILE]\n"
    "       qtxagent --replay FILE|DIR... [--json] [--chrome-json OUT.json] [FILTER]...\n"
    "       qtxagent --replay FILE|DIR... --http [ADDR:]PORT [--http-token TOKEN|--http-token-file FILE]\n"
    "                [FILTER]...\n"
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
    "  --http [ADDR:]PORT\n"
    "                  serve the trace console, a page showing the events live and\n"
    "                  steering the levels, at http://ADDR:PORT/ (ADDR: 127.0.0.1\n"
    "                  unless given; PORT 0: a free one). The 'http' line names it.\n"
    "                  With --replay: the recording, until SIGINT or SIGTERM\n"
    "  --http-token TOKEN\n"
    "                  every request must carry ?token=TOKEN; without it a random\n"
    "                  token is made (the 'http' line's address carries it). The\n"
    "                  process list shows it blanked; --http-token-file hides it\n"
    "  --http-token-file FILE\n"
    "                  the token is FILE's first line\n"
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

}  // namespace

// Only stores its arguments. The listening socket, control channel and output are all set up later
// in run, so constructing an agent has no effect on the socket path.
CQtxAgent::CQtxAgent(std::string path, bool bJson, std::vector<std::string> startCommands, unsigned int nWaitSeconds,
                     const SLimits& limits)
    : m_path(std::move(path)), m_bJson(bJson), m_startCommands(startCommands.begin(), startCommands.end()),
      m_nWaitSeconds(nWaitSeconds), m_limits(limits)
{
}

// Can be called before or during run, since the poll loop checks m_pDlt on every round. The agent
// owns the bridge and resets it at the end of run, so the lambda's captured this never outlives
// the agent.
void CQtxAgent::enableDlt(const CQtxDltBridge::SLimits& limits, const CQtxDltIdMap& ids)
{
    // The bridge names a client by its number, not its descriptor, so every client is scanned.
    // Each open client with that number gets the level. A closed entry still in the map is
    // skipped, so no level is sent to a dropped connection.
    m_pDlt = std::make_unique<CQtxDltBridge>(m_bJson, [this](int nClient, uint32_t nScope, uint8_t nLevel) {
        for (auto& entry : m_clients) {
            CQtxClient& c = *entry.second;
            if (c.getNumber() == nClient && c.isOpen()) {
                setScopeLevel(c, nScope, nLevel);
            }
        }
    }, limits, ids);
}

// Both taps are moved in together, so a later call replaces both of them.
void CQtxAgent::tapEvents(FEventTap onEvent, FClientTap onGone)
{
    m_onEvent = std::move(onEvent);
    m_onGone = std::move(onGone);
}

const char* CQtxAgent::getHelpText()
{
    return kHelp;
}

// Used by run while quitting: run leaves once this reaches 0 or the quit deadline passes. Only
// open clients count. For example, a client with 2 shown requests and waiting entries [quiet, not
// quiet] adds 3.
size_t CQtxAgent::countPendingRequests() const
{
    size_t n = 0;
    for (const auto& entry : m_clients) {
        if (entry.second->isOpen()) {
            n += entry.second->countShownRequests();
            // Quiet waiting requests do not hold up quitting; only the ones whose answer would be
            // shown do.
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
    // run calls this before building the poll list and again after handling a round. That way a
    // reason set while reading or writing takes effect before the next poll. The entry itself is
    // erased only in run, once it is no longer open.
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
    // One time point serves the whole pass, so every deadline is compared against the same
    // instant.
    const auto t = now();
    auto next = std::chrono::steady_clock::time_point::max();
    const auto registerWait = std::chrono::seconds(m_limits.nRegisterSeconds);
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (!c.isOpen()) {
            continue;
        }
        if (!c.isRegistered()) {
            // Once the registration wait is over, the client is dropped and skipped. Its held
            // events are then neither released nor allowed to set the next deadline.
            if (t >= c.getConnectTime() + registerWait) {
                drop(c, "no registration within " + std::to_string(m_limits.nRegisterSeconds) + " s");
                continue;
            }
            // Example: register limit 10 s, connected at T, now T+4 s. Next becomes T+10 s, so the
            // result is 6000+1 ms unless something is due sooner.
            next = std::min(next, c.getConnectTime() + registerWait);
        }
        if (!c.getHeldEvents().empty()) {
            const auto due = c.getHeldSince() + std::chrono::milliseconds(kHoldMs);
            if (t >= due) {
                // Held events are released after kHoldMs from getHeldSince, whether or not their
                // scope names came.
                releaseHeld(c);
            } else {
                next = std::min(next, due);
            }
        }
    }
    // While listening is paused, run polls -1 in place of the listening descriptor. The pause end
    // is included so poll wakes up to put it back.
    if (m_listenPausedUntil > t) {
        next = std::min(next, m_listenPausedUntil);
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    // duration_cast truncates, so the +1 keeps poll from waking just before the deadline.
    // Otherwise the next pass could find nothing due and spin.
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - t).count()) + 1;
}

// Returns 1 only when listening fails. Every other ending, including a poll error, cleans up and
// returns 0.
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
        // Quitting does not stop at once. It waits for the answers still to be shown, up to
        // m_quitDeadline; the loop wakes at least every 100 ms to check this.
        if (m_bQuitting && (countPendingRequests() == 0 || std::chrono::steady_clock::now() >= m_quitDeadline)) {
            break;
        }
        int timeout = housekeeping();
        dropPending();
        // Closed clients are erased before the poll list is built, so every client slot polled
        // belongs to an open connection.
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            it = it->second->isOpen() ? std::next(it) : m_clients.erase(it);
        }
        std::vector<pollfd> fds;
        // Slots 0 to 3 are fixed and read by index below. Slot 0 only wakes poll and is never
        // inspected. A -1 in slots 1 to 3 makes poll ignore that slot and leave its revents at 0.
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({now() >= m_listenPausedUntil ? m_listenFd : -1, POLLIN, 0});
        fds.push_back({m_bStdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({m_pConsole != nullptr ? m_pConsole->getWakeFd() : -1, POLLIN, 0});
        for (const auto& entry : m_clients) {
            if (entry.second->isOpen()) {
                // POLLOUT is asked for only when output is queued; otherwise a writable socket
                // would wake poll on every round.
                const short out = entry.second->getOutputSize() > 0 ? POLLOUT : 0;
                fds.push_back({entry.first, short(POLLIN | out), 0});
            }
        }
        // While a start command waits for its scope, wake up to ask again.
        const bool bWaiting = m_bStartCommandsRun && !m_startCommands.empty();
        // Caps the wait at 100 ms so quitting and the scope wait of start commands are rechecked
        // even when nothing else happens.
        if (m_bQuitting || bWaiting) {
            timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        }
        // The descriptor list has three ranges: clients up to nClientEnd, DLT up to nDltEnd,
        // control after that. The dispatch loops after poll depend on these bounds.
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
        // Runs after every poll, including time-outs and interrupted calls, so a start command
        // waiting for its scope is retried each round.
        runStartCommands();
        if (m_pDlt) {
            m_pDlt->reapEnded();
        }
        // EINTR comes from a signal; continuing lets the loop condition see *pStop. Any other
        // error ends the loop and goes on to the cleanup.
        if (rc < 0 && errno != EINTR) {
            break;
        }
        if (rc <= 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            acceptClient();
        }
        // Hang-up and error are passed on as well as readable data, so end of input also reaches
        // readStdin.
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
        if (fds[3].revents & POLLIN) {
            runConsoleCommands();
        }
        // Descriptors are mapped back to clients through m_clients. Writing comes before reading,
        // and isOpen is checked again in between so a client closed by writeClient is not read.
        for (size_t i = 4; i < nClientEnd; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const auto it = m_clients.find(fds[i].fd);
            if (it != m_clients.end() && it->second->isOpen() && (fds[i].revents & POLLOUT)) {
                writeClient(*it->second);
            }
            // Any event other than POLLOUT, such as POLLIN, POLLHUP or POLLERR, goes to
            // readClient, so a hang-up is handled there too.
            if (it != m_clients.end() && it->second->isOpen() && (fds[i].revents & ~POLLOUT)) {
                readClient(*it->second);
            }
        }
        // Drops decided during this round happen now, before the next pass builds its poll list.
        dropPending();
    }
    // Open client descriptors are closed here directly, without drop, as the agent is ending.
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
    // Removes the socket path so a later agent can listen on the same path.
    unlink(m_path.c_str());
    CQtxOutputLine("exit").add("text", "bye").print(m_bJson);
    return 0;
}
