/*
 * Runs one processing unit, a thread that pops events from its own CHmiEventQueue and hands each
 * to its local dispatcher, which calls this unit's listeners. Events arrive from the main
 * dispatcher through pushEvent, and from the executor and the internal normal, interaction and
 * realtime pushes. sendEvent goes the other way, to the main dispatcher; register events and alive
 * records leave the unit this way. init installs the listeners, run loops until m_bStop, and exit
 * removes listeners, forwarding, the executor and the queue in that order.
 */
#include "CHmiProcUnit.h"

#include "CDelegateAutocallEvent.h"
#include "CHmiAliveEvent.h"
#include "CHmiDispatchInfo.h"
#include "CHmiExecutorTaskEvent.h"
#include "CHmiKillEvent.h"
#include "CHmiMainDispatcher.h"
#include "CHmiRegisterEvent.h"
#include "CHmiSingleLock.h"
#include "CHmiTimerEvent.h"
#include "EvLoopCall.h"
#include "HmiAssert.h"
#include "HmiTime.h"
#include "ModHost.h"

namespace {
typedef void (CDelegateTarget::*TListener)(const CHmiEvent*);
}

CHmiProcUnit::CHmiProcUnit(CHmiMainDispatcher& rMainDispatcher, unsigned char nIDProcUnit)
    : m_nID(nIDProcUnit), m_bStop(true), m_rMainDispatcher(rMainDispatcher), m_pAliveRecord(nullptr),
      m_nAliveTimeout(-1), m_pPluginProxy(nullptr)
{
    HMI_ASSERT(PUID_FIRST<=nIDProcUnit);
    // The timer and the executor report back through this unit; the executor's init fails without
    // it.
    m_Timer.setProcUnit(this);
    m_Executor.setProcUnit(this);
}

CHmiProcUnit::~CHmiProcUnit()
{
    HMI_ASSERT(m_EventQueue.getSize() == 0);
}

bool CHmiProcUnit::init()
{
    bool ok = COSThread::init();
    {
        // Timer and executor listeners are added directly, with no register event, so their events
        // come only from internal pushes into this unit.
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._addListener(static_cast<CDelegateTarget*>(&m_Timer),
                                  static_cast<TListener>(&CHmiTimer::_internalTimerEvent), CHmiTimerEvent::EVENTGROUP,
                                  DISPATCH_WILDCARD);
    }
    {
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._addListener(static_cast<CDelegateTarget*>(&m_Executor),
                                  static_cast<TListener>(&CHmiExecutorTask::_internalTaskEvent),
                                  CHmiExecutorTaskEvent::EVENTGROUP, DISPATCH_WILDCARD);
    }
    // Kill and autocall listeners go through doRegisterEvent, so the main dispatcher forwards such
    // events from other units here.
    doRegisterEvent(static_cast<CDelegateTarget*>(this), static_cast<TListener>(&CHmiProcUnit::onKillEvent),
                    CHmiKillEvent::EVENTGROUP, DISPATCH_WILDCARD);
    doRegisterEvent(static_cast<CDelegateTarget*>(this),
                    static_cast<TListener>(&CHmiProcUnit::onDelegateAutocallEvent), CDelegateAutocallEvent::EVENTGROUP,
                    DISPATCH_WILDCARD);
    // The unit is the "IHmiProcUnit" plugin of its own thread's scope. A
    // refused registration is reported by registerStaticPlugin.
    m_pPluginProxy =
        modhost::registerStaticPlugin<CHmiProcUnit, IHmiProcUnit>(*this, modhost::getCurrentThreadPluginScope(true));

    // m_bStop stays true if the thread init failed, so run() returns at once.
    m_bStop = !ok;
    bool bRet = ok;
    HMI_ASSERT(bRet);
    return ok;
}

