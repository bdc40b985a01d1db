#ifndef CHMI_TIMER_H
#define CHMI_TIMER_H
// CHmiTimer: the timer facade of one processing unit. The first facade
// created in the process starts the process-wide timer thread; create the
// first processing units from one thread. CHmiTimer::stop() ends it.
#include "CDelegateTarget.h"
#include "IHmiTimer.h"

class CHmiEvent;
class CHmiTimerSource;
class IHmiProcUnit;

class CHmiTimer : public IHmiTimer, public CDelegateTarget {
public:
    CHmiTimer();
    virtual ~CHmiTimer() {}

    bool updateTimer(int nId, unsigned int nTimeout) override;
    int _setTimer(void* pObject, TTimerMethod pMethod, unsigned int nTimeout, unsigned int nRepeat,
                  unsigned short nUserData) override;
    bool _killTimer(void* pObject, TTimerMethod pMethod, int nId) override;

    // Listener for the timer event group, registered by the owning unit.
    void _internalTimerEvent(const CHmiEvent* pEvent);

    void setProcUnit(IHmiProcUnit* pProcUnit) { m_pProcUnit = pProcUnit; }
    IHmiProcUnit* getProcUnit() const { return m_pProcUnit; }

    // Stops and destroys the timer thread.
    static void stop();

    static CHmiTimerSource* s_pTimerSource;

private:
    IHmiProcUnit* m_pProcUnit;
};

#endif
