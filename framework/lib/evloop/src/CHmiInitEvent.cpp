/*
 * Event with one value that is reset to 0 on init and on free, and is written or read as an
 * unsigned 32-bit field after the base event's fields.
 */
#include "CHmiInitEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiInitEvent)

void CHmiInitEvent::initEvent()
{
    m_nValue = 0;
}

void CHmiInitEvent::freeEvent()
{
    initEvent();
}

bool CHmiInitEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    return writeUInt32(s, m_nValue);
}

bool CHmiInitEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    return readUInt32(s, m_nValue);
}
