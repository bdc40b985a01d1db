/*
 * Runs submitted jobs one at a time on a worker thread, which is started by the first submission,
 * and reports each job back to the owning unit. _execute stamps a job with the next task ID,
 * queues it under m_Lock and gives m_NextTask once. Each pass of run takes one count, pops the
 * front job, runs it unless it is aborted, and pushes a CHmiExecutorTaskEvent into the unit's
 * queue. Aborting only marks jobs that are still queued; onStop clears m_bRunning and gives one
 * extra count so the worker wakes up and leaves.
 */
#include "CHmiExecutorTaskBase.h"

#include "CHmiExecutorTaskEvent.h"
#include "CHmiSingleLock.h"
#include "EvLoopTrace.h"
#include "HmiAssert.h"
#include "IHmiProcUnit.h"

QTX_SCOPE(EvLoop_CHmiExecutorTaskEvent_execute, 60);
QTX_SCOPE(EvLoop_CHmiExecutorTaskEvent_run, 60);

CHmiExecutorTaskBase::CHmiExecutorTaskBase()
    : m_NextTask(0), m_pProcUnit(nullptr), m_bRunning(false), m_nLastTaskID(0)
{
}

CHmiExecutorTaskBase::~CHmiExecutorTaskBase()
{
    stopThread();
}

int CHmiExecutorTaskBase::_execute(void* pObject, IHmiRunnable::TCallback pMethod,
                                   boost::shared_ptr<IHmiRunnable> pRunnable)
{
    CHmiSingleLock lock(m_Lock);
    if (!m_bRunning) {
        QTX_TRACE(EvLoop_CHmiExecutorTaskEvent_execute, "starting Executor Thread for 0x%p", static_cast<void*>(this));
        // Set before startThread because the new worker checks this flag first and would leave at
        // once if it were still false.
        m_bRunning = true;
        if (!startThread("Executor", 32768, 9, false)) {
            // Not running: the next job tries again instead of queueing for nobody.
            m_bRunning = false;
            HMI_ASSERT_COMMENT(false, "could not start executor thread");
            return -1;
        }
    }
    if (!HMI_ASSERT(pObject && pMethod && pRunnable)) {
        return -1;
    }
    pRunnable->m_pTarget = pObject;
    pRunnable->m_pMethod = pMethod;
    // IDs start at 1; -1 is only the failure return, never a job's ID.
    pRunnable->m_nTaskID = ++m_nLastTaskID;
    pRunnable->m_bSubmitted = true;
    pRunnable->m_bAborted = false;
    m_Tasks.push_back(pRunnable);
    QTX_TRACE(EvLoop_CHmiExecutorTaskEvent_execute, "%s", "m_NextTask.give()");
    m_NextTask.give();
    return pRunnable->m_nTaskID;
}

bool CHmiExecutorTaskBase::_abort(void* pObject, IHmiRunnable::TCallback pMethod, int nTaskID)
{
    CHmiSingleLock lock(m_Lock);
    if (!HMI_ASSERT(pObject && pMethod)) {
        return false;
    }
    // A failed _execute returns -1, so that ID never names a queued job.
    if (nTaskID == -1) {
        return false;
    }
    // Only jobs still in m_Tasks can be marked; a job the worker has already taken gives false.
    for (auto& pTask : m_Tasks) {
        if (pTask->m_nTaskID == nTaskID) {
            pTask->m_bAborted = true;
            return true;
        }
    }
    return false;
}

void CHmiExecutorTaskBase::abortAllTasks()
{
    CHmiSingleLock lock(m_Lock);
    for (auto& pTask : m_Tasks) {
        pTask->m_bAborted = true;
    }
}

boost::shared_ptr<IHmiRunnable> CHmiExecutorTaskBase::getEntry()
{
    CHmiSingleLock lock(m_Lock);
    boost::shared_ptr<IHmiRunnable> pTask;
    if (!m_Tasks.empty()) {
        pTask = m_Tasks.front();
        m_Tasks.pop_front();
    }
    return pTask;
}

bool CHmiExecutorTaskBase::init()
{
    if (!HMI_ASSERT(nullptr != m_pProcUnit)) {
        return false;
    }
    return true;
}

void CHmiExecutorTaskBase::run()
{
    for (;;) {
        {
            CHmiSingleLock lock(m_Lock);
            if (!m_bRunning) {
                break;
            }
        }
        // Each give() is matched by one take(); a pass that finds nothing queued, such as the
        // wake-up from onStop, goes back to the m_bRunning check.
        m_NextTask.take();
        boost::shared_ptr<IHmiRunnable> pRunnable = getEntry();
        if (!pRunnable) {
            continue;
        }
        // A job out of the queue can no longer be aborted: the flag is stable.
        if (pRunnable->m_bAborted) {
            QTX_TRACE(EvLoop_CHmiExecutorTaskEvent_run, "ignoring aborted pRunnable = 0x%p, pRunnable->m_nTaskID =%d",
                      static_cast<void*>(pRunnable.get()), pRunnable->m_nTaskID);
        } else {
            QTX_TRACE(EvLoop_CHmiExecutorTaskEvent_run, "executing pRunnable = 0x%p, pRunnable->m_nTaskID =%d",
                      static_cast<void*>(pRunnable.get()), pRunnable->m_nTaskID);
            pRunnable->run();
            QTX_TRACE(EvLoop_CHmiExecutorTaskEvent_run, "finished pRunnable = 0x%p, pRunnable->m_nTaskID =%d",
                      static_cast<void*>(pRunnable.get()), pRunnable->m_nTaskID);
        }
        // Aborted jobs are reported too, so every submitted job comes back to the unit's thread.
        CHmiExecutorTaskEvent* pEvent = CHmiExecutorTaskEvent::create();
        pEvent->m_pRunnable = pRunnable;
        m_pProcUnit->internalPushEvent(pEvent);
    }
}

bool CHmiExecutorTaskBase::onStop(bool)
{
    // Marked first, so any job the worker takes before it sees m_bRunning false is skipped, not
    // run.
    abortAllTasks();
    CHmiSingleLock lock(m_Lock);
    m_bRunning = false;
    m_NextTask.give();
    return true;
}

void CHmiExecutorTaskBase::exit()
{
    abortAllTasks();
}
