// The DLT forwarding process: libdlt on one side, the agent's records on the
// other.
#include "CQtxDltApp.h"

#include "CQtxDltRecord.h"

#include <dlt/dlt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// Contexts by id, with the level each was last known at. The DLT library
// calls back on its own thread.
std::mutex g_mutex;
// Keyed by context id. The pair holds the registered DltContext, owned here so its address stays
// fixed while the library uses it, and the level last known for it. handle adds entries on the
// reading thread and onLevelChanged reads them on the library's thread, both under g_mutex.
std::map<std::string, std::pair<std::unique_ptr<DltContext>, int>> g_contexts;

// Each line goes out in one unbuffered write, so the agent can read it at once. A failed or short
// write is not retried.
void writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    const ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// The id is cut at DLT_ID_SIZE or at its first zero byte, because a four-character id need not be
// terminated.
void onLevelChanged(char contextId[DLT_ID_SIZE], uint8_t logLevel, uint8_t /*traceStatus*/)
{
    const std::string id(contextId, strnlen(contextId, DLT_ID_SIZE));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_contexts.find(id);
        // The daemon confirms the level a context registered with: only a
        // different level is news.
        if (it == g_contexts.end() || it->second.second == int(logLevel)) {
            return;
        }
        it->second.second = logLevel;
    }
    // The line is written after the lock is released, so a slow pipe to the agent does not hold up
    // handle.
    writeLine("level " + id + " " + std::to_string(unsigned(logLevel)));
}

// Numbers above verbose are clamped: 9 becomes DLT_LOG_VERBOSE.
DltLogLevelType toLevel(uint8_t n)
{
    return n <= DLT_LOG_VERBOSE ? static_cast<DltLogLevelType>(n) : DLT_LOG_VERBOSE;
}

void handle(const CQtxDltRecord& r)
{
    DltContext* pContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_contexts.find(r.contextId);
        // A 'C' record for an id already registered, or with an empty id, is ignored. After a
        // failed registration no entry is kept, so later records for that id are dropped.
        if (r.cType == 'C') {
            if (it != g_contexts.end() || r.contextId.empty()) {
                return;
            }
            std::unique_ptr<DltContext> context(new DltContext());
            const std::string description(r.body.begin(), r.body.end());
            if (dlt_register_context_ll_ts(context.get(), r.contextId.c_str(), description.c_str(),
                                           toLevel(r.nLevel), DLT_TRACE_STATUS_ON) < 0) {
                return;
            }
            pContext = context.get();
            g_contexts[r.contextId] = std::make_pair(std::move(context), int(toLevel(r.nLevel)));
        } else if (it != g_contexts.end()) {
            pContext = it->second.first.get();
        }
    }
    // Records of any type for a context not registered end here.
    if (pContext == nullptr) {
        return;
    }
    if (r.cType == 'C') {
        // This runs outside the lock because onLevelChanged takes g_mutex itself.
        dlt_register_log_level_changed_callback(pContext, onLevelChanged);
        // A level the daemon gave before the callback was there (one it
        // keeps for this context) is news as well.
        if (pContext->log_level_ptr != nullptr && *pContext->log_level_ptr >= DLT_LOG_OFF &&
            *pContext->log_level_ptr <= DLT_LOG_VERBOSE) {
            // onLevelChanged compares with the stored level, so a line is written only when the
            // daemon's level differs from the one registered.
            onLevelChanged(const_cast<char*>(r.contextId.c_str()), uint8_t(*pContext->log_level_ptr), 0);
        }
    } else if (r.cType == 'L') {
        const std::string text(r.body.begin(), r.body.end());
        dlt_log_string(pContext, toLevel(r.nLevel), text.c_str());
    } else if (r.cType == 'R') {
        std::vector<unsigned char> data(r.body);
        dlt_log_raw(pContext, toLevel(r.nLevel), data.data(), uint16_t(data.size()));
    }
}

} // namespace

// Reads standard input in chunks and handles every complete record. A partial record stays in 'in'
// for the next read. When take sets bBad, the loop stops and the exit status is 1.
int CQtxDltApp::run(const std::string& appId, const std::string& description)
{
    if (dlt_register_app(appId.c_str(), description.c_str()) < 0) {
        writeLine("failed the application " + appId + " cannot be registered with the DLT daemon");
        return 1;
    }
    std::vector<unsigned char> in;
    unsigned char buf[4096];
    bool bBad = false;
    while (!bBad) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read error or the end of input ends forwarding.
        if (n <= 0) {
            break;
        }
        in.insert(in.end(), buf, buf + n);
        size_t offset = 0;
        CQtxDltRecord r;
        while (CQtxDltRecord::take(in, offset, r, bBad)) {
            handle(r);
        }
        // Only consumed bytes are removed: offset points past the last whole record.
        in.erase(in.begin(), in.begin() + long(offset));
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& entry : g_contexts) {
            dlt_unregister_context(entry.second.first.get());
        }
    }
    // The DltContext objects are freed only after the application is unregistered and its buffered
    // logs are flushed.
    dlt_unregister_app_flush_buffered_logs();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_contexts.clear();
    return bBad ? 1 : 0;
}
