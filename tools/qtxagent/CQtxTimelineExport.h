#ifndef CQTX_TIMELINE_EXPORT_H
#define CQTX_TIMELINE_EXPORT_H
// CQtxTimelineExport: qtxagent --replay ... --chrome-json OUT.json. The
// events of a replay as Chrome trace-event JSON (Perfetto, chrome://tracing):
// one process per client (its number as pid, its name as process name), one
// track per thread (the thread id as tid). Each entry of a scope opens a
// slice ("B") that its exit closes ("E"), nested as the calls nest; every
// other event is an instant event ("i") named by its text, with scope,
// kind and text (a hex dump's bytes) as arguments; time and lost-events
// events are instant events of the process.
//
// Nothing is dropped at the edges: an exit whose entry is not in the
// recording (it started mid-call) gets its "B" at the recording's first
// time, enclosing what the thread did before; an entry still open at the
// end gets its "E" at the recording's last time. Times are microseconds
// from the recording's first message and never go back on a thread.
#include "CQtxReplay.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CQtxTimelineExport {
public:
    void add(const CQtxReplay::SItem& item);
    // The JSON of the events added so far.
    std::string json() const;
    // Writes the JSON; false (rError set) when the file cannot be written.
    bool write(const std::string& path, std::string& rError) const;

private:
    struct SOut {
        char cPhase;
        long long nTime;
        std::string name;
        std::string args;  // a JSON object or empty
    };
    struct SThread {
        std::vector<SOut> atStart;        // "B" of exits without entry, outermost first
        std::vector<SOut> events;
        std::vector<std::string> stack;   // open slices, innermost last
        long long nLast = 0;
    };

    std::map<int, std::string> m_processes;
    std::map<std::pair<int, uint32_t>, SThread> m_threads;
    long long m_nFirst = -1;
    long long m_nLast = 0;
};

#endif
