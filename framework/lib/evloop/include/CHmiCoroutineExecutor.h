#ifndef CHMI_COROUTINE_EXECUTOR_H
#define CHMI_COROUTINE_EXECUTOR_H
// CHmiCoroutineExecutor: runs coroutines in steps on a unit's thread. Each
// step is one CHmiCoroutineExecuteEvent; a step that asks for more sends the
// next event, so the unit's other events are handled between steps.
#include "CDelegateTarget.h"

class CHmiEvent;
class IHmiProcUnit;

class CHmiCoroutineExecutor : private CDelegateTarget {
public:
    CHmiCoroutineExecutor() : m_pProcUnit(nullptr) {}
    virtual ~CHmiCoroutineExecutor();

    // Listens on the unit for coroutine steps; false for a null unit.
    bool init(IHmiProcUnit* pProcUnit);
    void onIncomingCoroutineMessage(const CHmiEvent* pEvent);

private:
    IHmiProcUnit* m_pProcUnit;
};

#endif
