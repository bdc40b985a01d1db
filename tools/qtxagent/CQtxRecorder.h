#ifndef CQTX_RECORDER_H
#define CQTX_RECORDER_H
// CQtxRecorder: qtxagent --record DIR. Writes every event of every client
// and every line the agent prints to rotating files in DLT's storage format
// (CQtxRecordFile, CQtxRecordMessage) that DLT tools open.
//
// Each client is a DLT application and each of its scopes a context, with
// the ids and log levels the DLT bridge gives (CQtxDltIds,
// CQtxDltBridge::levelOfEvent): a trace event is a verbose log message whose
// string argument is the text (an entry or exit without text: "entry",
// "exit"; a kind the level does not tell comes as a second, numeric
// argument), a hex dump is a raw-data argument; the session id is the
// client's thread, the timestamp the client's timestamp, the storage
// header's time when the agent received the event.
//
// The agent's own lines are messages of the application "QTXA", context
// "LINE", one named string argument per field (a number's name ends in "#",
// a hex number's in "#x"); a client's time and lost-events events are such
// lines in its application's context "QTXA". What a replay needs besides:
// context "APPS" (app, process, client#) names each client's application,
// context "CTXS" (app, context, scope, id#) each scope's context; both are
// written again at the start of every file, so every file reads on its own.
// Each file begins with a message of context "FILE" (file#: its number).
//
// A file grows to at most the size limit (a message larger than the limit
// gets a file of its own), then the next is started; beyond the file count
// the oldest files are removed. A write that fails (a full disk) stops the
// recording with one line; the agent serves on.
#include "CQtxClient.h"
#include "CQtxDltIdMap.h"
#include "CQtxMessage.h"
#include "CQtxOutputLine.h"
#include "CQtxRecordFile.h"
#include "CQtxRecordMessage.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CQtxRecorder {
public:
    struct SOptions {
        std::string dir;
        uint64_t nFileBytes = 16u << 20;
        unsigned int nFiles = 20;
        std::string ecu = "ECU1";
        CQtxDltIdMap ids;  // the ids --dlt-ids fixes, as the DLT bridge takes them
    };

    // The application id of the agent itself and its contexts.
    static const char kAgentApp[];
    static const char kLineContext[];
    static const char kAppsContext[];
    static const char kContextsContext[];
    static const char kClientContext[];  // a client's time and lost-events lines
    static const char kFileContext[];    // the first message of each file: its number

    CQtxRecorder(const SOptions& options, bool bJson);
    ~CQtxRecorder();
    CQtxRecorder(const CQtxRecorder&) = delete;
    CQtxRecorder& operator=(const CQtxRecorder&) = delete;

    // Creates the folder when missing, cuts a torn end off the newest file
    // a killed agent left and starts a new file; from then on every printed
    // line is recorded. False (rError set) when the folder cannot be used.
    bool start(std::string& rError);
    // Writes into 'rBytes' instead of files: the file's first message now,
    // each later one as it comes. Takes no printed lines.
    void startInMemory(std::string& rBytes, long long nTime);
    // The time (microseconds since the epoch) of the messages that follow.
    void setTime(long long nTime);

    void record(const CQtxClient& c, const CQtxMessage::SEvent& e);
    // A trace or hex event of client 'nClient' (its process's name) in the
    // scope of that name.
    void recordEvent(int nClient, const std::string& process, const std::string& scope,
                     const CQtxMessage::SEvent& e);
    // A client's time or lost-events line.
    void recordClientLine(int nClient, const std::string& process, const CQtxOutputLine& line);
    void recordLine(const CQtxOutputLine& line);
    void clientGone(const CQtxClient& c) { clientGone(c.getNumber()); }
    void clientGone(int nClient);

    // The event a recorded trace or hex message holds (its scope id is not
    // in it: the context's "CTXS" message has it); false for another message.
    static bool eventOf(const CQtxRecordMessage& m, CQtxMessage::SEvent& rEvent);
    // A line's fields as named string arguments, and back.
    static void addFields(CQtxRecordMessage& m, const CQtxOutputLine& line);
    static bool readFields(const CQtxRecordMessage& m, std::vector<CQtxOutputLine::SField>& rFields);

private:
    struct SApp {
        std::string appId;
        std::string name;
        std::map<uint32_t, std::string> contexts;  // scope -> context id
        std::map<uint32_t, std::string> names;     // scope -> name recorded with its context
        std::set<std::string> taken;               // context ids given
    };

    SApp* appOf(int nClient, const std::string& process);
    const std::string* contextOf(SApp& app, uint32_t nId, const std::string& name);
    void writeAppName(const SApp& app, int nClient);
    void writeContextName(const SApp& app, uint32_t nId);
    void stamp(CQtxRecordMessage& m) const;
    void write(CQtxRecordMessage& m);
    CQtxRecordMessage fileMessage();
    bool openNext();
    void removeOldest();
    void fail(const std::string& what);

    SOptions m_options;
    bool m_bJson;
    bool m_bStopped = true;
    bool m_bInWrite = false;
    bool m_bSink = false;                 // this recorder takes the printed lines
    std::string* m_pMemory = nullptr;     // written here instead of files
    long long m_nTime = -1;               // the time messages get; -1: the present
    uint8_t m_nCounter = 0;
    unsigned long m_nSequence = 0;
    CQtxRecordFile m_file;
    std::vector<unsigned char> m_buffer;
    std::map<int, SApp> m_apps;  // by client number
};

#endif
