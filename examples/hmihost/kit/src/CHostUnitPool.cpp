/*
 * Holds the host's units in a vector whose order gives the index that plugins pass in; attach and
 * detach check that index and hand the call to that unit. The destructor stops every thread before
 * deleting any unit, so each unit detaches its clients while it still runs.
 */
#include "CHostUnitPool.h"

#include "IHmiProcUnit.h"
#include "IHostUnitWatcher.h"
#include "ModHost.h"

#include <cstdio>

CHostUnitPool::CHostUnitPool(CHmiMainDispatcher& rMainDispatcher) : m_rMainDispatcher(rMainDispatcher) {}

CHostUnitPool::~CHostUnitPool()
{
    stopThreads();
    clear();
}

bool CHostUnitPool::start(unsigned int nUnits, std::string& why, IHostUnitWatcher* pWatcher, int nAlivePeriodMs)
{
    for (unsigned int i = 0; i < nUnits; ++i) {
        // Identifiers follow m_units.size(), so a second start continues the numbering; with two
        // units they become PUID_FIRST and PUID_FIRST+1.
        const unsigned char id = static_cast<unsigned char>(PUID_FIRST + m_units.size());
        // The unit is kept even when its thread does not start, so clear or the destructor still
        // deletes it.
        m_units.emplace_back(new CHostUnit(m_rMainDispatcher, id));
        if (pWatcher != nullptr && nAlivePeriodMs > 0) {
            m_units.back()->watchWith(pWatcher, nAlivePeriodMs);
        }
        char name[16];
        snprintf(name, sizeof name, "HmiUnit%u", id);
        if (!m_units.back()->startThread(name, 0, 0, true)) {
            why = "unit " + std::to_string(id) + " does not start";
            return false;
        }
    }
    return true;
}

void CHostUnitPool::offer()
{
    modhost::registerStaticPlugin<CHostUnitPool, IHmiHostUnits>(*this);
}

void CHostUnitPool::stopThreads()
{
    for (auto& unit : m_units) {
        unit->stopThread(true);
    }
}

void CHostUnitPool::clear()
{
    m_units.clear();
}

unsigned int CHostUnitPool::getUnitCount()
{
    return static_cast<unsigned int>(m_units.size());
}

IHmiProcUnit* CHostUnitPool::getUnit(unsigned int nIndex)
{
    // An index past the last unit gives null.
    return nIndex < m_units.size() ? m_units[nIndex].get() : nullptr;
}

bool CHostUnitPool::attachToUnit(unsigned int nIndex, IHmiUnitClient* pClient)
{
    return nIndex < m_units.size() && m_units[nIndex]->attachClient(pClient);
}

bool CHostUnitPool::detachFromUnit(unsigned int nIndex, IHmiUnitClient* pClient)
{
    return nIndex < m_units.size() && m_units[nIndex]->detachClient(pClient);
}
