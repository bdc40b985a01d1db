#ifndef CXUI_ENTERTAINMENT_INFO_EVENT_H
#define CXUI_ENTERTAINMENT_INFO_EVENT_H
// CXUIEntertainmentInfoEvent: entertainment information for the remote HMI,
// a map of entries keyed by their strKey, streamed in key order.
#include "CHmiEvent.h"
#include "THmiString.h"

#include <map>

class CXUIEntertainmentInfoEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CXUIEntertainmentInfoEvent)
public:
    struct SXUIEntertainmentInfoEventEntry {
        SXUIEntertainmentInfoEventEntry()
            : nValue1(0), nFlag1(0), nFlag2(0), nValue2(0), nValue3(0), nValue4(0)
        {
        }
        THmiString<unsigned short> strKey;
        unsigned int nValue1;
        unsigned char nFlag1; // not streamed
        unsigned char nFlag2;
        unsigned int nValue2;
        unsigned int nValue3;
        unsigned int nValue4; // not streamed
    };
    typedef std::map<THmiString<unsigned short>, SXUIEntertainmentInfoEventEntry> TEntryMap;

    CXUIEntertainmentInfoEvent() { CXUIEntertainmentInfoEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    virtual void initEvent();
    virtual void freeEvent();

    TEntryMap m_Entries;
};

#endif
