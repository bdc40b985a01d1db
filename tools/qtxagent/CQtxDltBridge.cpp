// The agent's DLT side: one forwarding process per client, contexts per
// scope, levels both ways.
#include "CQtxDltBridge.h"

#include "CQtxDltIds.h"
#include "CQtxDltRecord.h"
#include "CQtxOutputLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// DLT log levels.
const uint8_t kOff = 0;
// The values follow DLT's order, from off (0) to verbose (6). Fatal (1) is never sent.
const uint8_t kError = 2;
const uint8_t kWarn = 3;
const uint8_t kInfo = 4;
const uint8_t kDebug = 5;
const uint8_t kVerbose = 6;

// Scope level bits.
const uint8_t kEntry = 0x01;
const uint8_t kExit = 0x02;
const uint8_t kTrace = 0x04;
const uint8_t kHex = 0x08;
const uint8_t kErrorBit = 0x10;
const uint8_t kWarning = 0x20;
// kConsole has no DLT level of its own. scopeLevelOf carries it over from the current scope level.
const uint8_t kConsole = 0x40;

// How long the end waits for the forwarding processes before killing them.
const int kEndWaitMs = 3000;

// The context of each application in which the agent reports its own
// trouble (dropped records); no scope gets this id.
const char kAgentContext[] = "QTXA";

// Any other kind gives an empty string.
const char* kindText(uint8_t kind)
{
    return kind == kEntry ? "entry" : kind == kExit ? "exit" : "";
}

} // namespace

CQtxDltBridge::CQtxDltBridge(bool bJson, FSetLevel setLevel, const SLimits& limits, const CQtxDltIdMap& ids)
    : m_bJson(bJson), m_setLevel(std::move(setLevel)), m_limits(limits), m_ids(ids)
{
}

// Drops still counted are reported while the pipe is still open. Then each process stops with its
// queue kept for draining. drainEnding and reapExited then wait up to kEndWaitMs each before they
// kill what is left.
CQtxDltBridge::~CQtxDltBridge()
{
    for (auto& entry : m_apps) {
        if (entry.second.nDropped > 0) {
            reportDrops(entry.second);
        }
        stop(entry.second, true);
    }
    m_apps.clear();
    drainEnding(true);
    reapExited(true);
}

// The most verbose bit decides. 0x14 (trace and error) gives info, and 0x40 (console only) gives
// off.
uint8_t CQtxDltBridge::dltLevelOf(uint8_t n)
{
    if (n & (kEntry | kExit)) {
        return kVerbose;
    }
    if (n & kHex) {
        return kDebug;
    }
    if (n & kTrace) {
        return kInfo;
    }
    if (n & kWarning) {
        return kWarn;
    }
    if (n & kErrorBit) {
        return kError;
    }
    return kOff;
}

uint8_t CQtxDltBridge::scopeLevelOf(uint8_t nDltLevel, uint8_t nCurrent)
{
    static const uint8_t kByLevel[] = {
        0,                                                      // off
        kErrorBit,                                              // fatal
        kErrorBit,                                              // error
        kErrorBit | kWarning,                                   // warn
        kErrorBit | kWarning | kTrace,                          // info
        kErrorBit | kWarning | kTrace | kHex,                   // debug
        kErrorBit | kWarning | kTrace | kHex | kEntry | kExit,  // verbose
    };
    // kByLevel has 7 one-byte entries, so sizeof gives the count. Any level above 6 is treated as
    // verbose.
    const uint8_t n = nDltLevel < sizeof kByLevel ? kByLevel[nDltLevel] : kByLevel[kVerbose];
    // Example: DLT level 4 with current 0x41 gives 0x34 | 0x40 = 0x74.
    return static_cast<uint8_t>(n | (nCurrent & kConsole));
}

