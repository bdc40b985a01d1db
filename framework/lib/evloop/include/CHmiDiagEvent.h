#ifndef CHMI_DIAG_EVENT_H
#define CHMI_DIAG_EVENT_H
// CHmiDiagEvent: a diagnosis event of the applications: a value and an owned
// byte payload, streamed as a 4-byte length and the bytes.
#include "CHmiBufferStream.h"
#include "CHmiEvent.h"

class CHmiDiagEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiDiagEvent)
public:
    CHmiDiagEvent() { CHmiDiagEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    virtual void initEvent();
    virtual void freeEvent();

    unsigned int m_nValue;
    CHmiBufferStream m_Payload;
};

#endif