void CHmiProcUnit::run()
{
    updateAliveTime();
    // -1 means no supervision and a wait without limit; otherwise the pop waits half the timeout
    // so the record is refreshed twice per period. Example: a timeout of 1000 ms pops with 500 ms.
    const int nPeriod = m_nAliveTimeout;
    while (!m_bStop) {
        CHmiEvent* pEvent = nPeriod == -1 ? m_EventQueue.pop(true)
                                          : m_EventQueue.pop(static_cast<unsigned int>(nPeriod / 2));
        if (pEvent != nullptr) {
            dispatch(pEvent);
        }
        // The end of the last delivery is the time of this pass: no second
        // clock reading per event.
        const unsigned long long nDeliveredUs = m_Dispatcher.takeClockUs();
        if (nDeliveredUs != 0) {
            // Example: 2,500,123 us becomes 2500 ms.
            updateAliveTime(static_cast<unsigned int>(nDeliveredUs / 1000ULL));
        } else {
            updateAliveTime();
        }
    }
}

void CHmiProcUnit::updateAliveTime()
{
    updateAliveTime(getSysClk());
}

void CHmiProcUnit::updateAliveTime(unsigned int nSysClk)
{
    // Created on the first update and announced once to the main dispatcher; exit sends the
    // matching event with m_bAlive false.
    if (m_pAliveRecord == nullptr) {
        m_pAliveRecord = new SAliveRecord();
        m_pAliveRecord->nProcUnitID = getID();
        m_pAliveRecord->nAliveTime = 0;
        CHmiAliveEvent* pEvent = CHmiAliveEvent::create();
        pEvent->m_bAlive = true;
        pEvent->m_pAliveRecord = m_pAliveRecord;
        sendEvent(pEvent);
    }
    // Atomic because the record was handed out with the alive event and may be read while it is
    // written here.
    __atomic_store_n(&m_pAliveRecord->nAliveTime, nSysClk, __ATOMIC_RELAXED);
}

void CHmiProcUnit::dispatch(CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return;
    }
    {
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._dispatch(pEvent);
    }
    // Drops the reference taken when the event was queued.
    pEvent->remRefCount();
}

bool CHmiProcUnit::internalPushEvent(CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setProcUnit(this);
    HMI_ASSERT(pEvent->getRefCount() == 0 || pEvent->getRefCount() == 1);
    pEvent->addRefCount();
    bool bRet = m_EventQueue.push(pEvent);
    notify();
    return bRet;
}

bool CHmiProcUnit::internalPushIaEvent(CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setProcUnit(this);
    HMI_ASSERT(pEvent->getRefCount() == 0);
    pEvent->addRefCount();
    bool bRet = m_EventQueue.push_interaction(pEvent);
    notify();
    return bRet;
}

bool CHmiProcUnit::internalPushRtEvent(CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setProcUnit(this);
    HMI_ASSERT(pEvent->getRefCount() == 0);
    pEvent->addRefCount();
    bool bRet = m_EventQueue.push_realtime(pEvent);
    notify();
    return bRet;
}

bool CHmiProcUnit::pushEvent(CHmiEvent* pEvent)
{
    if (!HMI_ASSERT(nullptr != pEvent)) {
        return false;
    }
    // The main dispatcher pushes one event object to every registered unit, so each unit adds its
    // own reference and releases it after dispatch; the sender's unit, set by sendEvent, is kept.
    pEvent->addRefCount();
    bool bRet = m_EventQueue.push(pEvent);
    if (bRet) {
        notify();
    }
    return bRet;
}

bool CHmiProcUnit::sendEvent(CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setProcUnit(this);
    // The sender's reference keeps the event alive while the main dispatcher pushes it to units,
    // which add their own.
    pEvent->addRefCount();
    bool bRet = m_rMainDispatcher.dispatch(pEvent);
    pEvent->remRefCount();
    return bRet;
}

bool CHmiProcUnit::doRegisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*),
                                   unsigned short nEventGroup, unsigned short nEventType)
{
    // Checked before the add, so only the first listener for a group/type key on this unit sends a
    // register event; later listeners stay local.
    bool bHadListeners = m_Dispatcher.hasListeners(nEventGroup, nEventType);
    bool bRet = m_Dispatcher._addListener(pObject, pMethod, nEventGroup, nEventType);
    if (bHadListeners) {
        return bRet;
    }
    CHmiRegisterEvent* pRegister = CHmiRegisterEvent::create();
    pRegister->m_bRegister = true;
    pRegister->m_nDispatchInfo = CHmiDispatchInfo::encode(nEventGroup, nEventType);
    return sendEvent(pRegister);
}

