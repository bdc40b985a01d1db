/*
 * Runs plugin clients' attach and detach calls on the unit's own thread by wrapping each call in a
 * CHostUnitCallEvent that goes into the unit's queue, where onCall runs it. m_clients lists each
 * client and whether its onAttach has run, and m_mutex guards both that list and m_bAccepting,
 * which is set in init and cleared in exit. A detach from another thread queues runDetach and
 * waits on m_changed until the client leaves m_clients; exit detaches whatever is left and wakes
 * those waiters. With a watcher, onAlive forwards the unit's own alive record, and exit hands that
 * record back before deleting it.
 */
#include "CHostUnit.h"

#include "CHmiAliveEvent.h"
#include "CHmiSingleLock.h"

#include <algorithm>

HMI_IMPLEMENT_EVENT(CHostUnitCallEvent)

CHostUnit::CHostUnit(CHmiMainDispatcher& rMainDispatcher, unsigned char nID)
    : CHmiProcUnit(rMainDispatcher, nID), m_bAccepting(false)
{
}

CHostUnit::~CHostUnit()
{
    stopThread(true);
    // A timer that nobody killed may have fired into the stopped unit.
    while (m_EventQueue.getSize() != 0) {
        // Each leftover event is released through its reference count without being dispatched.
        CHmiEvent* pEvent = m_EventQueue.pop(1u);
        if (pEvent != nullptr) {
            pEvent->remRefCount();
        }
    }
}

bool CHostUnit::init()
{
    const bool ok = CHmiProcUnit::init();
    {
        // Call events are only ever pushed into this unit's own queue, so the
        // listener needs no registration with the main dispatcher.
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._addListener(static_cast<CDelegateTarget*>(this),
                                  static_cast<CHmiDispatcher::TMethod>(&CHostUnit::onCall),
                                  CHostUnitCallEvent::EVENTGROUP, DISPATCH_WILDCARD);
    }
    if (m_pWatcher != nullptr) {
        // Every unit's alive event comes through the main dispatcher; each
        // unit takes its own.
        doRegisterEvent(static_cast<CDelegateTarget*>(this),
                        static_cast<void (CDelegateTarget::*)(const CHmiEvent*)>(&CHostUnit::onAlive),
                        CHmiAliveEvent::EVENTGROUP, DISPATCH_WILDCARD);
    }
    std::lock_guard<std::mutex> l(m_mutex);
    // m_bAccepting takes the base init's result, so a unit whose init failed refuses every
    // attachClient.
    m_bAccepting = ok;
    return ok;
}

void CHostUnit::watchWith(IHostUnitWatcher* pWatcher, int nAlivePeriodMs)
{
    m_pWatcher = pWatcher;
    setAliveTimeout(nAlivePeriodMs);
}

void CHostUnit::onAlive(const CHmiEvent* pEvent)
{
    const CHmiAliveEvent* pAlive = dynamic_cast<const CHmiAliveEvent*>(pEvent);
    // This listener receives the alive events of every unit, and only the one carrying this unit's
    // own record is forwarded, so each unit reports only itself.
    if (pAlive != nullptr && pAlive->m_bAlive && pAlive->m_pAliveRecord != nullptr &&
        pAlive->m_pAliveRecord == m_pAliveRecord) {
        m_pWatcher->unitAlive(pAlive->m_pAliveRecord);
    }
}

void CHostUnit::exit()
{
    // The list is copied so that onDetach runs without m_mutex held; with m_bAccepting false, no
    // client can be added or queued meanwhile.
    std::vector<SClient> clients;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_bAccepting = false;
        clients = m_clients;
    }
    // The unit stops: every attached client tears down on this thread while
    // its listeners, timers and executor are still in place.
    for (const SClient& c : clients) {
        // A client whose queued runAttach has not run yet gets no onDetach.
        if (c.bAttached) {
            c.pClient->onDetach(*this);
        }
    }
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_clients.clear();
    }
    // Wakes detachClient callers on other threads: their predicate now finds the client gone.
    m_changed.notify_all();

    // The record is taken before the base exit and deleted only after the watcher's unitGone, so
    // the watcher never holds a freed record.
    SAliveRecord* pRecord = m_pAliveRecord;
    CHmiProcUnit::exit();
    if (m_pWatcher != nullptr && pRecord != nullptr) {
        m_pWatcher->unitGone(pRecord);
    }
    delete pRecord;
}

bool CHostUnit::attachClient(IHmiUnitClient* pClient)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (pClient == nullptr || !m_bAccepting || hasClientLocked(pClient)) {
        return false;
    }
    // The entry is listed before its event is queued, so a detach coming in between finds it; if
    // queuing fails, the entry is removed again and the attach returns false.
    m_clients.push_back(SClient{pClient, false});
    if (!postLocked([this, pClient] { runAttach(pClient); })) {
        m_clients.pop_back();
        return false;
    }
    return true;
}

bool CHostUnit::detachClient(IHmiUnitClient* pClient)
{
    // On the unit's own thread, a queued detach could never run while this call waits, so
    // runDetach runs at once.
    if (isCurrentThread()) {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            if (!hasClientLocked(pClient)) {
                return false;
            }
        }
        runDetach(pClient);
        return true;
    }
    std::unique_lock<std::mutex> l(m_mutex);
    if (!hasClientLocked(pClient)) {
        return false;
    }
    // A unit that no longer accepts calls is in its exit, which detaches
    // every remaining client.
    if (m_bAccepting) {
        postLocked([this, pClient] { runDetach(pClient); });
    }
    // Returns only once runDetach or exit has removed the client, so the caller's onDetach has
    // finished by then.
    m_changed.wait(l, [this, pClient] { return !hasClientLocked(pClient); });
    return true;
}

void CHostUnit::onCall(const CHmiEvent* pEvent)
{
    const CHostUnitCallEvent* pCall = dynamic_cast<const CHostUnitCallEvent*>(pEvent);
    // freeEvent clears m_fn, so a call event without a function does nothing.
    if (pCall != nullptr && pCall->m_fn) {
        pCall->m_fn();
    }
}

bool CHostUnit::postLocked(std::function<void()> fn)
{
    if (!m_bAccepting) {
        return false;
    }
    CHostUnitCallEvent* pEvent = CHostUnitCallEvent::create();
    pEvent->m_fn = std::move(fn);
    return internalPushEvent(pEvent);
}

void CHostUnit::runAttach(IHmiUnitClient* pClient)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [pClient](const SClient& c) { return c.pClient == pClient; });
        // A client that was detached before its attach event ran is no longer listed, so its
        // onAttach is skipped; one already attached is not attached twice.
        if (it == m_clients.end() || it->bAttached) {
            return;
        }
        it->bAttached = true;
    }
    pClient->onAttach(*this);
}

void CHostUnit::runDetach(IHmiUnitClient* pClient)
{
    bool bAttached = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [pClient](const SClient& c) { return c.pClient == pClient; });
        if (it == m_clients.end()) {
            return;
        }
        bAttached = it->bAttached;
    }
    // onDetach runs outside the lock, so the client may call back into the unit, for example
    // detachClient, without deadlocking.
    if (bAttached) {
        pClient->onDetach(*this);
    }
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                       [pClient](const SClient& c) { return c.pClient == pClient; }),
                        m_clients.end());
    }
    m_changed.notify_all();
}

bool CHostUnit::hasClientLocked(IHmiUnitClient* pClient) const
{
    return std::any_of(m_clients.begin(), m_clients.end(),
                       [pClient](const SClient& c) { return c.pClient == pClient; });
}