bool CQtxDltBridge::daemonPresent() const
{
    // The daemon's own FIFO, where the DLT user library finds it.
    const char* dir = std::getenv("DLT_PIPE_DIR");
    // An unset or empty DLT_PIPE_DIR falls back to /tmp.
    const std::string fifo = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/dlt";
    struct stat st;
    // Only a FIFO counts. Any other object at the path means no daemon.
    return stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void CQtxDltBridge::clientConnected(const CQtxClient& c)
{
    if (!daemonPresent()) {
        // m_bReported is shared with fail, so only the first of these reports in the bridge's life
        // is printed.
        if (!m_bReported) {
            m_bReported = true;
            CQtxOutputLine("dlt").add("process", c.getName())
                .add("text", "no DLT daemon running (DLT_PIPE_DIR/dlt missing): events are not forwarded to DLT")
                .print(m_bJson);
        }
        return;
    }
    // Draining processes count toward the bound because they still run. Those in m_ending, whose
    // input is closed, do not.
    size_t nRunning = m_draining.size();
    for (const auto& entry : m_apps) {
        nRunning += entry.second.pid > 0 ? 1 : 0;
    }
    if (nRunning >= m_limits.nMaxProcesses) {
        // Beyond the bound a client is shown but not forwarded; a client
        // connecting after one of the forwarded ones went gets its process.
        CQtxOutputLine("dlt").add("process", c.getName())
            .add("text", std::to_string(nRunning) + " DLT forwarding processes run already (--dlt-max " +
                             std::to_string(m_limits.nMaxProcesses) + "): events of " + c.getName() +
                             " are not forwarded to DLT")
            .print(m_bJson);
        return;
    }
    // The ids of current applications are passed so that choose returns a different one. Ids of
    // draining processes are not included.
    std::set<std::string> taken;
    for (const auto& entry : m_apps) {
        taken.insert(entry.second.appId);
    }
    SApp app;
    app.appId = CQtxDltIds::choose(c.getName(), true, taken, m_ids);
    app.name = c.getName();
    // An empty id (none could be chosen) or a failed start goes through fail, and the app is not
    // kept.
    if (app.appId.empty() || !start(app)) {
        fail(app, "no DLT forwarding process for " + c.getName());
        return;
    }
    CQtxOutputLine("dlt").add("process", c.getName()).add("app", app.appId)
        .add("text", "forwarded to DLT as application " + app.appId).print(m_bJson);
    m_apps[c.getNumber()] = std::move(app);
}

// Two pipes are made: 'in' feeds the child's standard input, and 'out' carries its "level" and
// "failed" lines back. O_CLOEXEC keeps the agent's descriptors out of the exec'd child. The copies
// dup2 makes as 0 and 1 do not carry the flag.
bool CQtxDltBridge::start(SApp& app)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The path and argv are built before fork, so the child only calls dup2, execv and _exit.
    const std::string self = "/proc/self/exe";
    const char* argv[] = {"qtxagent", "--dlt-app", app.appId.c_str(), app.name.c_str(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: only calls that are safe after fork until exec.
        if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execv(self.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    // The parent closes the child's ends so that the end of input and a broken pipe can be seen on
    // both sides.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    // The agent never blocks on a slow forwarding process.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    app.pid = pid;
    app.nIn = in[1];
    app.nOut = out[0];
    return true;
}

void CQtxDltBridge::send(SApp& app, char cType, const std::string& contextId, uint8_t nLevel,
                         const std::vector<unsigned char>& body)
{
    if (app.nIn < 0) {
        return;
    }
    CQtxDltRecord r;
    r.cType = cType;
    r.contextId = contextId;
    r.nLevel = nLevel;
    r.body = body;
    const std::vector<unsigned char> bytes = r.encode();
    // Drops are reported as soon as the queue has room again (half of it
    // free), ahead of the record that finds it so.
    if (app.nDropped > 0 && app.queue.size() + bytes.size() <= m_limits.nQueueBytes / 2) {
        reportDrops(app);
    }
    // Context registrations are never dropped: the events of a context
    // that was not registered would be lost without a count. Nor is the
    // agent's own warning that counts the drops (one record per report).
    if (cType != 'C' && contextId != kAgentContext && app.queue.size() + bytes.size() > m_limits.nQueueBytes) {
        ++app.nDropped;
        return;
    }
    app.queue.insert(app.queue.end(), bytes.begin(), bytes.end());
    // A broken pipe stops the app through fail.
    if (!flush(app.nIn, app.queue)) {
        fail(app, "the DLT forwarding process of " + app.name + " is gone");
    }
}

void CQtxDltBridge::reportDrops(SApp& app)
{
    // The counter is cleared first, so the two sends below do not report again through send's
    // check.
    const unsigned long n = app.nDropped;
    app.nDropped = 0;
    const std::string text = std::to_string(n) + " trace events of " + app.name +
                             " not forwarded to DLT: the queue to the forwarding process was full";
    CQtxOutputLine("dlt-dropped").add("process", app.name).add("app", app.appId).num("count", long(n))
        .add("text", text).print(m_bJson);
    // The agent's context is registered once per application, at its first report, at warn.
    if (!app.bWarningContext) {
        app.bWarningContext = true;
        const std::string description = "qtxagent: trace events not forwarded";
        send(app, 'C', kAgentContext, kWarn, std::vector<unsigned char>(description.begin(), description.end()));
    }
    send(app, 'L', kAgentContext, kWarn, std::vector<unsigned char>(text.begin(), text.end()));
}

// Loops over partial writes. EAGAIN ends the loop as success with the rest kept. A write of 0 or
// any other error means a broken pipe. Either way, the written prefix is erased.
bool CQtxDltBridge::flush(int fd, std::vector<unsigned char>& queue)
{
    size_t done = 0;
    bool bOk = true;
    while (done < queue.size()) {
        const ssize_t n = write(fd, queue.data() + done, queue.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            bOk = false;
            break;
        }
        done += size_t(n);
    }
    queue.erase(queue.begin(), queue.begin() + long(done));
    return bOk;
}

// A context id is chosen once per scope and kept. Later calls send the 'C' record again only when
// the DLT level the scope amounts to changed since it was last sent.
void CQtxDltBridge::registerContext(const CQtxClient& c, SApp& app, uint32_t nId)
{
    const auto level = app.levels.find(nId);
    // A scope the lists did not show yet traces at some level: let it through.
    const uint8_t dlt = level != app.levels.end() ? dltLevelOf(level->second) : kVerbose;
    auto ctx = app.contexts.find(nId);
    if (ctx == app.contexts.end()) {
        // Taken ids are "QTXA" plus this application's context ids, so no two scopes of one
        // application share an id.
        std::set<std::string> taken{kAgentContext};
        for (const auto& entry : app.scopes) {
            taken.insert(entry.first);
        }
        const std::string id = CQtxDltIds::choose(c.getNameOf(nId), false, taken, m_ids);
        // Without an id the scope gets no context. forward tries again on each of its events.
        if (id.empty()) {
            return;
        }
        ctx = app.contexts.emplace(nId, id).first;
        app.scopes[id] = nId;
        CQtxOutputLine("dlt-context").add("process", app.name).add("app", app.appId).add("scope", c.getNameOf(nId))
            .add("context", id).print(m_bJson);
    } else if (app.registeredLevels[nId] == dlt) {
        return;
    }
    app.registeredLevels[nId] = dlt;
    const std::string name = c.getNameOf(nId);
    send(app, 'C', ctx->second, dlt, std::vector<unsigned char>(name.begin(), name.end()));
}

void CQtxDltBridge::scopeLevel(const CQtxClient& c, uint32_t nId, uint8_t nLevel)
{
    const auto it = m_apps.find(c.getNumber());
    if (it == m_apps.end()) {
        return;
    }
    // The level is stored even before a context exists, so a later registerContext uses it.
    it->second.levels[nId] = nLevel;
    if (it->second.contexts.count(nId) != 0) {
        registerContext(c, it->second, nId);  // again, at the new level
    }
}

void CQtxDltBridge::sync(const CQtxClient& c)
{
    const auto it = m_apps.find(c.getNumber());
    if (it == m_apps.end()) {
        return;
    }
    SApp& app = it->second;
    // Scopes learnt together register once all their names are known, in
    // the order of the names: should two come to the same id, which one
    // keeps it does not depend on the order the client made them in.
    std::vector<std::pair<std::string, uint32_t>> fresh;
    for (const auto& level : app.levels) {
        if (app.contexts.count(level.first) == 0) {
            // While any new scope's name is still under way, nothing is registered. A later sync
            // registers the whole set.
            if (c.isNameUnderWay(level.first)) {
                return;
            }
            fresh.emplace_back(c.getNameOf(level.first), level.first);
        }
    }
    // Sorted by name, then by scope id.
    std::sort(fresh.begin(), fresh.end());
    for (const auto& scope : fresh) {
        registerContext(c, app, scope.second);
    }
}

void CQtxDltBridge::forward(const CQtxClient& c, const CQtxMessage::SEvent& e)
{
    const auto it = m_apps.find(c.getNumber());
    if (it == m_apps.end() || it->second.nIn < 0 ||
        (e.eWhat != CQtxMessage::SEvent::eTrace && e.eWhat != CQtxMessage::SEvent::eHex)) {
        return;
    }
    SApp& app = it->second;
    if (app.contexts.count(e.nId) == 0) {
        registerContext(c, app, e.nId);
    }
    const auto ctx = app.contexts.find(e.nId);
    if (ctx == app.contexts.end()) {
        return;
    }
    if (e.eWhat == CQtxMessage::SEvent::eHex) {
        send(app, 'R', ctx->second, levelOfEvent(e), e.data);
        return;
    }
    const std::string text = textOfEvent(e);
    send(app, 'L', ctx->second, levelOfEvent(e), std::vector<unsigned char>(text.begin(), text.end()));
}

// nKind is compared with single bits, so any other value, including a combination, logs at info.
uint8_t CQtxDltBridge::levelOfEvent(const CQtxMessage::SEvent& e)
{
    if (e.eWhat == CQtxMessage::SEvent::eHex) {
        return kDebug;
    }
    switch (e.nKind) {
    case kErrorBit:
        return kError;
    case kWarning:
        return kWarn;
    case kEntry:
    case kExit:
        return kVerbose;
    default:
        return kInfo;
    }
}

std::string CQtxDltBridge::textOfEvent(const CQtxMessage::SEvent& e)
{
    return e.text.empty() ? kindText(e.nKind) : e.text;
}

void CQtxDltBridge::addPollFds(std::vector<pollfd>& fds) const
{
    for (const auto& entry : m_apps) {
        if (entry.second.nOut >= 0) {
            fds.push_back({entry.second.nOut, POLLIN, 0});
        }
        // POLLOUT is asked only when something is queued. An empty, writable pipe would otherwise
        // wake the loop at once on every pass.
        if (entry.second.nIn >= 0 && !entry.second.queue.empty()) {
            fds.push_back({entry.second.nIn, POLLOUT, 0});
        }
    }
    for (const SEnding& e : m_draining) {
        fds.push_back({e.nIn, POLLOUT, 0});
    }
}

// A descriptor that matches no app belongs to a draining process, and drainEnding(false) then
// feeds all of them. revents is not used: the read or write that follows meets any error itself.
void CQtxDltBridge::handleReady(int fd, short revents)
{
    (void)revents;
    for (auto& entry : m_apps) {
        SApp& app = entry.second;
        if (app.nOut == fd) {
            readAnswers(entry.first, app);
            return;
        }
        if (app.nIn == fd) {
            if (!flush(app.nIn, app.queue)) {
                fail(app, "the DLT forwarding process of " + app.name + " is gone");
            } else if (app.nDropped > 0 && app.queue.size() <= m_limits.nQueueBytes / 2) {
                reportDrops(app);
            }
            return;
        }
    }
    drainEnding(false);
}

// Feeds the forwarding processes of gone clients; one whose queue is empty
// (or whose pipe broke) has its input closed and is left to end. With
// bWait, waits up to the end time for the queues to go.
void CQtxDltBridge::drainEnding(bool bWait)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    for (;;) {
        for (auto it = m_draining.begin(); it != m_draining.end();) {
            // Closing the input gives the child end of input, so it ends. Its pid moves to
            // m_ending to be reaped.
            if (!flush(it->nIn, it->queue) || it->queue.empty() || (bWait && std::chrono::steady_clock::now() >= deadline)) {
                close(it->nIn);
                m_ending.push_back(it->pid);
                it = m_draining.erase(it);
            } else {
                ++it;
            }
        }
        if (!bWait || m_draining.empty()) {
            break;
        }
        std::vector<pollfd> fds;
        for (const SEnding& e : m_draining) {
            fds.push_back({e.nIn, POLLOUT, 0});
        }
        // Waits up to 100 ms for room in any pipe, then checks them all again.
        poll(fds.data(), fds.size(), 100);
    }
    reapExited(false);
}

// Reads until EAGAIN, then handles each complete line. A partial line stays in answers for the
// next call.
void CQtxDltBridge::readAnswers(int nClient, SApp& app)
{
    const int fd = app.nOut;
    {
        char buf[512];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                break;
            }
            // End of file, or an error other than EAGAIN, means the process has ended.
            if (n <= 0) {
                fail(app, "the DLT forwarding process of " + app.name + " ended");
                return;
            }
            // Lines are short; a process that writes endless ones is broken.
            app.answers.append(buf, size_t(n));
            if (app.answers.size() > 4096) {
                fail(app, "the DLT forwarding process of " + app.name + " is broken");
                return;
            }
        }
        size_t nl;
        while ((nl = app.answers.find('\n')) != std::string::npos) {
            const std::string line = app.answers.substr(0, nl);
            app.answers.erase(0, nl + 1);
            // A process whose application cannot be registered writes "failed REASON". The app is
            // stopped with that reason.
            if (line.compare(0, 7, "failed ") == 0) {
                fail(app, line.substr(7));
                return;
            }
            char ctx[8] = {0};
            unsigned level = 0;
            // %4s reads at most four characters into ctx, which has room for the terminator. Lines
            // of any other form are skipped.
            if (std::sscanf(line.c_str(), "level %4s %u", ctx, &level) != 2) {
                continue;
            }
            const auto scope = app.scopes.find(ctx);
            // Ids with no scope, such as "QTXA", are skipped.
            if (scope == app.scopes.end()) {
                continue;
            }
            const auto current = app.levels.find(scope->second);
            const uint8_t now = current != app.levels.end() ? current->second : 0;
            // The context is at this level in DLT now.
            app.registeredLevels[scope->second] = uint8_t(level);
            m_setLevel(nClient, scope->second, scopeLevelOf(uint8_t(level), now));
        }
    }
}

