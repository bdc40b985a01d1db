// The trace console's download of a selection.
#include "CQtxConsoleExport.h"

#include "CQtxEventFilter.h"
#include "CQtxEventLine.h"
#include "CQtxRecorder.h"
#include "CQtxTimelineExport.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Serials must stay below 2^53. serialOf stops at the first digit that reaches this limit, so a
// long run of digits never overflows long long.
const long long kSerialLimit = 1LL << 53;
// How much of a bad item an error shows.
const size_t kShown = 24;

// The blanks that parseSerials trims around each item: space, tab, CR and LF.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A serial: digits only, below the limit.
bool serialOf(const std::string& text, long long& rValue)
{
    // An empty text is not a serial. This is what rejects "5-", "-5" and the empty items in ",,".
    if (text.empty()) {
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        // The check runs after each digit, so value stays below 2^53 before the next multiply and
        // the product always fits. For example, "9007199254740992" (that is, 2^53) fails at its
        // last digit.
        if (value >= kSerialLimit) {
            return false;
        }
    }
    rValue = value;
    return true;
}

bool checkItems(const std::vector<const CQtxReplay::SItem*>& items, std::string& rError)
{
    // A single null pointer fails the whole export before any bytes are made.
    if (std::find(items.begin(), items.end(), nullptr) != items.end()) {
        rError = "an item of the selection is missing";
        return false;
    }
    return true;
}

} // namespace

bool CQtxConsoleExport::parseSerials(const std::string& body, std::vector<std::pair<long long, long long>>& rRanges,
                                     std::string& rError)
{
    // The result is built in a local vector, so rRanges stays empty on every false return.
    rRanges.clear();
    std::vector<std::pair<long long, long long>> ranges;
    const bool bEmpty = std::all_of(body.begin(), body.end(), isBlank);
    size_t nItem = 0;
    // The bound is at <= size, not <, so a trailing comma yields one more, empty item. For
    // example, "1," fails on item 2 "".
    for (size_t at = 0; !bEmpty && at <= body.size();) {
        size_t end = body.find(',', at);
        if (end == std::string::npos) {
            end = body.size();
        }
        // Items are counted before they are parsed, so an over-long body stops at item kMaxItems +
        // 1.
        if (++nItem > kMaxItems) {
            rError = "more than " + std::to_string(kMaxItems) + " items";
            return false;
        }
        size_t first = at;
        size_t last = end;
        while (first < last && isBlank(body[first])) {
            ++first;
        }
        while (last > first && isBlank(body[last - 1])) {
            --last;
        }
        const std::string item = body.substr(first, last - first);
        const size_t dash = item.find('-');
        long long from = 0;
        long long to = 0;
        // Without a dash the number is both ends: "777" gives (777, 777). In "1-2-3" the part
        // after the first dash holds a dash, so it is not a serial.
        const bool bOk = dash == std::string::npos
                             ? serialOf(item, from) && serialOf(item, to)
                             : serialOf(item.substr(0, dash), from) && serialOf(item.substr(dash + 1), to);
        if (!bOk || from > to) {
            // An error shows at most the first 24 characters of the item, followed by "...".
            const std::string shown = item.size() > kShown ? item.substr(0, kShown) + "..." : item;
            rError = "item " + std::to_string(nItem) + " \"" + shown + "\": " +
                     (bOk ? "the range's first serial is above its last"
                          : "not a serial or a range of serials (below 2^53)");
            return false;
        }
        ranges.emplace_back(from, to);
        at = end + 1;
    }
    // After sorting, a range that starts at most one past the previous end is joined to it. For
    // example, "5-9,1-3,4,20" gives (1,9),(20,20). Because ends stay below 2^53, the +1 cannot
    // overflow.
    std::sort(ranges.begin(), ranges.end());
    for (const auto& r : ranges) {
        if (!rRanges.empty() && r.first <= rRanges.back().second + 1) {
            rRanges.back().second = std::max(rRanges.back().second, r.second);
        } else {
            rRanges.push_back(r);
        }
    }
    return true;
}

bool CQtxConsoleExport::toDlt(const std::vector<const CQtxReplay::SItem*>& items, const CQtxDltIdMap& ids,
                              std::string& rBytes, std::string& rError)
{
    rBytes.clear();
    if (!checkItems(items, rError)) {
        return false;
    }
    CQtxRecorder::SOptions options;
    options.ids = ids;
    CQtxRecorder recorder(options, false);
    // The recording starts at the first item's time, or at the current time when there are no
    // items. The items are taken in the order given.
    recorder.startInMemory(rBytes, items.empty() ? CQtxEventFilter::nowMicros() : items.front()->nTime);
    for (const CQtxReplay::SItem* item : items) {
        // Setting the time before each record stamps every message with its own item's time.
        recorder.setTime(item->nTime);
        const CQtxMessage::SEvent& e = item->event;
        if (!item->bEvent) {
            // The recorder forgets a client before the agent prints that it went.
            const std::string event = item->line.get("event");
            if (event == "disconnected" || event == "dropped") {
                // atoi turns a client field that is not numeric into 0.
                recorder.clientGone(std::atoi(item->line.get("client").c_str()));
            }
            recorder.recordLine(item->line);
        } else if (e.eWhat == CQtxMessage::SEvent::eTime || e.eWhat == CQtxMessage::SEvent::eLost) {
            // A line without fields means the replay held only the event, so a line is made from
            // the event, with an empty second argument.
            recorder.recordClientLine(item->nClient, item->process,
                                      item->line.getFields().empty()
                                          ? CQtxEventLine::make(item->process, std::string(), e)
                                          : item->line);
        } else {
            recorder.recordEvent(item->nClient, item->process, item->scope, e);
        }
    }
    return true;
}

bool CQtxConsoleExport::toChrome(const std::vector<const CQtxReplay::SItem*>& items, std::string& rBytes,
                                 std::string& rError)
{
    rBytes.clear();
    if (!checkItems(items, rError)) {
        return false;
    }
    // The timeline collects every item in order, and its JSON is taken once at the end.
    CQtxTimelineExport timeline;
    for (const CQtxReplay::SItem* item : items) {
        timeline.add(*item);
    }
    rBytes = timeline.json();
    return true;
}
