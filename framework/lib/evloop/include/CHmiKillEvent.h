#ifndef CHMI_KILL_EVENT_H
#define CHMI_KILL_EVENT_H
// CHmiKillEvent: asks the processing units that receive it to end their loop.
// The two values are defined by the applications that use them.
#include "CHmiEvent.h"

class CHmiKillEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiKillEvent)
public:
    CHmiKillEvent() { CHmiKillEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    virtual void initEvent();
    virtual void freeEvent();

    unsigned char m_nValue1;
    unsigned int m_nValue2;
};

#endif
