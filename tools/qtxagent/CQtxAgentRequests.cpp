// CQtxAgent: requests to a client and its answers: tags, names, scope
// and callback lists, errors.
#include "CQtxAgent.h"

#include "CQtxOutputLine.h"
#include "HmiToolText.h"
#include "QTX_protocol.h"

namespace {

// Requests waiting for a free tag, per client; a name lookup over it is
// not made (the id shows as a number), a command is refused with a line.
const size_t kMaxWaiting = 65536;

// Maps the negative code of an error answer to the text of its error line; any code not listed
// here is shown as plain "error".
const char* errorText(int code)
{
    switch (code) {
    case -1:
        return "message cannot be composed or payload too short";
    case -2:
        return "channel not open or output silenced";
    case -4:
        return "no memory";
    case -7:
        return "no entry with this id, or an entry of the wrong kind";
    case -8:
        return "not a known command";
    case -9:
        return "events lost: agent queue full";
    case -16:
        return "channel read or write failed";
    default:
        return "error";
    }
}

}  // namespace

// Queues a command for client c, then sends as many waiting commands as free tags allow. The
// command is dropped when output can no longer be queued (socket closed, drop decided or write
// failed) or when kMaxWaiting commands already wait. For a dropped name lookup, cancelNameLookup
// clears its mark, so no held event or finished list waits for an answer that will not come.
void CQtxAgent::request(CQtxClient& c, int type, const CQtxClient::SRequest& r, const CQtxMessage& rest)
{
    if (!c.canQueueOutput()) {
        if (r.eWhat == CQtxClient::eReqName) {
            c.cancelNameLookup(r.nId);
        }
        return;
    }
    // A full waiting queue refuses the command. Quiet requests, such as the tool's own lookups,
    // print nothing.
    if (c.getWaiting().size() >= kMaxWaiting) {
        if (r.eWhat == CQtxClient::eReqName) {
            c.cancelNameLookup(r.nId);  // the id shows as a number
        } else if (!r.bQuiet) {
            CQtxOutputLine("error").add("process", c.getName())
                .add("text", std::to_string(kMaxWaiting) + " requests wait for answers already: command not sent")
                .print(m_bJson);
        }
        return;
    }
    // Never a tag whose answer is outstanding: with none free the request
    // waits for one, behind those waiting already.
    CQtxClient::SWaiting w;
    w.nType = type;
    w.request = r;
    // Only the payload after the tag is kept; sendWaiting writes the tag in front of it when the
    // command finally goes out.
    w.rest = rest.getPayload();
    c.getWaiting().push_back(std::move(w));
    // Going through the queue even when a tag is free keeps commands in the order they were
    // requested.
    sendWaiting(c);
}

void CQtxAgent::sendWaiting(CQtxClient& c)
{
    std::deque<CQtxClient::SWaiting>& waiting = c.getWaiting();
    // Stops at the first command that cannot go, so later commands never overtake an older one.
    while (!waiting.empty() && c.hasFreeTag() && c.canQueueOutput()) {
        const CQtxClient::SWaiting& w = waiting.front();
        CQtxMessage m(w.nType, QTX_KIND_COMMAND);
        // addRequest cannot return 0 here because the loop condition checked hasFreeTag; the tag
        // is the first payload byte, and the answer brings it back.
        m.addByte(c.addRequest(w.request));
        m.addBytes(w.rest.data(), w.rest.size());
        // The front is popped only after its fields are copied into m, because w refers into the
        // deque.
        waiting.pop_front();
        send(c, m);
    }
}

// Asks for the name of nId at most once: startNameLookup is false when the name is known or a
// lookup is under way, so an id repeated in a listing sends one request. The request is quiet, so
// its failure prints nothing.
void CQtxAgent::askName(CQtxClient& c, uint32_t nId)
{
    if (!c.startNameLookup(nId)) {
        return;
    }
    CQtxClient::SRequest r;
    r.eWhat = CQtxClient::eReqName;
    r.bQuiet = true;
    r.nId = nId;
    CQtxMessage rest;
    rest.addUInt32(nId);
    request(c, QTX_MSG_NAME_FOR_ID, r, rest);
}

