/*
 * Event that carries one timer expiry from the timer thread to a proc unit, holding a
 * CHmiTimerEntry that initEvent and freeEvent reset and that save and load stream after the base
 * event's fields.
 */
#include "CHmiTimerEvent.h"

#include "HmiStreamIO.h"

#include <cstdio>

HMI_IMPLEMENT_EVENT(CHmiTimerEvent)

CHmiTimerEvent::CHmiTimerEvent(const CHmiTimerEvent& o) : CHmiEvent(o)
{
    // Fields are reset first, so the copy takes the numbers and identifier but leaves pObject,
    // pMethod and eState at their reset values.
    CHmiTimerEvent::initEvent();
    m_Entry.nStartTime = o.m_Entry.nStartTime;
    m_Entry.nId = o.m_Entry.nId;
    m_Entry.nTimeout = o.m_Entry.nTimeout;
    m_Entry.nRepeat = o.m_Entry.nRepeat;
    m_Entry.nUserData = o.m_Entry.nUserData;
    m_Entry.nInitialTimeout = o.m_Entry.nInitialTimeout;
}

void CHmiTimerEvent::initEvent()
{
    m_Entry.pObject = nullptr;
    m_Entry.pMethod = nullptr;
    m_Entry.nStartTime = 0;
    m_Entry.nId = 0;
    m_Entry.nTimeout = 0;
    m_Entry.nRepeat = 0;
    m_Entry.nUserData = 0;
    m_Entry.nInitialTimeout = 0;
    m_Entry.eState = CHmiTimerEntry::eTimerStateUndefined;
}

void CHmiTimerEvent::freeEvent()
{
    initEvent();
}

std::string CHmiTimerEvent::subtype()
{
    char text[64];
    // Output longer than the 63 characters the buffer holds is cut off by snprintf.
    snprintf(text, sizeof text, "start_%d repeat_%d ", static_cast<int>(m_Entry.nStartTime),
             static_cast<int>(m_Entry.nRepeat));
    return text;
}

bool CHmiTimerEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    // Wire order is start time, id, timeout, repeat, 16-bit user data, initial timeout, and load
    // reads the same order; each write is tried even after a failure.
    bool bRet = writeUInt32(s, m_Entry.nStartTime);
    bRet = writeUInt32(s, static_cast<unsigned int>(m_Entry.nId)) && bRet;
    bRet = writeUInt32(s, m_Entry.nTimeout) && bRet;
    bRet = writeUInt32(s, m_Entry.nRepeat) && bRet;
    bRet = writeUInt16(s, m_Entry.nUserData) && bRet;
    bRet = writeUInt32(s, m_Entry.nInitialTimeout) && bRet;
    return bRet;
}

bool CHmiTimerEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    unsigned int nId = 0;
    bool bRet = readUInt32(s, m_Entry.nStartTime);
    if (readUInt32(s, nId)) {
        m_Entry.nId = static_cast<int>(nId);
    } else {
        bRet = false;
    }
    bRet = readUInt32(s, m_Entry.nTimeout) && bRet;
    bRet = readUInt32(s, m_Entry.nRepeat) && bRet;
    bRet = readUInt16(s, m_Entry.nUserData) && bRet;
    bRet = readUInt32(s, m_Entry.nInitialTimeout) && bRet;
    return bRet;
}
