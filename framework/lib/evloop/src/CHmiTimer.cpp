/*
 * Front for timers on a proc unit: every CHmiTimer shares one CHmiTimerSource thread, started by
 * the first instance constructed, and forwards set, update and kill to it; the source's expiry
 * events come back through _internalTimerEvent.
 */
#include "CHmiTimer.h"

#include "CHmiTimerEvent.h"
#include "CHmiTimerSource.h"

CHmiTimerSource* CHmiTimer::s_pTimerSource = nullptr;

CHmiTimer::CHmiTimer() : m_pProcUnit(nullptr)
{
    if (s_pTimerSource == nullptr) {
        s_pTimerSource = new CHmiTimerSource();
        s_pTimerSource->startThread("Timer", 32768, 12, true);
    }
}

void CHmiTimer::stop()
{
    if (s_pTimerSource != nullptr) {
        // The thread is stopped before the source is deleted, and the pointer is cleared so the
        // next constructed timer starts a new source.
        s_pTimerSource->stopThread();
        delete s_pTimerSource;
        s_pTimerSource = nullptr;
    }
}

int CHmiTimer::_setTimer(void* pObject, TTimerMethod pMethod, unsigned int nTimeout, unsigned int nRepeat,
                         unsigned short nUserData)
{
    return s_pTimerSource->addEntry(m_pProcUnit, pObject, pMethod, nTimeout, nRepeat, nUserData);
}

bool CHmiTimer::updateTimer(int nId, unsigned int nTimeout)
{
    return s_pTimerSource->updateEntry(nId, nTimeout);
}

bool CHmiTimer::_killTimer(void* pObject, TTimerMethod pMethod, int nId)
{
    return s_pTimerSource->rmEntry(nId, pObject, pMethod);
}

void CHmiTimer::_internalTimerEvent(const CHmiEvent* pEvent)
{
    const CHmiTimerEvent* pTimerEvent = dynamic_cast<const CHmiTimerEvent*>(pEvent);
    if (pTimerEvent != nullptr) {
        s_pTimerSource->execute(pTimerEvent);
    }
}
