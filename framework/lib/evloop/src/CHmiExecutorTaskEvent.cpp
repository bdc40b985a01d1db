/*
 * Event carrying one executor job; init and free both drop its job reference.
 */
#include "CHmiExecutorTaskEvent.h"

HMI_IMPLEMENT_EVENT(CHmiExecutorTaskEvent)

void CHmiExecutorTaskEvent::initEvent()
{
    m_pRunnable.reset();
}

void CHmiExecutorTaskEvent::freeEvent()
{
    initEvent();
}
