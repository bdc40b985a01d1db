#ifndef CHMI_COROUTINE_EXECUTE_EVENT_H
#define CHMI_COROUTINE_EXECUTE_EVENT_H
// CHmiCoroutineExecuteEvent: one step of a coroutine. Send it through a unit
// that has a coroutine executor to start the coroutine. The coroutine pointer
// is taken out of the event atomically, so of several executors receiving the
// same event exactly one runs the step.
#include "CHmiEvent.h"
#include "IHmiCoroutine.h"

#include <memory>

class CHmiCoroutineExecuteEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiCoroutineExecuteEvent)
public:
    CHmiCoroutineExecuteEvent() {}
    void initEvent();
    void freeEvent();

    std::shared_ptr<IHmiCoroutine> getCoroutine() const;
    void setCoroutine(std::shared_ptr<IHmiCoroutine> pCoroutine);
    void invalidateCoroutine() const;
    // Empties the pointer and returns what it held, in one atomic step.
    std::shared_ptr<IHmiCoroutine> takeCoroutine() const;

private:
    mutable std::shared_ptr<IHmiCoroutine> m_pCoroutine;
};

#endif
