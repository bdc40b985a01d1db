/*
 * Event carrying one string and three 32-bit values; initEvent and freeEvent reset them, and save
 * and load stream the base event first, then the fields in a fixed order both sides must keep.
 */
#include "CXuiEntryPointEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CXuiEntryPointEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CXuiEntryPointEvent)

void CXuiEntryPointEvent::initEvent()
{
    m_strValue = THmiString<unsigned short>();
    m_nValue1 = 0;
    m_nValue2 = 0;
    m_nValue3 = 0;
}

void CXuiEntryPointEvent::freeEvent()
{
    initEvent();
}

bool CXuiEntryPointEvent::save(IHmiStream* s)
{
    bool bRet = CHmiEvent::save(s);
    // The call sits left of &&, so every field is written even after an earlier failure; the
    // result is false if any write failed.
    bRet = writeString(s, m_strValue) && bRet;
    bRet = writeUInt32(s, m_nValue1) && bRet;
    bRet = writeUInt32(s, m_nValue2) && bRet;
    bRet = writeUInt32(s, m_nValue3) && bRet;
    return bRet;
}

bool CXuiEntryPointEvent::load(IHmiStream* s)
{
    bool bRet = CHmiEvent::load(s);
    // Same as save: each read runs even after a failed one, and any failure makes the result
    // false.
    bRet = readString(s, m_strValue) && bRet;
    bRet = readUInt32(s, m_nValue1) && bRet;
    bRet = readUInt32(s, m_nValue2) && bRet;
    bRet = readUInt32(s, m_nValue3) && bRet;
    return bRet;
}
