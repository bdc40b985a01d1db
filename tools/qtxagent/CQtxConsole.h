#ifndef CQTX_CONSOLE_H
#define CQTX_CONSOLE_H
// CQtxConsole: what the trace console's pages are shown (qtxagent --http).
// The agent thread feeds it every client event with the time the agent
// received it, every line the agent prints and each client's drop total; the
// server thread (CQtxHttpServer) takes from it the pages' messages: hello,
// batches, stats, answers. Pages send commands the other way: they wait in a
// queue here and a byte on the wake-up pipe tells the agent's poll loop.
//
// It holds the last 100,000 events (serials grow by one per event) and the
// last 50,000 lines (a new page gets the last 1,000 of them; the pages
// already served get every line, also when a client lists thousands of
// scopes at once), and per client and scope the events of each of the last
// 60 seconds. Feeding is a short lock and an append: an event's JSON is made
// once, before the lock, and the pages' batches are joined from it on the
// server thread. The agent thread never waits for a page.
#include "CQtxMessage.h"
#include "CQtxOutputLine.h"
#include "CQtxReplay.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CQtxConsole {
public:
    static const size_t kMaxEvents = 100000;
    static const size_t kMaxLines = 1000;     // lines a new page gets first
    static const size_t kHeldLines = 50000;   // lines held for the pages served
    static const size_t kBatchEvents = 2000;  // events in one batch at most
    static const int kRateSeconds = 60;

    // A held event: the item (nSerial set) and its JSON object.
    struct SHeld {
        CQtxReplay::SItem item;
        std::string json;
    };
    typedef std::shared_ptr<const SHeld> PHeld;

    // Where a page is: the serials of the next event and line it gets.
    struct SCursor {
        long long nEvent = 0;
        long long nLine = 0;
    };

    // A page's command, waiting for the agent thread.
    struct SCommand {
        unsigned long nPage = 0;
        std::string idJson;  // the page's id of it, as JSON (a number or a string)
        std::string line;
    };
    // Hands a page its answer (server side); a page gone ignores it.
    typedef std::function<void(unsigned long nPage, std::string json)> FAnswer;

    // bReplay: a recording is shown (mode "replay": the clients seen stay
    // listed, the rates are of the recording's last minute).
    explicit CQtxConsole(bool bReplay);
    ~CQtxConsole();
    CQtxConsole(const CQtxConsole&) = delete;
    CQtxConsole& operator=(const CQtxConsole&) = delete;

    // False when the wake-up pipe cannot be made.
    bool open();

    // Agent thread.
    // nDroppedTotal: what the client reported dropped so far (0: none).
    void addEvent(long long nTime, int nClient, const std::string& process, const std::string& scope,
                  const CQtxMessage::SEvent& e, long long nDroppedTotal = 0);
    // A replayed item: an event or a line.
    void addItem(const CQtxReplay::SItem& item);
    void addLine(const CQtxOutputLine& line);
    // What client nClient reported dropped so far.
    void setDropped(int nClient, const std::string& process, long long nTotal);
    // Events no longer held (more than kMaxEvents came).
    long long getLeftOut() const;
    long long getEventCount() const;

    // The read end of the wake-up pipe: readable while commands wait.
    int getWakeFd() const { return m_wake[0]; }
    std::vector<SCommand> takeCommands();
    // The answer to a page's command: the lines it printed, or why it was refused.
    void answer(const SCommand& command, bool bOk, const std::vector<std::string>& lines, const std::string& error);

    // Server thread.
    void setAnswerSink(FAnswer sink);
    void postCommand(const SCommand& command);
    bool isReplay() const { return m_bReplay; }
    // The hello message and the cursor at the oldest held event and line.
    std::string hello(SCursor& rCursor) const;
    // The next batch from the cursor on, without its end: the caller adds
    // the page's drop counters and "}" (batchEnd). False when nothing new.
    // rSkipped: events that left the hold before this page got them.
    bool takeBatch(SCursor& rCursor, std::string& rBody, long long& rSkipped) const;
    static std::string batchEnd(long long nDroppedBatches, long long nDroppedEvents);
    // The stats message of the current second.
    std::string stats() const;
    // The held events whose serials the ranges name, in serial order.
    std::vector<PHeld> select(const std::vector<std::pair<long long, long long>>& ranges) const;

    // An event's JSON object (the page's EVENT).
    static std::string eventJson(const CQtxReplay::SItem& item);

private:
    struct SRate {
        std::string process;
        long long counts[kRateSeconds] = {};
        long long seconds[kRateSeconds] = {};  // the second each slot counts
    };
    void hold(CQtxReplay::SItem item, long long nDroppedTotal);
    void noteClient(int nClient, const std::string& process);

    const bool m_bReplay;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::deque<PHeld> m_events;
    long long m_nNextSerial = 1;
    std::deque<std::string> m_lines;  // the agent's lines as JSON
    long long m_nNextLine = 1;
    std::map<int, std::string> m_clients;  // number -> process
    std::map<int, std::pair<std::string, long long>> m_dropped;  // number -> process, total
    std::map<std::pair<int, std::string>, SRate> m_rates;       // (client, scope)
    long long m_nLastSecond = 0;  // of the newest event
    std::deque<SCommand> m_commands;
    FAnswer m_answer;
};

#endif
