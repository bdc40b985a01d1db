#ifndef CDELEGATE_AUTOCALL_EVENT_H
#define CDELEGATE_AUTOCALL_EVENT_H
// CDelegateAutocallEvent: runs a member function later on the thread of the
// unit the event is pushed into, provided the target still belongs to its
// delegate. m_pObject is the CDelegateTarget part of the object to call.
#include "CHmiEvent.h"
#include "CDelegateBase.h"
#include "CDelegateTarget.h"
class CDelegateAutocallEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CDelegateAutocallEvent)
public:
    CDelegateAutocallEvent() { CDelegateAutocallEvent::initEvent(); }
    virtual void initEvent();
    virtual void freeEvent();

    // The call is made only while m_pDelegate counts m_pTarget as a member.
    CDelegateBase* m_pDelegate;
    void* m_pObject;
    CDelegateTarget* m_pTarget;
    void (CDelegateTarget::*m_pMethod)();
};

#endif
