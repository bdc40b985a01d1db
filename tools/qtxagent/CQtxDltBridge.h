#ifndef CQTX_DLT_BRIDGE_H
#define CQTX_DLT_BRIDGE_H
// CQtxDltBridge: the agent's DLT side (qtxagent --dlt). Every connected
// client becomes a DLT application (its id from the client's name, its name
// as description), every scope of it a DLT context (id from the scope's name,
// the name as description; ids by CQtxDltIds, fixed ones from a mapping
// file); decoded trace events are logged there:
//
//   error -> ERROR, warning -> WARN, trace -> INFO, hex dump -> DEBUG (raw
//   payload), entry/exit -> VERBOSE
//
// A context is registered at the DLT level its scope's level amounts to, and
// again when the scope's level changes. A log level DLT tooling sets for a
// context comes back as a scope level for the client (setLevel):
//
//   OFF -> none, FATAL/ERROR -> error, WARN -> + warning, INFO -> + trace,
//   DEBUG -> + hex dump, VERBOSE -> + entry and exit (console copy kept)
//
// The DLT user library keeps one application per process, so each client has
// a forwarding process (qtxagent --dlt-app, CQtxDltApp) fed through a pipe,
// up to a number of processes at once; a client that connects while that
// many run is not forwarded (said in a line). The agent never waits for a
// process: records the pipe does not take wait in a queue of a bounded size,
// and records over it are dropped and counted. Drops are reported once the
// queue has room again: a line of the agent and a DLT warning in the
// application's context "QTXA". A missing daemon or a forwarding process
// that fails is reported once; the agent serves on without DLT for that
// client.
#include "CQtxClient.h"
#include "CQtxDltIdMap.h"
#include "CQtxMessage.h"

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CQtxDltBridge {
public:
    typedef std::function<void(int nClient, uint32_t nScope, uint8_t nLevel)> FSetLevel;

    struct SLimits {
        unsigned int nMaxProcesses = 32;     // forwarding processes at once
        size_t nQueueBytes = 4u << 20;       // records waiting for one process's pipe
    };

    CQtxDltBridge(bool bJson, FSetLevel setLevel, const SLimits& limits, const CQtxDltIdMap& ids);
    ~CQtxDltBridge();
    CQtxDltBridge(const CQtxDltBridge&) = delete;
    CQtxDltBridge& operator=(const CQtxDltBridge&) = delete;

    // A client registered: its application and forwarding process.
    void clientConnected(const CQtxClient& c);
    // The client went: its forwarding process ends.
    void clientGone(const CQtxClient& c);
    // A scope's level as the client reported it (lists, set-scope answers).
    void scopeLevel(const CQtxClient& c, uint32_t nId, uint8_t nLevel);
    // Registers the contexts of scopes whose names are known by now.
    void sync(const CQtxClient& c);
    // A decoded event, its scope's name known.
    void forward(const CQtxClient& c, const CQtxMessage::SEvent& e);

    // The forwarding processes' pipes: descriptors to poll (answers to read,
    // queued records to write), and what to do when one is ready.
    void addPollFds(std::vector<pollfd>& fds) const;
    void handleReady(int fd, short revents);
    // Reaps forwarding processes that have ended since (never waits).
    void reapEnded() { reapExited(false); }
    // Milliseconds until the loop should call reapEnded() again; -1 when no
    // process is ending.
    int getPollTimeout() const { return m_ending.empty() ? -1 : 100; }

    // The DLT log level a scope level amounts to, and the scope level a DLT
    // log level asks for (the console copy bit of 'current' kept).
    static uint8_t dltLevelOf(uint8_t nScopeLevel);
    static uint8_t scopeLevelOf(uint8_t nDltLevel, uint8_t nCurrent);
    // The DLT log level of a trace or hex event, and the text a trace event
    // is logged with (an entry or exit without text: "entry", "exit").
    static uint8_t levelOfEvent(const CQtxMessage::SEvent& e);
    static std::string textOfEvent(const CQtxMessage::SEvent& e);

private:
    struct SApp {
        std::string appId;
        std::string name;
        pid_t pid = -1;
        int nIn = -1;                                   // the process's standard input
        int nOut = -1;                                  // its answers
        std::string answers;                            // an answer line not complete yet
        std::map<uint32_t, uint8_t> levels;             // scope levels the client reported
        std::map<uint32_t, std::string> contexts;       // scope -> context id
        std::map<uint32_t, uint8_t> registeredLevels;   // scope -> DLT level registered at
        std::map<std::string, uint32_t> scopes;         // context id -> scope
        std::vector<unsigned char> queue;               // records the pipe did not take yet
        unsigned long nDropped = 0;                     // records dropped and not reported yet
        bool bWarningContext = false;                   // "QTXA" registered
    };
    // A forwarding process whose client is gone: the rest of its queue goes
    // out, then its input ends.
    struct SEnding {
        pid_t pid = -1;
        int nIn = -1;
        std::vector<unsigned char> queue;
    };

    bool daemonPresent() const;
    bool start(SApp& app);
    void send(SApp& app, char cType, const std::string& contextId, uint8_t nLevel,
              const std::vector<unsigned char>& body);
    void reportDrops(SApp& app);
    void readAnswers(int nClient, SApp& app);
    // Writes what the pipe takes; false when the pipe is broken.
    static bool flush(int fd, std::vector<unsigned char>& queue);
    void drainEnding(bool bWait);
    void registerContext(const CQtxClient& c, SApp& app, uint32_t nId);
    void stop(SApp& app, bool bDrain);
    void fail(SApp& app, const std::string& why);
    void reapExited(bool bWait);

    bool m_bJson;
    FSetLevel m_setLevel;
    SLimits m_limits;
    CQtxDltIdMap m_ids;                   // ids fixed by name
    std::map<int, SApp> m_apps;           // by client number
    std::vector<SEnding> m_draining;      // forwarding processes still fed their last records
    std::vector<pid_t> m_ending;          // forwarding processes told to end
    bool m_bReported = false;
};

#endif
