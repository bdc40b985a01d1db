// Recording: every event and line of the agent into rotating DLT files.
#include "CQtxRecorder.h"

#include "CQtxDltBridge.h"
#include "CQtxDltIds.h"
#include "CQtxEventFilter.h"
#include "CQtxEventLine.h"

#include <dlt/dlt_types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// kClientContext has the same text as kAgentApp but is used as a context id inside each client's
// own application.
const char CQtxRecorder::kAgentApp[] = "QTXA";
const char CQtxRecorder::kLineContext[] = "LINE";
const char CQtxRecorder::kAppsContext[] = "APPS";
const char CQtxRecorder::kContextsContext[] = "CTXS";
const char CQtxRecorder::kClientContext[] = "QTXA";
const char CQtxRecorder::kFileContext[] = "FILE";

namespace {

// Tries at a sequence number another agent took meanwhile.
const int kCreateTries = 100;

bool endsWith(const std::string& s, const char* end)
{
    const size_t n = std::strlen(end);
    // Compares only the last strlen(end) characters; a string shorter than the suffix never
    // matches.
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The agent's lines that report trouble are warnings in DLT.
uint8_t levelOfLine(const std::string& event)
{
    // These are exact event names, not substrings: "errors" stays at info level.
    static const char* const kWarnings[] = {"error", "dropped", "lost", "unnamed", "refused", "dlt-dropped", "record"};
    for (const char* w : kWarnings) {
        if (event == w) {
            return DLT_LOG_WARN;
        }
    }
    return DLT_LOG_INFO;
}

} // namespace

CQtxRecorder::CQtxRecorder(const SOptions& options, bool bJson) : m_options(options), m_bJson(bJson)
{
}

CQtxRecorder::~CQtxRecorder()
{
    // Only the recorder that took the printed lines gives them back: one in
    // memory leaves the agent's recording as it is.
    if (m_bSink) {
        CQtxOutputLine::setSink(nullptr);
    }
}

bool CQtxRecorder::start(std::string& rError)
{
    struct stat st;
    // An existing path is used as it is; only a missing one is created, one level deep, with mode
    // 0755.
    if (stat(m_options.dir.c_str(), &st) != 0 && mkdir(m_options.dir.c_str(), 0755) != 0) {
        rError = "cannot create " + m_options.dir + ": " + std::strerror(errno);
        return false;
    }
    // Leftover ".part" files are removed before listing, so the newest file listed is one that has
    // already taken its name.
    CQtxRecordFile::removeUnfinished(m_options.dir);
    const std::vector<CQtxRecordFile::SEntry> files = CQtxRecordFile::list(m_options.dir);
    if (!files.empty()) {
        // A killed agent may have torn the message it was writing; this run
        // never appends to that file, and cuts the torn part off.
        CQtxRecordFile::cutTornEnd(files.back().path);
        // Numbering carries on from the newest file: fileMessage() pre-increments, so if the
        // newest is 41, this run's first file is 42.
        m_nSequence = files.back().nSequence;
    }
    if (!openNext()) {
        rError = "cannot create a file in " + m_options.dir + ": " + std::strerror(errno);
        return false;
    }
    m_bStopped = false;
    // The sink is set only once a file is open; the lambda holds this, which is why the destructor
    // clears it when m_bSink is set.
    CQtxOutputLine::setSink([this](const CQtxOutputLine& line) { recordLine(line); });
    m_bSink = true;
    return true;
}

void CQtxRecorder::startInMemory(std::string& rBytes, long long nTime)
{
    m_pMemory = &rBytes;
    m_nTime = nTime;
    // Numbering restarts at 0 here, so the first message carries file# 1; no sink is set, so
    // m_bSink stays false.
    m_nSequence = 0;
    m_bStopped = false;
    CQtxRecordMessage first = fileMessage();
    write(first);
}

void CQtxRecorder::setTime(long long nTime)
{
    m_nTime = nTime;
}

void CQtxRecorder::stamp(CQtxRecordMessage& m) const
{
    // m_nTime of -1 means the current time; 5000001 microseconds gives 5 seconds and 1
    // microsecond.
    const long long now = m_nTime >= 0 ? m_nTime : CQtxEventFilter::nowMicros();
    m.nSeconds = uint32_t(now / 1000000);
    m.nMicroseconds = int32_t(now % 1000000);
    m.ecu = m_options.ecu;
}

CQtxRecorder::SApp* CQtxRecorder::appOf(int nClient, const std::string& process)
{
    const auto it = m_apps.find(nClient);
    if (it != m_apps.end()) {
        return &it->second;
    }
    // The ids the DLT bridge gives; the agent's own id is never a client's.
    std::set<std::string> taken{kAgentApp};
    for (const auto& entry : m_apps) {
        taken.insert(entry.second.appId);
    }
    SApp app;
    app.appId = CQtxDltIds::choose(process, true, taken, m_options.ids);
    if (app.appId.empty()) {
        // Nothing is stored when no id is free, so the caller drops this event and the client's
        // next event tries again.
        return nullptr;
    }
    app.name = process;
    // "QTXA" is kept for the client's time and lost-events lines, so none of its scopes is given
    // that context id.
    app.taken.insert(kClientContext);
    SApp& added = m_apps[nClient] = app;
    writeAppName(added, nClient);
    return &added;
}

const std::string* CQtxRecorder::contextOf(SApp& app, uint32_t nId, const std::string& name)
{
    auto it = app.contexts.find(nId);
    if (it == app.contexts.end()) {
        const std::string id = CQtxDltIds::choose(name, false, app.taken, m_options.ids);
        if (id.empty()) {
            return nullptr;
        }
        app.taken.insert(id);
        it = app.contexts.emplace(nId, id).first;
    } else if (app.names[nId] == name) {
        return &it->second;
    }
    // New, or named since (a late answer to the name lookup).
    app.names[nId] = name;
    writeContextName(app, nId);
    return &it->second;
}

void CQtxRecorder::writeAppName(const SApp& app, int nClient)
{
    CQtxRecordMessage m;
    m.appId = kAgentApp;
    m.contextId = kAppsContext;
    m.addString(app.appId, "app").addString(app.name, "process").addString(std::to_string(nClient), "client#");
    write(m);
}

void CQtxRecorder::writeContextName(const SApp& app, uint32_t nId)
{
    CQtxRecordMessage m;
    m.appId = kAgentApp;
    m.contextId = kContextsContext;
    m.addString(app.appId, "app").addString(app.contexts.at(nId), "context").addString(app.names.at(nId), "scope")
        .addString(std::to_string(nId), "id#");
    write(m);
}

void CQtxRecorder::record(const CQtxClient& c, const CQtxMessage::SEvent& e)
{
    if (m_bStopped) {
        return;
    }
    // Time and lost-events events become lines in the client's context "QTXA"; every other event
    // goes to its scope's context.
    if (e.eWhat == CQtxMessage::SEvent::eTime || e.eWhat == CQtxMessage::SEvent::eLost) {
        recordClientLine(c.getNumber(), c.getName(), CQtxEventLine::make(c.getName(), std::string(), e));
    } else {
        recordEvent(c.getNumber(), c.getName(), c.getNameOf(e.nId), e);
    }
}

void CQtxRecorder::recordClientLine(int nClient, const std::string& process, const CQtxOutputLine& line)
{
    SApp* app = m_bStopped ? nullptr : appOf(nClient, process);
    if (app == nullptr) {
        return;
    }
    CQtxRecordMessage m;
    m.appId = app->appId;
    m.contextId = kClientContext;
    // Lost events are recorded as warnings, and other client lines at info level.
    m.nLevel = line.get("event") == "lost" ? DLT_LOG_WARN : DLT_LOG_INFO;
    addFields(m, line);
    write(m);
}

void CQtxRecorder::recordEvent(int nClient, const std::string& process, const std::string& scope,
                               const CQtxMessage::SEvent& e)
{
    SApp* app = m_bStopped ? nullptr : appOf(nClient, process);
    const std::string* context = app != nullptr ? contextOf(*app, e.nId, scope) : nullptr;
    if (context == nullptr) {
        return;
    }
    CQtxRecordMessage m;
    m.appId = app->appId;
    m.contextId = *context;
    m.nLevel = CQtxDltBridge::levelOfEvent(e);
    m.nSession = e.nThread;
    m.nTimestamp = e.nTimestamp;
    if (e.eWhat == CQtxMessage::SEvent::eHex) {
        // A hex event is a single raw argument, which eventOf() reads back as eHex.
        m.addRaw(e.data);
    } else {
        m.addString(CQtxDltBridge::textOfEvent(e));
        CQtxMessage::SEvent back;
        // Decodes the message just built; if its level and text do not give back the same kind and
        // text, the plain text is written with the kind as a second unsigned argument.
        if (!eventOf(m, back) || back.nKind != e.nKind || back.text != e.text) {
            // Level and text do not tell this event: its text and kind as they are.
            m.args[0].text = e.text;
            m.addNumber(e.nKind, std::string(), true, false);
        }
    }
    write(m);
}

bool CQtxRecorder::eventOf(const CQtxRecordMessage& m, CQtxMessage::SEvent& e)
{
    // The agent's own messages and the client-line messages are not events, and neither is a
    // message without arguments.
    if (m.appId == kAgentApp || m.contextId == kClientContext || m.args.empty()) {
        return false;
    }
    e = CQtxMessage::SEvent();
    e.nThread = m.nSession;
    e.nTimestamp = m.nTimestamp;
    const CQtxRecordMessage::SArg& first = m.args[0];
    if (first.eType == CQtxRecordMessage::SArg::eRaw && m.args.size() == 1) {
        e.eWhat = CQtxMessage::SEvent::eHex;
        e.data = first.data;
        return true;
    }
    if (first.eType != CQtxRecordMessage::SArg::eString) {
        return false;
    }
    e.eWhat = CQtxMessage::SEvent::eTrace;
    e.text = first.text;
    // An explicit second unsigned argument gives the kind; without it, only a single string is
    // accepted, and the kind comes from the level.
    if (m.args.size() == 2 && m.args[1].eType == CQtxRecordMessage::SArg::eUnsigned) {
        e.nKind = uint8_t(m.args[1].nValue);
        return true;
    }
    if (m.args.size() != 1) {
        return false;
    }
    switch (m.nLevel) {
    case DLT_LOG_ERROR:
        e.nKind = 16;
        break;
    case DLT_LOG_WARN:
        e.nKind = 32;
        break;
    case DLT_LOG_VERBOSE:
        // At verbose level, the text is only the entry or exit marker and is cleared; any other
        // text gives kind 0, so the message is not read as an event.
        e.nKind = e.text == "entry" ? 1 : e.text == "exit" ? 2 : 0;
        e.text.clear();
        break;
    default:
        e.nKind = 4;
        break;
    }
    return e.nKind != 0;
}

void CQtxRecorder::addFields(CQtxRecordMessage& m, const CQtxOutputLine& line)
{
    // A quoted field keeps its key; a hex number stores its shown text under key + "#x"; any other
    // number stores its value under key + "#": count=12 becomes "count#"="12".
    for (const CQtxOutputLine::SField& f : line.getFields()) {
        if (f.bQuoted) {
            m.addString(f.value, f.key);
        } else if (!f.textValue.empty()) {
            m.addString(f.textValue, f.key + "#x");
        } else {
            m.addString(f.value, f.key + "#");
        }
    }
}

bool CQtxRecorder::readFields(const CQtxRecordMessage& m, std::vector<CQtxOutputLine::SField>& rFields)
{
    rFields.clear();
    for (const CQtxRecordMessage::SArg& a : m.args) {
        if (a.eType != CQtxRecordMessage::SArg::eString || a.name.empty()) {
            return false;
        }
        if (endsWith(a.name, "#x")) {
            // The hex text is parsed back with base 16 to give the value: "ff" gives the value
            // "255" with the text "ff".
            const unsigned long v = std::strtoul(a.text.c_str(), nullptr, 16);
            rFields.push_back({a.name.substr(0, a.name.size() - 2), std::to_string(v), false, a.text});
        } else if (endsWith(a.name, "#")) {
            rFields.push_back({a.name.substr(0, a.name.size() - 1), a.text, false});
        } else {
            rFields.push_back({a.name, a.text, true});
        }
    }
    // A line reads back only when every argument is a named string and the first field is "event".
    return !rFields.empty() && rFields[0].key == "event";
}

void CQtxRecorder::recordLine(const CQtxOutputLine& line)
{
    // Lines printed while openNext() rewrites names are skipped, and the line fail() prints comes
    // after m_bStopped is set, so it is not recorded either.
    if (m_bStopped || m_bInWrite) {
        return;
    }
    CQtxRecordMessage m;
    m.appId = kAgentApp;
    m.contextId = kLineContext;
    m.nLevel = levelOfLine(line.get("event"));
    addFields(m, line);
    write(m);
}

void CQtxRecorder::clientGone(int nClient)
{
    m_apps.erase(nClient);
}

void CQtxRecorder::write(CQtxRecordMessage& m)
{
    // Nothing is written before start() or after fail() has closed the file.
    if (m_pMemory == nullptr && !m_file.isOpen()) {
        return;
    }
    stamp(m);
    // One counter serves all applications and wraps after 255.
    m.nCounter = m_nCounter++;
    m_buffer.clear();
    m.encode(m_buffer);
    if (m_pMemory != nullptr) {
        m_pMemory->append(reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size());
        return;
    }
    // Rotation happens only when the message would cross the limit: with a limit of 100, a size of
    // 90 and a message of 20, 110 > 100, so a new file starts. The name messages written inside
    // openNext() never rotate.
    if (m_file.getSize() > 0 && m_file.getSize() + m_buffer.size() > m_options.nFileBytes && !m_bInWrite) {
        std::vector<unsigned char> pending;
        // The encoded message is kept aside because the writes inside openNext() reuse m_buffer.
        pending.swap(m_buffer);
        if (!openNext()) {
            fail("cannot start the next file in " + m_options.dir + ": " + std::strerror(errno));
            return;
        }
        m_buffer.swap(pending);
    }
    if (!m_file.append(m_buffer.data(), m_buffer.size())) {
        fail(m_file.getPath() + ": " + std::strerror(errno));
    }
}

CQtxRecordMessage CQtxRecorder::fileMessage()
{
    CQtxRecordMessage first;
    first.appId = kAgentApp;
    first.contextId = kFileContext;
    first.addString(std::to_string(++m_nSequence), "file#");
    return first;
}

bool CQtxRecorder::openNext()
{
    m_file.close();
    // The time is taken once, so every try names its file with the same start time.
    const std::time_t now = std::time(nullptr);
    bool bCreated = false;
    for (int i = 0; i < kCreateTries && !bCreated; ++i) {
        // Each file begins with its own number: it is never empty.
        CQtxRecordMessage first = fileMessage();
        stamp(first);
        first.nCounter = m_nCounter++;
        std::vector<unsigned char> bytes;
        first.encode(bytes);
        bCreated = m_file.create(m_options.dir, m_nSequence, now, bytes);
        // EEXIST means another agent took this number; fileMessage() has already moved to the next
        // number for the next try, while any other error gives up at once.
        if (!bCreated && errno != EEXIST) {
            return false;
        }
    }
    if (!bCreated) {
        return false;
    }
    // Every file names the applications and contexts of the clients still
    // connected, so that it reads on its own once older ones are removed.
    m_bInWrite = true;
    for (const auto& entry : m_apps) {
        writeAppName(entry.second, entry.first);
        for (const auto& ctx : entry.second.contexts) {
            writeContextName(entry.second, ctx.first);
        }
    }
    m_bInWrite = false;
    // Old files are removed after the new one exists, so the count includes it.
    removeOldest();
    return m_file.isOpen();
}

void CQtxRecorder::removeOldest()
{
    std::vector<CQtxRecordFile::SEntry> files = CQtxRecordFile::list(m_options.dir);
    // The list is oldest first, so the files are dropped from the front until nFiles remain: with
    // 22 files and nFiles 20, files[0] and files[1] are removed; the file being written is never
    // removed.
    for (size_t i = 0; files.size() - i > m_options.nFiles; ++i) {
        if (files[i].path != m_file.getPath()) {
            unlink(files[i].path.c_str());
        }
    }
}

void CQtxRecorder::fail(const std::string& what)
{
    // m_bStopped is set first, so the line printed below is not recorded and later events are
    // dropped; nothing reopens the file.
    m_bStopped = true;
    m_file.close();
    CQtxOutputLine("record").add("text", "recording stopped: " + what + "; the live output goes on").print(m_bJson);
}
