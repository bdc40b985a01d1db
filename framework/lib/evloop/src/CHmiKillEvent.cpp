/*
 * Event whose listener shuts a unit down. Its two values get fixed defaults on init and free and
 * are streamed after the base fields, first as one byte and then as a 32-bit word, with both
 * always attempted.
 */
#include "CHmiKillEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiKillEvent)

void CHmiKillEvent::initEvent()
{
    m_nValue1 = 0xFF;
    m_nValue2 = 2;
}

void CHmiKillEvent::freeEvent()
{
    initEvent();
}

bool CHmiKillEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    bool bRet = writeUInt8(s, m_nValue1);
    bRet = writeUInt32(s, m_nValue2) && bRet;
    return bRet;
}

bool CHmiKillEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    bool bRet = readUInt8(s, m_nValue1);
    bRet = readUInt32(s, m_nValue2) && bRet;
    return bRet;
}