// The id is kept in the request so an error answer can name the scope. The client's tagless answer
// (a scope entry with tag 0) is matched back by id in handleListEntry.
void CQtxAgent::setScopeLevel(CQtxClient& c, uint32_t nId, uint8_t nLevel)
{
    CQtxClient::SRequest r;
    r.eWhat = CQtxClient::eReqSetScope;
    r.nId = nId;
    CQtxMessage rest;
    rest.addUInt32(r.nId);
    rest.addByte(nLevel);
    request(c, QTX_MSG_SET_SCOPE, r, rest);
}

// Ends the request under the error's tag and prints an error line unless that request was quiet.
// Returns false only when the message cannot be read as an error.
bool CQtxAgent::handleError(CQtxClient& c, const CQtxMessage& m)
{
    CQtxMessage::SError error;
    if (!m.readError(error)) {
        return false;
    }
    if (error.nTag == 0 && m.getType() == QTX_MSG_CALLBACK) {
        c.removeOldestCall();  // errors of a callback command carry no tag; the client answers in order
    }
    CQtxClient::SRequest* r = error.nTag != 0 ? c.findRequest(error.nTag) : nullptr;
    std::string scope;
    if (r != nullptr && r->eWhat == CQtxClient::eReqSetScope) {
        // The scope name is read here, while r still points at a live entry of the client's
        // request map; removeRequest below destroys that entry.
        scope = c.getNameOf(r->nId);
    }
    if (r != nullptr) {
        if (r->eWhat == CQtxClient::eReqName) {
            // A failed lookup stores the hex form as the name, which also ends the lookup, so
            // events and lists waiting on it can go out below.
            c.setName(r->nId, CQtxClient::hexId(r->nId));
        }
        const bool bQuiet = r->bQuiet;
        c.removeRequest(error.nTag);
        // These run after the name is settled, so events held for this id and lists waiting on it
        // are shown now.
        flushHeld(c);
        finishLists(c);
        if (bQuiet) {
            return true;
        }
    }
    CQtxOutputLine line("error");
    line.add("process", c.getName());
    if (!scope.empty()) {
        line.add("scope", scope); // which level command failed
    }
    line.num("type", m.getType()).num("tag", error.nTag).num("code", error.nCode).add("text", errorText(error.nCode));
    line.print(m_bJson);
    return true;
}

// Scope and callback listings arrive one entry per message. An entry with a nonzero id is added to
// the request under its tag, and its name is asked for. An entry with id 0 ends the listing: the
// request moves to the finished lists, except the registration's eReqNames listing, which only
// learns names. Then the tag is freed.
bool CQtxAgent::handleListEntry(CQtxClient& c, const CQtxMessage& m)
{
    const bool bScopes = m.getType() == QTX_MSG_QUERY_SCOPES;
    CQtxMessage::SListEntry entry;
    if (!(bScopes ? m.readScopeEntry(entry) : m.readCallbackEntry(entry))) {
        return false;
    }
    // m_pDlt, when set, gets the level of every scope entry, whether from a listing or from a
    // set-scope answer.
    if (bScopes && entry.nId != 0 && m_pDlt) {
        m_pDlt->scopeLevel(c, entry.nId, entry.nLevel);
    }
    if (bScopes && entry.nTag == 0) {  // the answer to a set-scope command
        c.removeSetScope(entry.nId);
        CQtxOutputLine("level").add("process", c.getName()).add("scope", c.getNameOf(entry.nId))
            .num("id", entry.nId).hex("level", entry.nLevel).print(m_bJson);
        return true;
    }
    CQtxClient::SRequest* r = c.findRequest(entry.nTag);
    // An entry whose tag matches no request under way is ignored but still counts as handled.
    if (r == nullptr) {
        return true;
    }
    if (entry.nId != 0) {
        r->items.push_back({entry.nId, entry.nLevel, entry.text});
        askName(c, entry.nId);
        return true;
    }
    if (r->eWhat != CQtxClient::eReqNames) {
        // The request is copied because removeRequest below destroys the map entry that r points
        // to.
        c.getFinishedLists().push_back(std::make_unique<CQtxClient::SRequest>(*r));
    }
    c.removeRequest(entry.nTag);
    finishLists(c);
    return true;
}

