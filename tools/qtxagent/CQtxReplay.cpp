// Replaying recordings in time order across files.
#include "CQtxReplay.h"

#include "CQtxEventLine.h"
#include "CQtxRecordFile.h"
#include "CQtxRecordMessage.h"
#include "CQtxRecorder.h"
#include "CQtxTimelineExport.h"

#include <dlt/dlt_common.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <sys/stat.h>

namespace {

// One file being read: its index of messages and the next one.
class CCursor {
public:
    CCursor() { dlt_file_init(&m_file, 0); }
    ~CCursor() { dlt_file_free(&m_file, 0); }
    // Copying is deleted because each cursor owns m_file, which the destructor frees, and the
    // queue in forEach keeps raw pointers to cursors.
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;

    // dlt_file_read is called until it returns below DLT_RETURN_OK; the calls build the file's
    // index of message offsets (index, counter) that next() walks. The loop's ending is not
    // treated as an error, so open only fails when the file cannot be opened.
    bool open(const std::string& path)
    {
        if (dlt_file_open(&m_file, path.c_str(), 0) < DLT_RETURN_OK) {
            return false;
        }
        while (dlt_file_read(&m_file, 0) >= DLT_RETURN_OK) {
        }
        return true;
    }
    // Loads the next whole message; false at the end.
    bool next()
    {
        // m_nNext is advanced before any check, so a message that fails to load or decode is
        // skipped for good and never retried.
        while (m_nNext < m_file.counter) {
            const int i = m_nNext++;
            if (dlt_file_message(&m_file, i, 0) < DLT_RETURN_OK || m_file.msg.standardheader == nullptr) {
                continue;
            }
            // A message torn at the end of the file is not read.
            const uint64_t end = uint64_t(m_file.index[i]) + sizeof(DltStorageHeader) +
                                 DLT_BETOH_16(m_file.msg.standardheader->len);
            if (end > m_file.file_length) {
                continue;
            }
            if (message.decode(m_file.msg)) {
                return true;
            }
        }
        return false;
    }

    // The last message next() decoded; the queue orders cursors by its time.
    CQtxRecordMessage message;
    // The 1-based position of the file among all files; it breaks ties between equal times.
    size_t nOrder = 0;

private:
    DltFile m_file;
    int m_nNext = 0;
};

// What an agent record says about an application id: its process name and client number.
struct SAppName {
    std::string process;
    int nClient = 0;
};
// What an agent record says about an app/context pair: its scope name and id.
struct SScopeName {
    std::string scope;
    uint32_t nId = 0;
};

// The named argument's text, or an empty string when the message has no such argument.
std::string argText(const CQtxRecordMessage& m, const char* name)
{
    const CQtxRecordMessage::SArg* a = m.find(name);
    return a != nullptr ? a->text : std::string();
}

} // namespace

CQtxReplay::CQtxReplay(std::vector<std::string> paths, const CQtxEventFilter& filter)
    : m_paths(std::move(paths)), m_filter(filter)
{
}

