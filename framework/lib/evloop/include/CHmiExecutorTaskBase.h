#ifndef CHMI_EXECUTOR_TASK_BASE_H
#define CHMI_EXECUTOR_TASK_BASE_H
// CHmiExecutorTaskBase: runs the jobs of one processing unit, one after
// another in submission order, on a worker thread ("Executor") that the first
// job starts. Each finished (or aborted) job is reported back on the unit's
// thread through a CHmiExecutorTaskEvent in the unit's normal queue.
#include "COSMutex.h"
#include "COSSemaphore.h"
#include "COSThread.h"
#include "IHmiRunnable.h"

#include <boost/shared_ptr.hpp>
#include <deque>

class IHmiProcUnit;

class CHmiExecutorTaskBase : public COSThread {
public:
    CHmiExecutorTaskBase();
    ~CHmiExecutorTaskBase() override;

    // The task identifier, or -1.
    int _execute(void* pObject, IHmiRunnable::TCallback pMethod, boost::shared_ptr<IHmiRunnable> pRunnable);
    // Marks a queued job aborted; a running job cannot be aborted.
    bool _abort(void* pObject, IHmiRunnable::TCallback pMethod, int nTaskID);
    void abortAllTasks();
    // Removes and returns the front job, or an empty pointer.
    boost::shared_ptr<IHmiRunnable> getEntry();

    template <typename T>
    int execute(T* pObject, void (T::*pMethod)(int, boost::shared_ptr<IHmiRunnable>),
                boost::shared_ptr<IHmiRunnable> pRunnable)
    {
        return _execute(static_cast<CDelegateTarget*>(pObject), static_cast<IHmiRunnable::TCallback>(pMethod),
                        pRunnable);
    }
    template <typename T>
    bool abort(T* pObject, void (T::*pMethod)(int, boost::shared_ptr<IHmiRunnable>), int nTaskID)
    {
        return _abort(static_cast<CDelegateTarget*>(pObject), static_cast<IHmiRunnable::TCallback>(pMethod), nTaskID);
    }

    void setProcUnit(IHmiProcUnit* pProcUnit) { m_pProcUnit = pProcUnit; }
    IHmiProcUnit* getProcUnit() const { return m_pProcUnit; }

protected:
    bool init() override;
    void run() override;
    bool onStop(bool bSendKill) override;
    void exit() override;

    std::deque<boost::shared_ptr<IHmiRunnable>> m_Tasks;
    COSMutex m_Lock;
    COSSemaphore m_NextTask;
    IHmiProcUnit* m_pProcUnit;
    bool m_bRunning;
    int m_nLastTaskID;
};

#endif
