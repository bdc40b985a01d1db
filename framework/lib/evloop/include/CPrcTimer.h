#ifndef CPRC_TIMER_H
#define CPRC_TIMER_H
// CPrcTimer: a timer object on the calling thread's processing unit that
// notifies its observers through a delegate. Used on one unit's thread.
//
//   CPrcTimer timer(7);
//   timer.getTimerDelegate().add(this, &CMy::onTick);   // void onTick(CPrcTimer*)
//   timer.setTiming(100, 100);                          // initial, repeat (<= 0: one-shot)
//   timer.start();
#include "CDelegateTarget.h"
#include "TDelegate.h"

class CPrcTimer : public CDelegateTarget {
public:
    typedef TDelegate<void(CPrcTimer*)> TTimerDelegate;

    explicit CPrcTimer(unsigned int nUserData = 0);
    virtual ~CPrcTimer();
    virtual TTimerDelegate& getTimerDelegate() { return m_TimerDelegate; }

    void setTiming(int iInitial, int iRepeat);
    void setUserData(unsigned int nUserData) { m_nUserData = nUserData; }
    bool isRunning() const { return m_nTimerId != 0; }
    bool isInitialized() const { return m_iInitialTime > 0; }
    int getTimerId() const { return m_nTimerId; }

    void start();
    void restart();
    void stop();
    void onTimer(unsigned int nId, unsigned int nStartTime, unsigned short nUserData);

protected:
    TTimerDelegate m_TimerDelegate;
    int m_nTimerId;
    int m_iInitialTime;
    int m_iRepeatTime;
    unsigned int m_nUserData;
    bool m_bRestarted;
};

#endif
