/*
 * Pooled event whose reset clears the alive record pointer and flag.
 */
#include "CHmiAliveEvent.h"

HMI_IMPLEMENT_EVENT(CHmiAliveEvent)

void CHmiAliveEvent::initEvent()
{
    m_pAliveRecord = nullptr;
    m_bAlive = false;
}

void CHmiAliveEvent::freeEvent()
{
    initEvent();
}
