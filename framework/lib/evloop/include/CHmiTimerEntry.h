/*
 * A plain value type: the default constructor gives a null callback, zero times and identifier,
 * and the undefined state, while the second constructor fills each field from its arguments.
 */
#ifndef CHMI_TIMER_ENTRY_H
#define CHMI_TIMER_ENTRY_H
// CHmiTimerEntry: the timer data a timer event carries to its unit.
#include "IHmiTimer.h"

struct CHmiTimerEntry {
    // The default constructor leaves an entry in eTimerStateUndefined (-1), apart from the idle
    // and fired states.
    enum ETimerState { eTimerStateUndefined = -1, eTimerStateIdle = 0, eTimerStateFired = 1 };

    CHmiTimerEntry()
        : pObject(nullptr), pMethod(nullptr), nStartTime(0), nId(0), nTimeout(0), nRepeat(0), nUserData(0),
          nInitialTimeout(0), eState(eTimerStateUndefined), nExtra(0)
    {
    }
    // nInitialTimeout starts equal to nTimeout_, so it keeps the given timeout even where nTimeout
    // later holds another value.
    CHmiTimerEntry(void* pObject_, IHmiTimer::TTimerMethod pMethod_, unsigned int nStartTime_, int nId_,
                   unsigned int nTimeout_, unsigned int nRepeat_, unsigned short nUserData_, ETimerState eState_,
                   unsigned int nExtra_)
        : pObject(pObject_), pMethod(pMethod_), nStartTime(nStartTime_), nId(nId_), nTimeout(nTimeout_),
          nRepeat(nRepeat_), nUserData(nUserData_), nInitialTimeout(nTimeout_), eState(eState_), nExtra(nExtra_)
    {
    }

    void* pObject;
    IHmiTimer::TTimerMethod pMethod;
    unsigned int nStartTime;
    int nId;
    // In a timer event: the time from nStartTime to this firing's expiry.
    unsigned int nTimeout;
    unsigned int nRepeat;
    unsigned short nUserData;
    unsigned int nInitialTimeout;
    ETimerState eState;
    unsigned int nExtra;
};

#endif
