/*
 * Event with one value, which is reset to 0 on init and on free.
 */
#include "CHmiExtNodeEvent.h"

HMI_IMPLEMENT_EVENT(CHmiExtNodeEvent)

void CHmiExtNodeEvent::initEvent()
{
    m_nValue = 0;
}

void CHmiExtNodeEvent::freeEvent()
{
    initEvent();
}
