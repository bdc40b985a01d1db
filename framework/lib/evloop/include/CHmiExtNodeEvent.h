#ifndef CHMI_EXT_NODE_EVENT_H
#define CHMI_EXT_NODE_EVENT_H
// CHmiExtNodeEvent: an external-node event for the applications (not streamed).
#include "CHmiEvent.h"

class CHmiExtNodeEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiExtNodeEvent)
public:
    CHmiExtNodeEvent() { CHmiExtNodeEvent::initEvent(); }
    virtual void initEvent();
    virtual void freeEvent();

    unsigned int m_nValue;
};

#endif
