#ifndef CHMI_REGISTER_EVENT_H
#define CHMI_REGISTER_EVENT_H
// CHmiRegisterEvent: tells the main dispatcher that the sending unit starts
// or stops listening for a dispatch info.
#include "CHmiEvent.h"

class CHmiRegisterEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiRegisterEvent)
public:
    CHmiRegisterEvent() { CHmiRegisterEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    CHmiRegisterEvent* toRegisterEvent() override { return this; }
    virtual void initEvent();
    virtual void freeEvent();

    // true: the sending unit has its first listener for m_nDispatchInfo;
    // false: it has removed its last one.
    bool m_bRegister;
    // The dispatch info being registered (not the event's own).
    unsigned int m_nDispatchInfo;
};

#endif
