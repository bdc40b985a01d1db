#ifndef CHMI_ALIVE_EVENT_H
#define CHMI_ALIVE_EVENT_H
// CHmiAliveEvent: sent by a processing unit once when its loop starts
// (m_bAlive true) and once when it exits (false), both with the address of
// its alive record, which a watchdog then reads.
#include "CHmiEvent.h"
#include "SAliveRecord.h"
class CHmiAliveEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiAliveEvent)
public:
    CHmiAliveEvent() { CHmiAliveEvent::initEvent(); }
    virtual void initEvent();
    virtual void freeEvent();

    SAliveRecord* m_pAliveRecord;
    bool m_bAlive;
};

#endif
