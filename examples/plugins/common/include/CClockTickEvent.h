#ifndef CCLOCK_TICK_EVENT_H
#define CCLOCK_TICK_EVENT_H
// CClockTickEvent: sent by the clock plugin's unit once a second, through the
// main dispatcher, to every unit that listens for it:
//
//   registerHmiEvent(&unit, this, &CMy::onTick, CClockTickEvent::EVENTGROUP, CClockTickEvent::TICK);
//
// Its group is the CRC-16 of the class name, registered when libhmisample
// is loaded; sender and listeners share the class through that library.
#include "CHmiEvent.h"

class CClockTickEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CClockTickEvent)
public:
    // Event types of the group.
    enum { TICK = 1 };

    CClockTickEvent() { CClockTickEvent::initEvent(); }
    virtual void initEvent()
    {
        m_nTick = 0;
        m_nClock = 0;
    }
    virtual void freeEvent() {}
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;

    unsigned int m_nTick;  // 1 for the first tick after the clock started
    unsigned int m_nClock; // getSysClk() when the tick was sent
};

#endif
