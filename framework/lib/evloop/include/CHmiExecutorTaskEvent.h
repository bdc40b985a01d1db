#ifndef CHMI_EXECUTOR_TASK_EVENT_H
#define CHMI_EXECUTOR_TASK_EVENT_H
// CHmiExecutorTaskEvent: reports a finished or aborted job to its unit.
#include "CHmiEvent.h"
#include "IHmiRunnable.h"

#include <boost/shared_ptr.hpp>

class CHmiExecutorTaskEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiExecutorTaskEvent)
public:
    CHmiExecutorTaskEvent() {}
    // Copies the job; the base fields start fresh.
    CHmiExecutorTaskEvent(const CHmiExecutorTaskEvent& o) : CHmiEvent(o), m_pRunnable(o.m_pRunnable) {}
    virtual void initEvent();
    virtual void freeEvent();

    boost::shared_ptr<IHmiRunnable> m_pRunnable;
};

#endif
