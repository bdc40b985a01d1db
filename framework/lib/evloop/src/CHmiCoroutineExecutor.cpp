/*
 * Runs coroutines one step per event on a processing unit's thread. init must be called first: it
 * registers onIncomingCoroutineMessage for every type of the coroutine event group, and the
 * destructor unregisters only when a unit was stored. Each handled event yields one resume(), and
 * a coroutine that reports more work is wrapped in a fresh event and sent back through the same
 * unit.
 */
#include "CHmiCoroutineExecutor.h"

#include "CHmiCoroutineExecuteEvent.h"
#include "CHmiDispatchInfo.h"
#include "CHmiProfTime.h"
#include "HmiAssert.h"
#include "IHmiProcUnit.h"

namespace {
typedef void (CDelegateTarget::*TListener)(const CHmiEvent*);
}

CHmiCoroutineExecutor::~CHmiCoroutineExecutor()
{
    if (m_pProcUnit != nullptr) {
        m_pProcUnit->doUnregisterEvent(static_cast<CDelegateTarget*>(this),
                                       static_cast<TListener>(&CHmiCoroutineExecutor::onIncomingCoroutineMessage),
                                       CHmiCoroutineExecuteEvent::EVENTGROUP, DISPATCH_WILDCARD);
    }
}

bool CHmiCoroutineExecutor::init(IHmiProcUnit* pProcUnit)
{
    // A null unit is refused before anything is stored or registered.
    if (pProcUnit == nullptr) {
        return false;
    }
    m_pProcUnit = pProcUnit;
    m_pProcUnit->doRegisterEvent(static_cast<CDelegateTarget*>(this),
                                 static_cast<TListener>(&CHmiCoroutineExecutor::onIncomingCoroutineMessage),
                                 CHmiCoroutineExecuteEvent::EVENTGROUP, DISPATCH_WILDCARD);
    return true;
}

void CHmiCoroutineExecutor::onIncomingCoroutineMessage(const CHmiEvent* pEvent)
{
    const CHmiCoroutineExecuteEvent* corEvent = dynamic_cast<const CHmiCoroutineExecuteEvent*>(pEvent);
    if (!HMI_ASSERT_COMMENT(corEvent != nullptr, "dynamic cast to CHmiCoroutineExecuteEvent failed.")) {
        return;
    }
    // Taken out in one step: of several executors receiving this event, only
    // the one that gets the pointer runs the step.
    std::shared_ptr<IHmiCoroutine> pCoroutine = corEvent->takeCoroutine();
    if (!pCoroutine) {
        return;
    }
    CHmiProfTime prof("CHmiCoroutineExecutor::onIncomingCoroutineMessage", 0.03);
    // A true result means the coroutine has more steps; it gets a new event rather than being
    // resumed again here.
    if (pCoroutine->resume()) {
        CHmiCoroutineExecuteEvent* pNext = CHmiCoroutineExecuteEvent::create();
        pNext->setCoroutine(pCoroutine);
        m_pProcUnit->sendEvent(pNext);
    }
    corEvent->invalidateCoroutine();
}
