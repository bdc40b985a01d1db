#ifndef CQTX_CONSOLE_EXPORT_H
#define CQTX_CONSOLE_EXPORT_H
// CQtxConsoleExport: the trace console's download of the page's selection
// (POST /export). The body names the events by serial; the events and the
// agent's lines it names go out as one DLT recording file, byte for byte
// what the recorder writes for them, or as the Chrome timeline a replay
// exports. Each call works on its own objects only (no printed line, no
// shared state), so the server's thread makes exports while the agent's
// thread records.
#include "CQtxDltIdMap.h"
#include "CQtxReplay.h"

#include <string>
#include <utility>
#include <vector>

class CQtxConsoleExport {
public:
    // Most items a body may name (a number or a range each).
    static constexpr size_t kMaxItems = 100000;

    // "1-500,777,900-1000": numbers and ranges separated by commas, blanks
    // around each; an empty body (or blanks only) is an empty selection.
    // Serials are below 2^53, a range's first at most its last. The ranges
    // come back ascending, overlapping and adjacent ones joined. False
    // (rError set, rRanges empty) on anything else or on more than kMaxItems
    // items; the body is read as it comes, nothing is sized by the numbers.
    static bool parseSerials(const std::string& body, std::vector<std::pair<long long, long long>>& rRanges,
                             std::string& rError);

    // The items (events and agent lines, in this order) as one recording
    // file's bytes, with the DLT ids the recorder gives (the ids 'ids'
    // fixes), each message stamped with its item's time. A client that a
    // "disconnected" or "dropped" line names is gone from then on, as in the
    // recording. A time or lost-events item is written from its line (all a
    // replay holds of it), or from its event when the line is empty. False
    // (rError set) for a null item.
    static bool toDlt(const std::vector<const CQtxReplay::SItem*>& items, const CQtxDltIdMap& ids,
                      std::string& rBytes, std::string& rError);

    // The items as Chrome trace-event JSON, as qtxagent --replay ...
    // --chrome-json writes it. False (rError set) for a null item.
    static bool toChrome(const std::vector<const CQtxReplay::SItem*>& items, std::string& rBytes,
                         std::string& rError);
};

#endif