// Only the first failure or missing daemon in the bridge's life is printed. Later ones stop the
// app silently.
void CQtxDltBridge::fail(SApp& app, const std::string& why)
{
    if (!m_bReported) {
        m_bReported = true;
        CQtxOutputLine("dlt").add("process", app.name).add("text", why + ": events are not forwarded to DLT")
            .print(m_bJson);
    }
    stop(app, false);
}

// The answer pipe is closed first, so an ending process's level lines are no longer read. With
// bDrain and data queued, the input and pid move to m_draining and are fed later. Otherwise the
// input is closed at once and the queue is discarded.
void CQtxDltBridge::stop(SApp& app, bool bDrain)
{
    if (app.nOut >= 0) {
        close(app.nOut);
        app.nOut = -1;
    }
    if (bDrain && app.nIn >= 0 && app.pid > 0 && !app.queue.empty()) {
        // What is queued still goes; then the input ends.
        SEnding e;
        e.pid = app.pid;
        e.nIn = app.nIn;
        e.queue.swap(app.queue);
        m_draining.push_back(std::move(e));
        app.nIn = -1;
        app.pid = -1;
    }
    if (app.nIn >= 0) {
        close(app.nIn);  // the end of its input ends the process
        app.nIn = -1;
    }
    app.queue.clear();
    if (app.pid > 0) {
        m_ending.push_back(app.pid);
        app.pid = -1;
    }
    reapExited(false);
}

