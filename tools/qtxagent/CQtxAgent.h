#ifndef CQTX_AGENT_H
#define CQTX_AGENT_H
// CQtxAgent: the trace agent stand-in. Listens on a Unix socket, serves any
// number of trace clients, prints their events decoded (CQtxOutputLine) and
// runs trace tool commands read from standard input, or given up front and
// run once the first client has registered.
//
// One thread: a poll loop over the signal wake-up pipe, the listening
// socket, standard input and every client. Nothing in it waits for a client:
// messages to a client are queued and written as its socket takes them, and
// a client whose queue grows over its bound (it does not read) is dropped.
// A client that sends a malformed message, does not register in time or
// disconnects is dropped; the others are served on. "quit" waits up to 3 s
// for the answers still expected, then the agent leaves; SIGINT and SIGTERM
// end it at once.
#include "CQtxClient.h"
#include "CQtxConsole.h"
#include "CQtxControl.h"
#include "CQtxDltBridge.h"
#include "CQtxEventFilter.h"
#include "CQtxMessage.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CQtxAgent {
public:
    // Bounds on what the peers may cost.
    struct SLimits {
        unsigned int nMaxClients = 128;        // connections at once; more are refused
        unsigned int nRegisterSeconds = 10;    // a connection registers within this or is closed
    };

    // startCommands run in order once the first client registered; a level
    // command on a scope name waits for it up to nWaitSeconds.
    CQtxAgent(std::string path, bool bJson, std::vector<std::string> startCommands, unsigned int nWaitSeconds,
              const SLimits& limits);
    CQtxAgent(const CQtxAgent&) = delete;
    CQtxAgent& operator=(const CQtxAgent&) = delete;

    // Forwards every decoded event to the DLT daemon too (CQtxDltBridge),
    // with the ids 'ids' fixes; call before run().
    void enableDlt(const CQtxDltBridge::SLimits& limits, const CQtxDltIdMap& ids);

    // Every event of a client, in the order shown, whether the filter
    // shows it or not (the recorder), and a client's end.
    typedef std::function<void(const CQtxClient&, const CQtxMessage::SEvent&)> FEventTap;
    typedef std::function<void(const CQtxClient&)> FClientTap;
    void tapEvents(FEventTap onEvent, FClientTap onGone);
    // Runs the commands the console's pages send (its wake-up pipe is
    // watched in the poll loop) as typed ones, and answers each; call
    // before run().
    void serveConsole(CQtxConsole* pConsole) { m_pConsole = pConsole; }
    // Shows only the events the filter passes; call before run().
    void setFilter(const CQtxEventFilter& filter) { m_filter = filter; }

    // Serves until *pStop is set (wakeFd becomes readable then) or "quit".
    // 0 after a normal end, 1 when the socket cannot be listened on.
    int run(int wakeFd, const volatile sig_atomic_t* pStop);

    // The usage text: options, commands and the channel.
    static const char* getHelpText();

private:
    bool listenOn();
    bool socketAnswers() const;
    void acceptClient();
    void refuse(const std::string& why);
    void readClient(CQtxClient& c);
    void writeClient(CQtxClient& c);
    void sendBytes(CQtxClient& c, const std::vector<unsigned char>& bytes);
    void sendWaiting(CQtxClient& c);
    void dropPending();
    int housekeeping();
    void releaseHeld(CQtxClient& c);
    void processInput(CQtxClient& c);
    void drop(CQtxClient& c, const std::string& reason);
    bool handleRegistration(CQtxClient& c);
    bool handleMessage(CQtxClient& c, const CQtxMessage& m);
    bool handleEvent(CQtxClient& c, const CQtxMessage& m);
    void flushHeld(CQtxClient& c);
    void printEvent(const CQtxClient& c, const CQtxMessage::SEvent& e) const;
    static long long droppedCount(const CQtxClient& c, const CQtxMessage::SEvent& e);
    bool handleResponse(CQtxClient& c, const CQtxMessage& m);
    bool handleError(CQtxClient& c, const CQtxMessage& m);
    bool handleListEntry(CQtxClient& c, const CQtxMessage& m);
    void finishLists(CQtxClient& c);
    void send(CQtxClient& c, const CQtxMessage& m);
    void request(CQtxClient& c, int type, const CQtxClient::SRequest& r,
                 const CQtxMessage& rest = CQtxMessage());
    void askName(CQtxClient& c, uint32_t nId);
    void setScopeLevel(CQtxClient& c, uint32_t nId, uint8_t nLevel);
    void command(const std::string& line);
    bool controlCommand(const std::string& line, std::vector<std::string>& rLines, std::string& rWhy);
    void runConsoleCommands();
    void readStdin();
    void runStartCommands();
    void refreshNames();
    bool anyClientKnows(const std::string& line, const std::string& scope) const;
    size_t countPendingRequests() const;

    std::string m_path;
    bool m_bJson;
    std::deque<std::string> m_startCommands;
    unsigned int m_nWaitSeconds;
    bool m_bHeadWaiting = false;
    std::chrono::steady_clock::time_point m_headDeadline;
    std::chrono::steady_clock::time_point m_nextNameRefresh;
    bool m_bStartCommandsRun = false;
    int m_listenFd = -1;
    int m_spareFd = -1;  // given up for a moment when descriptors run out
    SLimits m_limits;
    std::chrono::steady_clock::time_point m_listenPausedUntil;
    std::chrono::steady_clock::time_point m_nextRefusedLine;
    unsigned long m_nRefusedUnreported = 0;
    int m_nClientCount = 0;
    std::map<int, std::unique_ptr<CQtxClient>> m_clients;  // by socket
    std::unique_ptr<CQtxDltBridge> m_pDlt;
    std::unique_ptr<CQtxControl> m_pControl;  // PATH.ctl: qtxagent --send
    FEventTap m_onEvent;
    FClientTap m_onGone;
    CQtxEventFilter m_filter;
    CQtxConsole* m_pConsole = nullptr;
    std::string m_stdinBuffer;
    bool m_bStdinOpen = true;
    bool m_bQuitting = false;
    std::chrono::steady_clock::time_point m_quitDeadline; // monotonic: a clock step never shortens the wait
};

#endif
