#ifndef CXUI_ENTRY_POINT_EVENT_H
#define CXUI_ENTRY_POINT_EVENT_H
// CXuiEntryPointEvent: an entry-point event of the remote HMI: a text and
// three values. Its initEvent/freeEvent are plain member functions.
#include "CHmiEvent.h"
#include "THmiString.h"

class CXuiEntryPointEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CXuiEntryPointEvent)
public:
    CXuiEntryPointEvent() { initEvent(); }
    // Both transfer every field even after a failed base part; true only
    // when every operation succeeded.
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    void initEvent();
    void freeEvent();

    THmiString<unsigned short> m_strValue;
    unsigned int m_nValue1;
    unsigned int m_nValue2;
    unsigned int m_nValue3;
};

#endif
