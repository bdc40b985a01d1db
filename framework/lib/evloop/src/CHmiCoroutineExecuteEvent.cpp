/*
 * Event carrying one coroutine in a shared pointer that is only touched through the atomic
 * shared-pointer functions, so handlers holding the event as const can read, clear or take it.
 */
#include "CHmiCoroutineExecuteEvent.h"

HMI_IMPLEMENT_EVENT(CHmiCoroutineExecuteEvent)

void CHmiCoroutineExecuteEvent::initEvent()
{
    std::atomic_store(&m_pCoroutine, std::shared_ptr<IHmiCoroutine>());
}

void CHmiCoroutineExecuteEvent::freeEvent()
{
    initEvent();
}

std::shared_ptr<IHmiCoroutine> CHmiCoroutineExecuteEvent::getCoroutine() const
{
    return std::atomic_load(&m_pCoroutine);
}

void CHmiCoroutineExecuteEvent::setCoroutine(std::shared_ptr<IHmiCoroutine> pCoroutine)
{
    std::atomic_store(&m_pCoroutine, std::move(pCoroutine));
}

void CHmiCoroutineExecuteEvent::invalidateCoroutine() const
{
    std::atomic_store(&m_pCoroutine, std::shared_ptr<IHmiCoroutine>());
}

// Swaps in an empty pointer, so of several concurrent callers only one gets the coroutine.
std::shared_ptr<IHmiCoroutine> CHmiCoroutineExecuteEvent::takeCoroutine() const
{
    return std::atomic_exchange(&m_pCoroutine, std::shared_ptr<IHmiCoroutine>());
}
