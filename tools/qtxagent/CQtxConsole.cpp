// What the trace console's pages are shown, fed by the agent thread.
#include "CQtxConsole.h"

#include "CQtxEventFilter.h"
#include "CQtxEventLine.h"
#include "HmiToolText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The level bit of an event's kind: a trace event's kind is its bit.
int levelBit(const CQtxMessage::SEvent& e)
{
    switch (e.eWhat) {
    case CQtxMessage::SEvent::eTrace:
        return e.nKind;
    case CQtxMessage::SEvent::eHex:
        return 0x08;
    // Time and lost events have no level bit and give 0.
    default:
        return 0;
    }
}

std::string kindText(const CQtxMessage::SEvent& e)
{
    switch (e.eWhat) {
    case CQtxMessage::SEvent::eHex:
        return "hex";
    case CQtxMessage::SEvent::eTime:
        return "time";
    case CQtxMessage::SEvent::eLost:
        return "lost";
    default: {
        const char* name = CQtxEventLine::kindName(e.nKind);
        // kindName gives null for a kind without a name; such a kind 5 is shown as "kind5".
        return name != nullptr ? name : "kind" + std::to_string(e.nKind);
    }
    }
}

long long secondOf(long long nMicros)
{
    // Integer division truncates toward zero, so negative times land in the second above them:
    // -1500000 gives -1.
    return nMicros / 1000000;
}

}  // namespace

CQtxConsole::CQtxConsole(bool bReplay) : m_bReplay(bReplay)
{
}

