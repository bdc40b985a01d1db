/*
 * Accessors for the processing unit: the plugin host's IHmiProcUnit and its executor, dispatcher
 * and timer, each returning null when no unit exists, plus checks on whether the current thread
 * object is a running unit and what its ID is.
 */
#include "IHmiProcUnit.h"

#include "COSThread.h"
#include "HmiAssert.h"
#include "HmiTime.h"
#include "PluginInstanceGetter.h"

IHmiProcUnit* getHmiProcUnit()
{
    // A missing unit asserts with the current thread's object and ID, but null is still returned.
    IHmiProcUnit* pProcUnit = modhost::get<IHmiProcUnit>().get();
    if (pProcUnit == nullptr) {
        HMI_ASSERT_COMMENT(pProcUnit!=nullptr, "thread %p (id %d): no hmi CHmiProcUnit.",
                           static_cast<void*>(COSThread::getCurrentThreadObj()),
                           static_cast<int>(threadGetCurrentID()));
    }
    return pProcUnit;
}

CHmiExecutorTask* getHmiExecutor()
{
    IHmiProcUnit* pProcUnit = getHmiProcUnit();
    return pProcUnit != nullptr ? pProcUnit->getExecutor() : nullptr;
}

CHmiDispatcher* getHmiDispatcher()
{
    IHmiProcUnit* pProcUnit = getHmiProcUnit();
    return pProcUnit != nullptr ? pProcUnit->getDispatcher() : nullptr;
}

IHmiTimer* getHmiTimer(IHmiProcUnit* pProcUnit)
{
    // A given unit is used as is; only null falls back to the host's unit.
    if (pProcUnit == nullptr) {
        pProcUnit = getHmiProcUnit();
    }
    return pProcUnit != nullptr ? pProcUnit->getTimer() : nullptr;
}

bool isHmiProcUnitAlive()
{
    // Looks at the current thread's own object, not the host's instance; a thread that is not a
    // unit gives false.
    IHmiProcUnit* pProcUnit = dynamic_cast<IHmiProcUnit*>(COSThread::getCurrentThreadObj());
    return pProcUnit != nullptr && pProcUnit->isRunning();
}

unsigned char checkAppProcUnit()
{
    IHmiProcUnit* pProcUnit = dynamic_cast<IHmiProcUnit*>(COSThread::getCurrentThreadObj());
    if (pProcUnit == nullptr) {
        HMI_ASSERT_COMMENT(0, "gfxthd: NoProcUnit in current thread");
        dumpBacktrace("ASSERTION FAILED: 0");
        // With no unit, 0 is returned after the assert and back trace.
        return 0;
    }
    return pProcUnit->getID();
}
