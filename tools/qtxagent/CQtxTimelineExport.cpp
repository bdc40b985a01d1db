// Chrome trace-event JSON from a replay.
#include "CQtxTimelineExport.h"

#include "CQtxEventLine.h"
#include "HmiToolText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The event kinds that open and close a slice; every other trace kind becomes an instant event.
const uint8_t kEntry = 1;
const uint8_t kExit = 2;
// The track of a process's events that belong to no thread.
const uint32_t kProcessTrack = 0;

// Builds the args object. A hex event carries its bytes separated by spaces; any other event
// carries its kind's name, or "kind" plus the number when kindName knows none (kind 7 gives
// "kind7").
std::string eventArgs(const CQtxReplay::SItem& item)
{
    std::string args = "{\"scope\":" + jsonString(item.scope) + ",\"id\":" + std::to_string(item.event.nId);
    if (item.event.eWhat == CQtxMessage::SEvent::eHex) {
        args += ",\"level\":\"hex\",\"data\":" + jsonString(hexBytes(item.event.data, " "));
    } else {
        const char* kind = CQtxEventLine::kindName(item.event.nKind);
        args += ",\"level\":" + jsonString(kind != nullptr ? kind : "kind" + std::to_string(item.event.nKind));
        args += ",\"text\":" + jsonString(item.event.text);
    }
    return args + ",\"timestamp\":" + std::to_string(item.event.nTimestamp) + "}";
}

} // namespace

void CQtxTimelineExport::add(const CQtxReplay::SItem& item)
{
    // The first item's time becomes the base. The agent's lines move the first and last times but
    // add no events.
    if (m_nFirst < 0) {
        m_nFirst = item.nTime;
    }
    m_nLast = std::max(m_nLast, item.nTime);
    if (!item.bEvent) {
        return;
    }
    m_processes[item.nClient] = item.process;
    const CQtxMessage::SEvent& e = item.event;
    const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
    // Trace and hex events go to their thread's track; every other event goes to the process
    // track.
    SThread& t = m_threads[{item.nClient, bScoped ? e.nThread : kProcessTrack}];
    // Times never go back on a track: an event at 900 after one at 1000 is placed at 1000.
    const long long now = std::max(item.nTime, t.nLast);
    t.nLast = now;
    if (!bScoped) {
        // Phase 'p' marks a process-scoped instant, written later as "i" with "s":"p".
        t.events.push_back({'p', now, item.line.get("event"), "{\"text\":" + jsonString(item.line.get("text")) + "}"});
        return;
    }
    if (e.eWhat == CQtxMessage::SEvent::eTrace && e.nKind == kEntry) {
        t.stack.push_back(item.scope);
        t.events.push_back({'B', now, item.scope, eventArgs(item)});
        return;
    }
    if (e.eWhat == CQtxMessage::SEvent::eTrace && e.nKind == kExit) {
        // Slices opened inside this one and still open end with it. Without
        // an open slice of this scope the call began before the recording:
        // its slice starts at the recording's first time and encloses all
        // the thread did so far.
        const auto open = std::find(t.stack.rbegin(), t.stack.rend(), item.scope);
        const bool bFound = open != t.stack.rend();
        const size_t depth = bFound ? size_t(t.stack.rend() - open) - 1 : 0;
        while (t.stack.size() > depth) {
            if (!(bFound && t.stack.size() == depth + 1)) {
                t.events.push_back({'E', now, t.stack.back(), std::string()});
            }
            t.stack.pop_back();
        }
        if (!bFound) {
            // Each later exit without an entry encloses everything before it, so it goes to the
            // front and becomes the outermost.
            t.atStart.insert(t.atStart.begin(), SOut{'B', 0, item.scope, eventArgs(item)});
        }
        t.events.push_back({'E', now, item.scope, std::string()});
        return;
    }
    // An instant is named "hex SCOPE" for a hex dump, else by its text, else by its scope.
    std::string name = e.eWhat == CQtxMessage::SEvent::eHex ? "hex " + item.scope : e.text;
    if (name.empty()) {
        name = item.scope;
    }
    t.events.push_back({'i', now, name, eventArgs(item)});
}

std::string CQtxTimelineExport::json() const
{
    // With no items added, the base is 0.
    const long long base = m_nFirst < 0 ? 0 : m_nFirst;
    std::string out = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
    bool bFirst = true;
    auto emit = [&out, &bFirst](const std::string& json) {
        out += bFirst ? "" : ",\n";
        out += json;
        bFirst = false;
    };
    for (const auto& p : m_processes) {
        emit("{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":" + std::to_string(p.first) +
             ",\"tid\":0,\"args\":{\"name\":" + jsonString(p.second) + "}}");
    }
    for (const auto& entry : m_threads) {
        const std::string ids =
            ",\"pid\":" + std::to_string(entry.first.first) + ",\"tid\":" + std::to_string(entry.first.second);
        const SThread& t = entry.second;
        if (entry.first.second != kProcessTrack) {
            char name[32];
            std::snprintf(name, sizeof name, "thread %08x", entry.first.second);
            emit("{\"ph\":\"M\",\"name\":\"thread_name\"" + ids + ",\"args\":{\"name\":\"" + name + "\"}}");
        }
        // Entries still open end at the recording's end.
        std::vector<SOut> atEnd;
        for (auto open = t.stack.rbegin(); open != t.stack.rend(); ++open) {
            atEnd.push_back({'E', std::max(m_nLast, t.nLast), *open, std::string()});
        }
        const std::vector<SOut>* const lists[] = {&t.atStart, &t.events, &atEnd};
        for (const std::vector<SOut>* list : lists) {
            for (const SOut& o : *list) {
                // atStart entries all get ts 0; the others are offsets from the base, so a base of
                // 1,000,000 and an event at 1,002,500 give 2500.
                const long long ts = (list == &t.atStart ? base : o.nTime) - base;
                std::string event = "{\"ph\":\"";
                event += o.cPhase == 'p' ? 'i' : o.cPhase;
                event += "\",\"name\":" + jsonString(o.name) + ids + ",\"ts\":" + std::to_string(ts);
                // Process instants ('p') get scope "p" and thread instants get "t".
                if (o.cPhase == 'i' || o.cPhase == 'p') {
                    event += o.cPhase == 'p' ? ",\"s\":\"p\"" : ",\"s\":\"t\"";
                }
                if (!o.args.empty()) {
                    event += ",\"args\":" + o.args;
                }
                emit(event + "}");
            }
        }
    }
    out += "\n]}\n";
    return out;
}

bool CQtxTimelineExport::write(const std::string& path, std::string& rError) const
{
    const std::string out = json();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        rError = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Both the byte count and fclose are checked, since a buffered write can fail only when the
    // file is closed.
    const bool bOk = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !bOk) {
        rError = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