CQtxConsole::~CQtxConsole()
{
    for (int fd : m_wake) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool CQtxConsole::open()
{
    // The wake pipe lets postCommand wake the agent thread, whose read end becomes readable. Both
    // ends are non-blocking, so takeCommands can drain the pipe and a full pipe never blocks a
    // writer.
    return pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
}

// Builds the event's JSON object with short keys. Hex events show their bytes, trace events their
// text, and every other kind the text CQtxEventLine makes for it. hold replaces the serial written
// here and keeps everything from the first comma on.
std::string CQtxConsole::eventJson(const CQtxReplay::SItem& item)
{
    const CQtxMessage::SEvent& e = item.event;
    char thread[16];
    std::snprintf(thread, sizeof thread, "%08x", e.nThread);
    std::string text;
    if (e.eWhat == CQtxMessage::SEvent::eHex) {
        text = hexBytes(e.data, " ");
    } else if (e.eWhat == CQtxMessage::SEvent::eTrace) {
        text = e.text;
    } else {
        text = CQtxEventLine::make(item.process, item.scope, e).get("text");
    }
    std::string out;
    out.reserve(96 + item.process.size() + item.scope.size() + text.size());
    out += "{\"n\":" + std::to_string(item.nSerial);
    out += ",\"t\":" + std::to_string(item.nTime);
    out += ",\"c\":" + std::to_string(item.nClient);
    out += ",\"p\":" + jsonString(item.process);
    out += ",\"th\":\"";
    out += thread;
    out += "\",\"s\":" + jsonString(item.scope);
    out += ",\"id\":" + std::to_string(e.nId);
    out += ",\"k\":\"" + kindText(e) + "\"";
    out += ",\"lv\":" + std::to_string(levelBit(e));
    // Time events carry their time in nClock; all other events carry it in nTimestamp.
    out += ",\"ts\":" + std::to_string(e.eWhat == CQtxMessage::SEvent::eTime ? e.nClock : e.nTimestamp);
    out += ",\"x\":" + jsonString(text) + "}";
    return out;
}

void CQtxConsole::addEvent(long long nTime, int nClient, const std::string& process, const std::string& scope,
                           const CQtxMessage::SEvent& e, long long nDroppedTotal)
{
    CQtxReplay::SItem item;
    item.nTime = nTime;
    item.bEvent = true;
    item.nClient = nClient;
    item.process = process;
    item.scope = scope;
    item.event = e;
    hold(std::move(item), nDroppedTotal);
}

void CQtxConsole::addItem(const CQtxReplay::SItem& item)
{
    if (item.bEvent) {
        hold(item, 0);
    } else {
        addLine(item.line);
    }
}

// Numbers the event with the next serial and keeps at most kMaxEvents, dropping the oldest. It
// also notes the client and its dropped total, and counts the event in the rate ring of its client
// and scope.
void CQtxConsole::hold(CQtxReplay::SItem item, long long nDroppedTotal)
{
    // The JSON is made before the lock; only the serial, known under the
    // lock, is put in front of the rest there.
    std::string rest = eventJson(item);  // {"n":0,...
    // eventJson always starts with {"n":<serial>, so the first comma ends the serial. The copies
    // below are taken because item is moved under the lock.
    const size_t comma = rest.find(',');
    auto held = std::make_shared<SHeld>();
    const long long nSecond = secondOf(item.nTime);
    const std::string scope = item.scope;
    const int nClient = item.nClient;
    const std::string process = item.process;
    std::lock_guard<std::mutex> lock(m_mutex);
    item.nSerial = m_nNextSerial++;
    // For serial 42 the stored JSON starts {"n":42, followed by the rest from its first comma.
    held->json = "{\"n\":" + std::to_string(item.nSerial) + rest.substr(comma);
    held->item = std::move(item);
    m_events.push_back(std::move(held));
    if (m_events.size() > kMaxEvents) {
        m_events.pop_front();
    }
    noteClient(nClient, process);
    if (nDroppedTotal > 0) {
        m_dropped[nClient] = std::make_pair(process, nDroppedTotal);
    }
    SRate& rate = m_rates[std::make_pair(nClient, scope)];
    if (rate.process.empty()) {
        rate.process = process;
    }
    // Each slot of the ring holds one second, chosen by the second modulo kRateSeconds and kept
    // non-negative. If kRateSeconds is 60, second 125 uses slot 5 and second -1 uses slot 59. A
    // slot last used for another second is reset before it counts.
    const int slot = int(((nSecond % kRateSeconds) + kRateSeconds) % kRateSeconds);
    if (rate.seconds[slot] != nSecond) {
        rate.seconds[slot] = nSecond;
        rate.counts[slot] = 0;
    }
    ++rate.counts[slot];
    // The newest event's second, which stats uses as now in a replay.
    if (nSecond > m_nLastSecond) {
        m_nLastSecond = nSecond;
    }
}

void CQtxConsole::noteClient(int nClient, const std::string& process)
{
    auto it = m_clients.find(nClient);
    if (it == m_clients.end() || it->second != process) {
        m_clients[nClient] = process;
    }
}

// Keeps the line's JSON for the pages, at most kHeldLines with the oldest dropped. It also follows
// clients: "connected" names the client, and "disconnected" or "dropped" forgets the client, its
// dropped total and its rates. Clients are forgotten only when live, so a replay's stats keep
// every client of the recording.
void CQtxConsole::addLine(const CQtxOutputLine& line)
{
    std::string json = line.format(true);
    const std::string event = line.get("event");
    const std::string client = line.get("client");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(json));
    ++m_nNextLine;
    if (m_lines.size() > kHeldLines) {
        m_lines.pop_front();
    }
    if (!client.empty()) {
        const int nClient = std::atoi(client.c_str());
        if (event == "connected") {
            noteClient(nClient, line.get("process"));
        } else if ((event == "disconnected" || event == "dropped") && !m_bReplay) {
            m_clients.erase(nClient);
            m_dropped.erase(nClient);
            for (auto it = m_rates.begin(); it != m_rates.end();) {
                // erase returns the next iterator, so the loop never steps from an erased one.
                it = it->first.first == nClient ? m_rates.erase(it) : std::next(it);
            }
        }
    }
}

void CQtxConsole::setDropped(int nClient, const std::string& process, long long nTotal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropped[nClient] = std::make_pair(process, nTotal);
}

long long CQtxConsole::getLeftOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Events numbered so far minus those still held: the ones pushed out by the kMaxEvents limit.
    return m_nNextSerial - 1 - (long long)m_events.size();
}

long long CQtxConsole::getEventCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nNextSerial - 1;
}

