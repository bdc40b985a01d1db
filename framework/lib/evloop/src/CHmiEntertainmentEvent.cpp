/*
 * Event carrying a 32-bit value and a string, streamed in that order after the base event's
 * fields.
 */
#include "CHmiEntertainmentEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiEntertainmentEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CHmiEntertainmentEvent)

void CHmiEntertainmentEvent::initEvent()
{
    m_nValue = 0;
}

void CHmiEntertainmentEvent::freeEvent()
{
    initEvent();
}

bool CHmiEntertainmentEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    bool bRet = writeUInt32(s, m_nValue);
    // The string is written even if the value failed; the result is false if either did.
    bRet = writeString(s, m_strValue) && bRet;
    return bRet;
}

bool CHmiEntertainmentEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    m_nValue = 0;
    bool bRet = readUInt32(s, m_nValue);
    bRet = readString(s, m_strValue) && bRet;
    return bRet;
}
