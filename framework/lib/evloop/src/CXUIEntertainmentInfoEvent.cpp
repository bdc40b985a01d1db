#include "CXUIEntertainmentInfoEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CXUIEntertainmentInfoEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CXUIEntertainmentInfoEvent)

void CXUIEntertainmentInfoEvent::initEvent()
{
    m_Entries.clear();
}

void CXUIEntertainmentInfoEvent::freeEvent()
{
    initEvent();
}

bool CXUIEntertainmentInfoEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    bool bRet = writeUInt32(s, static_cast<unsigned int>(m_Entries.size()));
    for (const auto& item : m_Entries) {
        const SXUIEntertainmentInfoEventEntry& e = item.second;
        bRet = writeString(s, e.strKey) && bRet;
        bRet = writeUInt32(s, e.nValue1) && bRet;
        bRet = writeUInt8(s, e.nFlag2) && bRet;
        bRet = writeUInt32(s, e.nValue2) && bRet;
        bRet = writeUInt32(s, e.nValue3) && bRet;
    }
    return bRet;
}

bool CXUIEntertainmentInfoEvent::load(IHmiStream* s)
{
    // Emptied first, so a failed load leaves no entries of an earlier content.
    m_Entries.clear();
    if (!CHmiEvent::load(s)) {
        return false;
    }
    unsigned int nCount = 0;
    if (!readUInt32(s, nCount)) {
        return false;
    }
    for (unsigned int i = 0; i < nCount; ++i) {
        SXUIEntertainmentInfoEventEntry e;
        bool bOk = readString(s, e.strKey) && readUInt32(s, e.nValue1) && readUInt8(s, e.nFlag2) &&
                   readUInt32(s, e.nValue2) && readUInt32(s, e.nValue3);
        if (!bOk) {
            // A failed read leaves the stream at its end: no later entry can
            // be read completely, so none is stored.
            return false;
        }
        m_Entries[e.strKey] = e;
    }
    return true;
}