std::vector<CQtxConsole::SCommand> CQtxConsole::takeCommands()
{
    char buf[64];
    // The pipe is drained before the commands are taken. A command posted between the two steps is
    // still taken now; its byte only causes one more call, which may find nothing.
    while (read(m_wake[0], buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SCommand> out(m_commands.begin(), m_commands.end());
    m_commands.clear();
    return out;
}

void CQtxConsole::postCommand(const SCommand& command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The command is queued before the wake byte is written, so a woken reader always finds
        // it.
        m_commands.push_back(command);
    }
    const char c = 1;
    ssize_t ignored = write(m_wake[1], &c, 1);  // a full pipe is awake already
    (void)ignored;
}

void CQtxConsole::setAnswerSink(FAnswer sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(sink);
}

void CQtxConsole::answer(const SCommand& command, bool bOk, const std::vector<std::string>& lines,
                         const std::string& error)
{
    // The answer is built, then passed with the command's page to the sink from setAnswerSink.
    // Without a sink the answer is discarded.
    std::string json = "{\"type\":\"answer\",\"id\":" + command.idJson + ",\"ok\":" + (bOk ? "true" : "false") +
                       ",\"lines\":[";
    for (size_t i = 0; i < lines.size(); ++i) {
        json += (i > 0 ? "," : "") + jsonString(lines[i]);
    }
    json += "],\"error\":" + jsonString(error) + "}";
    FAnswer sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The sink is copied under the lock and called after it, so the sink runs without m_mutex
        // held.
        sink = m_answer;
    }
    if (sink) {
        sink(command.nPage, std::move(json));
    }
}

std::string CQtxConsole::hello(SCursor& rCursor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = std::string("{\"type\":\"hello\",\"mode\":\"") + (m_bReplay ? "replay" : "live") +
                      "\",\"max_events\":" + std::to_string(kMaxEvents) + ",\"clients\":[";
    bool bFirst = true;
    for (const auto& entry : m_clients) {
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"client\":" + std::to_string(entry.first) + ",\"process\":" + jsonString(entry.second) + "}";
    }
    out += "],\"held\":" + std::to_string(m_events.size()) + "}";
    // A new page starts at the oldest held event and at most kMaxLines lines back from the newest,
    // so it gets every held event but only recent lines.
    rCursor.nEvent = m_nNextSerial - (long long)m_events.size();
    rCursor.nLine = m_nNextLine - (long long)std::min(m_lines.size(), size_t(kMaxLines));
    return out;
}

bool CQtxConsole::takeBatch(SCursor& rCursor, std::string& rBody, long long& rSkipped) const
{
    // Under the lock only the events' pointers and the lines are taken; the
    // batch is joined after it, so the agent thread is not held up by it.
    std::vector<PHeld> events;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const long long nFirstHeld = m_nNextSerial - (long long)m_events.size();
        rSkipped = 0;
        // A cursor behind the oldest held event is moved up, and rSkipped says how many events it
        // missed. With serials 101..200 held and a cursor at 90, nFirstHeld is 201 - 100 = 101 and
        // rSkipped is 11.
        if (rCursor.nEvent < nFirstHeld) {
            rSkipped = nFirstHeld - rCursor.nEvent;
            rCursor.nEvent = nFirstHeld;
        }
        const long long nFirstLine = m_nNextLine - (long long)m_lines.size();
        rCursor.nLine = std::max(rCursor.nLine, nFirstLine);
        // Nothing new: no batch is made.
        if (rCursor.nEvent >= m_nNextSerial && rCursor.nLine >= m_nNextLine) {
            return false;
        }
        const size_t nFrom = size_t(rCursor.nEvent - nFirstHeld);
        // At most kBatchEvents events go out per call, while every new line goes out at once.
        const size_t nTo = std::min(m_events.size(), nFrom + kBatchEvents);
        events.assign(m_events.begin() + long(nFrom), m_events.begin() + long(nTo));
        rCursor.nEvent += (long long)events.size();
        // rCursor.nLine was raised to at least nFirstLine above, so this offset is never negative.
        lines.assign(m_lines.begin() + long(rCursor.nLine - nFirstLine), m_lines.end());
        rCursor.nLine = m_nNextLine;
    }
    size_t nSize = 64;
    for (const PHeld& e : events) {
        nSize += e->json.size() + 1;
    }
    for (const std::string& line : lines) {
        nSize += line.size() + 1;
    }
    rBody.clear();
    rBody.reserve(nSize);
    rBody += "{\"type\":\"batch\",\"events\":[";
    for (size_t i = 0; i < events.size(); ++i) {
        rBody += i > 0 ? "," : "";
        rBody += events[i]->json;
    }
    rBody += "],\"lines\":[";
    for (size_t i = 0; i < lines.size(); ++i) {
        rBody += i > 0 ? "," : "";
        rBody += lines[i];
    }
    // The object is left open so that batchEnd can close it with the dropped counts.
    rBody += "]";
    return true;
}

