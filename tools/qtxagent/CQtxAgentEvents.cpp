// CQtxAgent: a client's events, held until their scope names are known,
// then shown, recorded and forwarded in order.
#include "CQtxAgent.h"
#include "CQtxAgentParts.h"

#include "CQtxEventLine.h"
#include "CQtxOutputLine.h"

using qtxagent_parts::kMaxHeld;
using qtxagent_parts::now;

bool CQtxAgent::handleEvent(CQtxClient& c, const CQtxMessage& m)
{
    // Read now, print in order once the scope name is known.
    CQtxMessage::SEvent e;
    if (!m.readEvent(e)) {
        return false;
    }
    if (e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex) {
        askName(c, e.nId);
    }
    if (c.getHeldEvents().empty()) {
        c.setHeldSince(now());
    }
    c.getHeldEvents().push_back(std::move(e));
    flushHeld(c);
    if (c.getHeldEvents().size() >= kMaxHeld) {
        releaseHeld(c);
    }
    return true;
}

// Shows every held event now, those whose scope name is still asked for
// with their ids, and says how many went without a name. Later events of
// those scopes do not wait again; a late answer still names them.
void CQtxAgent::releaseHeld(CQtxClient& c)
{
    long nUnnamed = 0;
    for (const CQtxMessage::SEvent& e : c.getHeldEvents()) {
        const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
        if (bScoped && c.isNameUnderWay(e.nId)) {
            ++nUnnamed;
        }
    }
    for (const CQtxMessage::SEvent& e : c.getHeldEvents()) {
        c.stopWaitingForName(e.nId);
    }
    if (nUnnamed > 0) {
        CQtxOutputLine("unnamed").add("process", c.getName()).num("count", nUnnamed)
            .add("text", "no answer to the scope name lookups: " + std::to_string(nUnnamed) +
                             " events shown without their scope names")
            .print(m_bJson);
    }
    flushHeld(c);
}

void CQtxAgent::flushHeld(CQtxClient& c)
{
    std::deque<CQtxMessage::SEvent>& held = c.getHeldEvents();
    while (!held.empty()) {
        const CQtxMessage::SEvent& e = held.front();
        const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
        if (bScoped && c.isNameUnderWay(e.nId)) {
            return;
        }
        const long long nDropped = droppedCount(c, e);
        if (nDropped > 0) {
            c.addDroppedEvents(nDropped);
        }
        if (m_onEvent) {
            m_onEvent(c, e);
        }
        printEvent(c, e);
        if (m_pDlt) {
            m_pDlt->forward(c, e);
        }
        held.pop_front();
        if (!held.empty()) {
            c.setHeldSince(now());  // the oldest one is younger now: this is an upper bound
        }
    }
}

void CQtxAgent::printEvent(const CQtxClient& c, const CQtxMessage::SEvent& e) const
{
    if (m_filter.passes(c.getName(), c.getNumber(), c.getNameOf(e.nId), e, CQtxEventFilter::nowMicros())) {
        CQtxOutputLine line = CQtxEventLine::make(c.getName(), c.getNameOf(e.nId), e);
        if (m_bJson && droppedCount(c, e) > 0) {
            line.num("dropped_total", c.getDroppedEvents());  // all this client reported so far
        }
        line.write(m_bJson);
    }
}

// The count of a client's drop report: a warning of its own scope
// "QtxApi_TraceClient" with the text "N events dropped"; 0 for any other event.
long long CQtxAgent::droppedCount(const CQtxClient& c, const CQtxMessage::SEvent& e)
{
    if (e.eWhat != CQtxMessage::SEvent::eTrace || e.nKind != 32 || c.getNameOf(e.nId) != "QtxApi_TraceClient") {
        return 0;
    }
    const std::string suffix = " events dropped";
    const std::string& t = e.text;
    if (t.size() <= suffix.size() || t.size() > suffix.size() + 19 ||
        t.compare(t.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    long long n = 0;
    for (size_t i = 0; i < t.size() - suffix.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') {
            return 0;
        }
        n = n * 10 + (t[i] - '0');
    }
    return n;
}