bool CHmiProcUnit::doUnregisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*),
                                     unsigned short nEventGroup, unsigned short nEventType)
{
    {
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._removeListener_nolock(pObject, pMethod, nEventGroup, nEventType);
    }
    // When the last listener is gone, the main dispatcher is told to stop forwarding that key
    // here.
    if (!m_Dispatcher.hasListeners(nEventGroup, nEventType)) {
        CHmiRegisterEvent* pRegister = CHmiRegisterEvent::create();
        pRegister->m_bRegister = false;
        pRegister->m_nDispatchInfo = CHmiDispatchInfo::encode(nEventGroup, nEventType);
        return sendEvent(pRegister);
    }
    return true;
}

bool CHmiProcUnit::onStop(bool bSendKill)
{
    // The loop may end on its own at any moment (m_bStop set, or shut down by
    // a kill event); a kill event pushed after exit() emptied the queue would
    // never be released. exit() marks the end under the same lock first.
    CHmiSingleLock lock(m_ExitMutex);
    // A kill event is pushed as well so that a run() blocked in pop wakes up and sees the stop.
    m_bStop = true;
    if (bSendKill && !m_bExited) {
        internalPushEvent(CHmiKillEvent::create());
    }
    return false;
}

void CHmiProcUnit::onKillEvent(const CHmiEvent* pEvent)
{
    const CHmiKillEvent* pKillEvent = dynamic_cast<const CHmiKillEvent*>(pEvent);
    if (!HMI_ASSERT(nullptr != pKillEvent)) {
        return;
    }
    onKillProcUnit();
}

bool CHmiProcUnit::onKillProcUnit()
{
    return shutdown();
}

bool CHmiProcUnit::shutdown()
{
    m_bStop = true;
    return true;
}

void CHmiProcUnit::onDelegateAutocallEvent(const CHmiEvent* pEvent)
{
    const CDelegateAutocallEvent* pCall = dynamic_cast<const CDelegateAutocallEvent*>(pEvent);
    if (pCall == nullptr || pCall->m_pDelegate == nullptr || pCall->m_pObject == nullptr ||
        pCall->m_pMethod == nullptr) {
        return;
    }
    // The call is made only if the delegate still reports the target as a member.
    if (pCall->m_pDelegate->__isMember(pCall->m_pTarget)) {
        evlCallMember(pCall->m_pObject, pCall->m_pMethod);
    }
}

void CHmiProcUnit::exit()
{
    if (m_pAliveRecord != nullptr) {
        CHmiAliveEvent* pEvent = CHmiAliveEvent::create();
        pEvent->m_bAlive = false;
        pEvent->m_pAliveRecord = m_pAliveRecord;
        sendEvent(pEvent);
        m_pAliveRecord = nullptr;
    }
    {
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._removeAllListener();
    }
    // It takes the same mutex as forwarding, so once it returns no forward can still be pushing
    // into this queue.
    m_rMainDispatcher.removeProcUnit(this);
    // The executor is stopped before the queue is emptied: its worker may
    // still report a job, and that report must not outlive the unit.
    HMI_ASSERT(m_Executor.stopThread());
    {
        CHmiSingleLock lock(m_ExitMutex);
        // From here onStop adds nothing to the queue that is drained below.
        m_bExited = true;
    }
    while (m_EventQueue.getSize() != 0) {
        // A timed pop, so the drain never blocks without limit; each event loses the reference
        // taken when it was queued.
        CHmiEvent* pEvent = m_EventQueue.pop(1u);
        if (pEvent != nullptr) {
            pEvent->remRefCount();
        }
    }
    // The unit's plugin is stopped and then removed for good, and the
    // thread's scope is given up: a stopped proxy left in the scope (kept
    // under the address of this thread object) would hand this unit to a
    // later thread object at the same address, and every unit that came and
    // went would leave its proxy and scope behind.
    modhost::CModHostManager* pHost = modhost::getPluginManager();
    if (m_pPluginProxy != nullptr) {
        pHost->unregisterPlugin(m_pPluginProxy);
        pHost->removePlugin(m_pPluginProxy);
        m_pPluginProxy = nullptr;
    }
    pHost->releaseThreadScope(this);
    COSThread::exit();
}
