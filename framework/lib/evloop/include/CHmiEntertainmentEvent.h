#ifndef CHMI_ENTERTAINMENT_EVENT_H
#define CHMI_ENTERTAINMENT_EVENT_H
// CHmiEntertainmentEvent: an entertainment event of the applications: a value
// and a text. initEvent/freeEvent reset the value only; the text stays.
#include "CHmiEvent.h"
#include "THmiString.h"

class CHmiEntertainmentEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiEntertainmentEvent)
public:
    CHmiEntertainmentEvent() { CHmiEntertainmentEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    virtual void initEvent();
    virtual void freeEvent();

    unsigned int m_nValue;
    THmiString<unsigned short> m_strValue;
};

#endif