void CQtxDltBridge::clientGone(const CQtxClient& c)
{
    const auto it = m_apps.find(c.getNumber());
    if (it == m_apps.end()) {
        return;
    }
    // Drops are reported before stop, so the report's records join the queue that is drained.
    if (it->second.nDropped > 0) {
        reportDrops(it->second);
    }
    stop(it->second, true);
    m_apps.erase(it);
}

// Without bWait, waitpid never blocks and children still running stay listed. With bWait, one
// deadline of kEndWaitMs covers all pids, each checked every 10 ms. Any child still running at the
// deadline is killed and waited for.
void CQtxDltBridge::reapExited(bool bWait)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    for (auto it = m_ending.begin(); it != m_ending.end();) {
        int status = 0;
        pid_t r = waitpid(*it, &status, WNOHANG);
        while (bWait && r == 0 && std::chrono::steady_clock::now() < deadline) {
            usleep(10000);
            r = waitpid(*it, &status, WNOHANG);
        }
        if (r == 0 && bWait) {
            kill(*it, SIGKILL);
            r = waitpid(*it, &status, 0);
        }
        // Any nonzero result, -1 included, removes the pid. Only a child still running (0) stays
        // listed.
        it = r != 0 ? m_ending.erase(it) : std::next(it);
    }
}