// Returns false when the payload cannot be read or the type is not handled here, and true
// otherwise.
bool CQtxAgent::handleResponse(CQtxClient& c, const CQtxMessage& m)
{
    if (m.getKind() == QTX_KIND_ERROR) {
        return handleError(c, m);
    }
    switch (m.getType()) {
    case QTX_MSG_SILENCE: {
        uint8_t silence = 0;
        if (!m.readSilence(silence)) {
            return false;
        }
        // A silence value of 1 is printed as on; any other value is printed as off.
        CQtxOutputLine("silence").add("process", c.getName()).add("text", silence == 1 ? "on" : "off")
            .print(m_bJson);
        return true;
    }
    case QTX_MSG_QUERY_SCOPES:
    case QTX_MSG_QUERY_CALLBACKS:
        return handleListEntry(c, m);
    case QTX_MSG_NAME_FOR_ID: {
        CQtxMessage::SName name;
        if (!m.readName(name)) {
            return false;
        }
        // setName also ends the lookup, so the held events and finished lists it blocked can be
        // flushed right after.
        c.setName(name.nId, name.name);
        c.removeRequest(name.nTag);
        flushHeld(c);
        finishLists(c);
        return true;
    }
    case QTX_MSG_MAKE_PERSISTENT: {
        CQtxMessage::SPersisted persisted;
        if (!m.readPersisted(persisted)) {
            return false;
        }
        c.removeRequest(persisted.nTag);
        CQtxOutputLine("persisted").add("process", c.getName())
            .add("text", persisted.nSuccess != 0 ? "levels stored" : "failed").print(m_bJson);
        return true;
    }
    case QTX_MSG_CALLBACK: {
        CQtxMessage::SCallResult result;
        if (!m.readCallResult(result)) {
            return false;
        }
        c.removeRequest(result.nTag);
        CQtxOutputLine("result").add("process", c.getName()).add("scope", c.getNameOf(result.nId))
            .num("id", result.nId).num("result1", result.nResult1).num("result2", result.nResult2)
            .add("text", hexBytes(result.data, " ")).print(m_bJson);
        return true;
    }
    default:
        return false;
    }
}

// Prints finished scope and callback lists once every name is known.
void CQtxAgent::finishLists(CQtxClient& c)
{
    std::deque<std::unique_ptr<CQtxClient::SRequest>>& lists = c.getFinishedLists();
    // Lists print strictly oldest first. If any item of the front list still has a name under way,
    // the loop returns and later lists wait too.
    while (!lists.empty()) {
        const CQtxClient::SRequest& r = *lists.front();
        for (const CQtxClient::SListItem& item : r.items) {
            if (c.isNameUnderWay(item.nId)) {
                return;
            }
        }
        const bool bScopes = r.eWhat == CQtxClient::eReqListScopes;
        for (const CQtxClient::SListItem& item : r.items) {
            CQtxOutputLine line(bScopes ? "scope" : "callback");
            line.add("process", c.getName()).add("scope", c.getNameOf(item.nId)).num("id", item.nId);
            if (bScopes) {
                line.hex("level", item.nLevel);
            } else {
                line.add("text", item.text);
            }
            line.print(m_bJson);
        }
        CQtxOutputLine(bScopes ? "scopes-end" : "callbacks-end").add("process", c.getName())
            .num("count", long(r.items.size())).print(m_bJson);
        lists.pop_front();
    }
}
