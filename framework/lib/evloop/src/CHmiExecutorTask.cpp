/*
 * Runs a finished or skipped executor job's callback on the unit's own thread: the task event
 * carries the job, and its stored target and method are called with the task ID and the job
 * itself, while the recursive lock is held.
 */
#include "CHmiExecutorTask.h"

#include "CHmiExecutorTaskEvent.h"
#include "CHmiSingleLock.h"
#include "EvLoopCall.h"
#include "HmiAssert.h"

void CHmiExecutorTask::_internalTaskEvent(const CHmiEvent* pEvent)
{
    // Held during the callback (recursive: the callback may submit new jobs).
    CHmiSingleLock lock(m_Lock);
    const CHmiExecutorTaskEvent* pTaskEvent = dynamic_cast<const CHmiExecutorTaskEvent*>(pEvent);
    if (!HMI_ASSERT(nullptr != pTaskEvent && nullptr != pTaskEvent->m_pRunnable)) {
        return;
    }
    const boost::shared_ptr<IHmiRunnable>& pRunnable = pTaskEvent->m_pRunnable;
    void* pTarget = pRunnable->m_pTarget;
    IHmiRunnable::TCallback fn = pRunnable->m_pMethod;
    if (!HMI_ASSERT(pTarget && fn)) {
        return;
    }
    evlCallMember(pTarget, fn, pRunnable->m_nTaskID, boost::shared_ptr<IHmiRunnable>(pRunnable));
}
