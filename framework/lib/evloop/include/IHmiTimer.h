#ifndef IHMI_TIMER_H
#define IHMI_TIMER_H
// IHmiTimer: timers of a processing unit. A timer calls a member function on
// the thread of the unit that set it, after a time-out (at least 10 ms) and
// then, with a period other than 0, periodically. The callback gets the timer
// identifier, the time the timer was set (getSysClk) and the user data.
#include "CDelegateTarget.h"

class IHmiTimer {
public:
    typedef void (CDelegateTarget::*TTimerMethod)(unsigned int, unsigned int, unsigned short);

    // Re-arms a pending timer, or a fired one whose event was not handled yet,
    // to expire nTimeout ms from now. False for an unknown identifier.
    virtual bool updateTimer(int nId, unsigned int nTimeout) = 0;
    // The object is passed as its CDelegateTarget part. Returns the identifier.
    virtual int _setTimer(void* pObject, TTimerMethod pMethod, unsigned int nTimeout, unsigned int nRepeat,
                          unsigned short nUserData) = 0;
    virtual bool _killTimer(void* pObject, TTimerMethod pMethod, int nId) = 0;

    template <typename T>
    int setTimer(T* pObject, void (T::*pMethod)(unsigned int, unsigned int, unsigned short), unsigned int nTimeout,
                 unsigned int nRepeat, unsigned short nUserData)
    {
        return _setTimer(static_cast<CDelegateTarget*>(pObject), static_cast<TTimerMethod>(pMethod), nTimeout,
                         nRepeat, nUserData);
    }
    // Kills the timer and sets nId to 0 whatever the result.
    template <typename T>
    bool killTimer(T* pObject, void (T::*pMethod)(unsigned int, unsigned int, unsigned short), int& nId)
    {
        bool bRet = _killTimer(static_cast<CDelegateTarget*>(pObject), static_cast<TTimerMethod>(pMethod), nId);
        nId = 0;
        return bRet;
    }

protected:
    ~IHmiTimer() {}
};

#endif
