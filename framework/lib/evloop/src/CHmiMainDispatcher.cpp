/*
 * Routes events to the units registered for them. m_Units maps an encoded group/type key to a list
 * of units. Register events add a unit to a key's list or remove it, and refuse duplicates or
 * absent entries. forward pushes an event first to the units under its exact key and then to those
 * under its group's wildcard key.
 */
#include "CHmiMainDispatcher.h"

#include "CHmiDispatchInfo.h"
#include "CHmiEventQueue.h"
#include "CHmiRegisterEvent.h"
#include "CHmiSingleLock.h"
#include "HmiAssert.h"
#include "IHmiProcUnit.h"

#include <algorithm>

// Forwarding pushes into unit queues under the mutex; the woken units are
// signalled once it is released (CDeferredSignals is constructed before the
// lock and destroyed after it), so they do not block on it at once.

namespace {
// Removes one slot by overwriting it with the last element.
void removeSlot(std::vector<IHmiProcUnit*>& units, std::vector<IHmiProcUnit*>::iterator it)
{
    *it = units.back();
    // The order of the units is not kept; removal takes constant time.
    units.pop_back();
}
}

bool CHmiMainDispatcher::dispatch(CHmiEvent* pEvent)
{
    CHmiEventQueue::CDeferredSignals deferred;
    // onRegisterEvent takes this same mutex again, so the nested lock relies on m_Mutex letting
    // the same thread re-enter.
    CHmiSingleLock lock(m_Mutex);
    if (pEvent == nullptr) {
        HMI_ASSERT_COMMENT(0, "null-pointer passed for dispatching");
        return false;
    }
    CHmiRegisterEvent* pRegisterEvent = pEvent->toRegisterEvent();
    if (pRegisterEvent != nullptr) {
        return onRegisterEvent(pRegisterEvent);
    }
    forward(pEvent);
    return true;
}

bool CHmiMainDispatcher::onRegisterEvent(const CHmiRegisterEvent* pRegisterEvent)
{
    CHmiSingleLock lock(m_Mutex);
    IHmiProcUnit* pUnit = pRegisterEvent->getProcUnit();
    // operator[] creates an empty list for a new key, even for an unregister that then returns
    // false.
    std::vector<IHmiProcUnit*>& units = m_Units[pRegisterEvent->m_nDispatchInfo];
    // A unit appears at most once per key.
    auto it = std::find(units.begin(), units.end(), pUnit);
    if (pRegisterEvent->m_bRegister) {
        if (it != units.end()) {
            return false;
        }
        units.push_back(pUnit);
        return true;
    }
    if (it == units.end()) {
        return false;
    }
    removeSlot(units, it);
    return true;
}

void CHmiMainDispatcher::onForwardEvent(CHmiEvent* pEvent)
{
    CHmiEventQueue::CDeferredSignals deferred;
    CHmiSingleLock lock(m_Mutex);
    forward(pEvent);
}

void CHmiMainDispatcher::forward(CHmiEvent* pEvent)
{
    unsigned int nDispatchInfo = pEvent->getDispatchInfo();
    auto it = m_Units.find(nDispatchInfo);
    if (it != m_Units.end()) {
        pushToUnits(it->second, pEvent);
    }
    // Example: an event of group G and type T also reaches the units registered for G with
    // DISPATCH_WILDCARD; a wildcard event is not pushed to that list twice.
    if (CHmiDispatchInfo::decodeType(nDispatchInfo) != DISPATCH_WILDCARD) {
        it = m_Units.find(CHmiDispatchInfo::encode(CHmiDispatchInfo::decodeGroup(nDispatchInfo), DISPATCH_WILDCARD));
        if (it != m_Units.end()) {
            pushToUnits(it->second, pEvent);
        }
    }
}

void CHmiMainDispatcher::iterateEntries(std::vector<IHmiProcUnit*>& units, CHmiEvent* pEvent)
{
    CHmiEventQueue::CDeferredSignals deferred;
    CHmiSingleLock lock(m_Mutex);
    pushToUnits(units, pEvent);
}

void CHmiMainDispatcher::pushToUnits(const std::vector<IHmiProcUnit*>& units, CHmiEvent* pEvent)
{
    for (IHmiProcUnit* pUnit : units) {
        pUnit->pushEvent(pEvent);
    }
}

void CHmiMainDispatcher::removeProcUnit(IHmiProcUnit* pProcUnit)
{
    CHmiSingleLock lock(m_Mutex);
    for (auto& item : m_Units) {
        std::vector<IHmiProcUnit*>& units = item.second;
        // i stays put after a removal, because the slot now holds the moved last unit, which must
        // be checked too.
        size_t i = 0;
        while (i < units.size()) {
            if (units[i] == pProcUnit) {
                removeSlot(units, units.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}
