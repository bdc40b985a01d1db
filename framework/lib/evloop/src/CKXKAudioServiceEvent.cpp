/*
 * Event carrying a string and three byte-sized values, streamed after the base event's fields;
 * initEvent and freeEvent reset the string, m_nValue1 and m_nValue3.
 */
#include "CKXKAudioServiceEvent.h"

#include "CHmiStringConstants.h"
#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CKXKAudioServiceEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CKXKAudioServiceEvent)

void CKXKAudioServiceEvent::initEvent()
{
    m_strValue = THmiString<unsigned short>();
    m_nValue1 = 0xFF;
    m_nValue3 = 0;
}

void CKXKAudioServiceEvent::freeEvent()
{
    initEvent();
}

bool CKXKAudioServiceEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    bool bRet = writeString(s, m_strValue);
    bRet = writeUInt8(s, m_nValue1) && bRet;
    // The enum goes out as its low byte and load casts that byte back, so only enum values up to
    // 255 survive the trip.
    bRet = writeUInt8(s, static_cast<unsigned char>(m_eValue2 & 0xFF)) && bRet;
    bRet = writeUInt8(s, m_nValue3) && bRet;
    return bRet;
}

bool CKXKAudioServiceEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    bool bRet = readString(s, m_strValue);
    bRet = readUInt8(s, m_nValue1) && bRet;
    unsigned char nValue2 = 0;
    if (readUInt8(s, nValue2)) {
        m_eValue2 = static_cast<EKXKAudioServiceValue>(nValue2);
    } else {
        bRet = false;
    }
    bRet = readUInt8(s, m_nValue3) && bRet;
    return bRet;
}
