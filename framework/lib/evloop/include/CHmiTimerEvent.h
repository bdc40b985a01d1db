#ifndef CHMI_TIMER_EVENT_H
#define CHMI_TIMER_EVENT_H
// CHmiTimerEvent: pushed by the timer thread into the realtime queue of the
// unit that owns an expired timer.
#include "CHmiEvent.h"
#include "CHmiTimerEntry.h"

class CHmiTimerEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiTimerEvent)
public:
    CHmiTimerEvent() { CHmiTimerEvent::initEvent(); }
    // Copies the streamed entry fields; the base fields start fresh.
    CHmiTimerEvent(const CHmiTimerEvent& o);
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    std::string subtype() override;
    virtual void initEvent();
    virtual void freeEvent();

    CHmiTimerEntry m_Entry;
};

#endif
