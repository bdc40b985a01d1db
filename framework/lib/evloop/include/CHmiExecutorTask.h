#ifndef CHMI_EXECUTOR_TASK_H
#define CHMI_EXECUTOR_TASK_H
// CHmiExecutorTask: the executor of a processing unit (getExecutor()).
#include "CDelegateTarget.h"
#include "CHmiExecutorTaskBase.h"

class CHmiEvent;

class CHmiExecutorTask : public CHmiExecutorTaskBase, public CDelegateTarget {
public:
    CHmiExecutorTask() {}
    ~CHmiExecutorTask() override {}

    // Listener for the task event group, registered by the owning unit: calls
    // the job's callback on the unit's thread.
    void _internalTaskEvent(const CHmiEvent* pEvent);
};

#endif