std::string CQtxConsole::batchEnd(long long nDroppedBatches, long long nDroppedEvents)
{
    // Closes the object that takeBatch leaves open, adding the dropped counts the caller passes.
    return ",\"dropped_batches\":" + std::to_string(nDroppedBatches) + ",\"dropped_events\":" +
           std::to_string(nDroppedEvents) + "}";
}

std::string CQtxConsole::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Live: the minute up to now. A recording: its last minute.
    const long long nNow = m_bReplay ? m_nLastSecond : secondOf(CQtxEventFilter::nowMicros());
    // For each client and scope, lists the counts of the last kRateSeconds seconds up to nNow,
    // oldest first; a slot still holding an older second reads as 0. Then it lists every client's
    // dropped total.
    std::string out = "{\"type\":\"stats\",\"t\":" + std::to_string(nNow) + ",\"rates\":[";
    bool bFirst = true;
    for (const auto& entry : m_rates) {
        const SRate& rate = entry.second;
        std::string counts;
        bool bAny = false;
        for (long long s = nNow - kRateSeconds + 1; s <= nNow; ++s) {
            const int slot = int(((s % kRateSeconds) + kRateSeconds) % kRateSeconds);
            const long long n = rate.seconds[slot] == s ? rate.counts[slot] : 0;
            bAny = bAny || n > 0;
            counts += (s > nNow - kRateSeconds + 1 ? "," : "") + std::to_string(n);
        }
        if (!bAny) {
            continue;  // quiet for a minute: not listed
        }
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"c\":" + std::to_string(entry.first.first) + ",\"p\":" + jsonString(rate.process) +
               ",\"s\":" + jsonString(entry.first.second) + ",\"n\":[" + counts + "]}";
    }
    out += "],\"dropped\":[";
    bFirst = true;
    for (const auto& entry : m_dropped) {
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"c\":" + std::to_string(entry.first) + ",\"p\":" + jsonString(entry.second.first) +
               ",\"n\":" + std::to_string(entry.second.second) + "}";
    }
    out += "]}";
    return out;
}

// Returns the held events whose serials fall in any of the inclusive ranges, each once and in
// serial order. Ranges are sorted, and nNext skips serials already taken or no longer held. For
// example, ranges (5,9) and (7,12) with serials 1..20 held give 5..12 once.
std::vector<CQtxConsole::PHeld> CQtxConsole::select(const std::vector<std::pair<long long, long long>>& ranges) const
{
    std::vector<PHeld> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    const long long nFirstHeld = m_nNextSerial - (long long)m_events.size();
    std::vector<std::pair<long long, long long>> sorted = ranges;
    std::sort(sorted.begin(), sorted.end());
    long long nNext = nFirstHeld;  // serials below are taken already
    for (const auto& range : sorted) {
        const long long nFrom = std::max(range.first, nNext);
        // A range ending below the held events, or starting past the newest, gives nFrom > nTo and
        // adds nothing.
        const long long nTo = std::min(range.second, m_nNextSerial - 1);
        for (long long s = nFrom; s <= nTo; ++s) {
            out.push_back(m_events[size_t(s - nFirstHeld)]);
        }
        nNext = std::max(nNext, nTo + 1);
    }
    return out;
}