bool CQtxReplay::forEach(const std::function<void(const SItem&)>& fn, std::string& rError) const
{
    // Directories expand to the recording files CQtxRecordFile::list returns, in its order. Any
    // path stat cannot read ends the replay before anything is read.
    std::vector<std::string> files;
    for (const std::string& path : m_paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            rError = "cannot read " + path;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            for (const CQtxRecordFile::SEntry& e : CQtxRecordFile::list(path)) {
                files.push_back(e.path);
            }
        } else {
            files.push_back(path);
        }
    }
    std::vector<std::unique_ptr<CCursor>> cursors;
    // std::priority_queue puts the greatest element on top, so 'later' makes the earliest message
    // come first. With equal times the smaller nOrder wins: two messages at 5000 µs from files 1
    // and 2 come out file 1 first.
    auto later = [](const CCursor* a, const CCursor* b) {
        const long long ta = a->message.getTimeMicros();
        const long long tb = b->message.getTimeMicros();
        return ta != tb ? ta > tb : a->nOrder > b->nOrder;
    };
    std::priority_queue<CCursor*, std::vector<CCursor*>, decltype(later)> queue(later);
    for (const std::string& path : files) {
        cursors.push_back(std::make_unique<CCursor>());
        CCursor& c = *cursors.back();
        // The size after the push, so the first file gets 1.
        c.nOrder = cursors.size();
        if (!c.open(path)) {
            rError = "cannot read " + path + " as a DLT file";
            return false;
        }
        // A file without a single readable message never enters the queue.
        if (c.next()) {
            queue.push(&c);
        }
    }
    // These maps fill as agent records come by in time order. An event before the record that
    // names it keeps its raw app id, its raw context id and id 0.
    std::map<std::string, SAppName> apps;
    std::map<std::string, SScopeName> scopes;  // app/context
    // Each round hands out the earliest head message, then advances only that cursor. Within one
    // file the messages keep their stored order even if their times go back.
    while (!queue.empty()) {
        CCursor* c = queue.top();
        queue.pop();
        const CQtxRecordMessage& m = c->message;
        SItem item;
        item.nTime = m.getTimeMicros();
        std::vector<CQtxOutputLine::SField> fields;
        bool bShow = false;
        // The agent's own records update the maps and are never shown. The agent's lines pass on
        // the filter's time range alone.
        if (m.appId == CQtxRecorder::kAgentApp) {
            if (m.contextId == CQtxRecorder::kAppsContext) {
                // A later record for the same app id replaces the earlier one; a missing "client#"
                // gives 0.
                apps[argText(m, "app")] = {argText(m, "process"), std::atoi(argText(m, "client#").c_str())};
            } else if (m.contextId == CQtxRecorder::kContextsContext) {
                scopes[argText(m, "app") + "/" + argText(m, "context")] = {
                    argText(m, "scope"), uint32_t(std::strtoul(argText(m, "id#").c_str(), nullptr, 10))};
            } else if (m.contextId == CQtxRecorder::kLineContext && CQtxRecorder::readFields(m, fields)) {
                item.line = CQtxOutputLine(fields);
                bShow = m_filter.passesTime(item.nTime);
            }
        } else {
            const auto app = apps.find(m.appId);
            item.process = app != apps.end() ? app->second.process : m.appId;
            item.nClient = app != apps.end() ? app->second.nClient : 0;
            // Client-context messages become time or lost-events events: "time" in the "event"
            // field gives eTime, and any other value gives eLost. They are filtered with an empty
            // scope.
            if (m.contextId == CQtxRecorder::kClientContext) {
                if (CQtxRecorder::readFields(m, fields)) {
                    item.line = CQtxOutputLine(fields);
                    item.bEvent = true;
                    item.event.eWhat = item.line.get("event") == "time" ? CQtxMessage::SEvent::eTime
                                                                         : CQtxMessage::SEvent::eLost;
                    bShow = m_filter.passes(item.process, item.nClient, std::string(), item.event, item.nTime);
                }
            } else if (CQtxRecorder::eventOf(m, item.event)) {
                const auto scope = scopes.find(m.appId + "/" + m.contextId);
                item.scope = scope != scopes.end() ? scope->second.scope : m.contextId;
                item.event.nId = scope != scopes.end() ? scope->second.nId : 0;
                item.bEvent = true;
                item.line = CQtxEventLine::make(item.process, item.scope, item.event);
                bShow = m_filter.passes(item.process, item.nClient, item.scope, item.event, item.nTime);
            }
        }
        if (bShow) {
            fn(item);
        }
        // The cursor advances only after fn, because m refers to this cursor's message, which
        // next() overwrites.
        if (c->next()) {
            queue.push(c);
        }
    }
    return true;
}

int CQtxReplay::run(const std::vector<std::string>& paths, const CQtxEventFilter& filter, bool bJson,
                    const std::string& chromePath)
{
    CQtxReplay replay(paths, filter);
    std::string error;
    // Without a chrome path each shown item is printed at once. With one, every item goes into the
    // timeline, and the file is written only after the whole replay succeeded.
    if (chromePath.empty()) {
        if (!replay.forEach([bJson](const SItem& item) { item.line.write(bJson); }, error)) {
            std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    CQtxTimelineExport timeline;
    if (!replay.forEach([&timeline](const SItem& item) { timeline.add(item); }, error)) {
        std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
        return 1;
    }
    if (!timeline.write(chromePath, error)) {
        std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
