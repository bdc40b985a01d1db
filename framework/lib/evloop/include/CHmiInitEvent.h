/*
 * Carries one unsigned value between units through the load and save overrides; create() tags each
 * new instance with its group's wildcard dispatch info.
 */
#ifndef CHMI_INIT_EVENT_H
#define CHMI_INIT_EVENT_H
// CHmiInitEvent: an initialisation event for the applications.
#include "CHmiEvent.h"

class CHmiInitEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiInitEvent)
public:
    CHmiInitEvent() { CHmiInitEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    virtual void initEvent();
    virtual void freeEvent();

    unsigned int m_nValue;
};

#endif
