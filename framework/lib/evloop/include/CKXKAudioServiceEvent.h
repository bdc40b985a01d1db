#ifndef CKXK_AUDIO_SERVICE_EVENT_H
#define CKXK_AUDIO_SERVICE_EVENT_H
// CKXKAudioServiceEvent: an audio-service event of the applications. The
// meaning of the fields belongs to the applications; the event carries them.
#include "CHmiEvent.h"
#include "THmiString.h"

class CKXKAudioServiceEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CKXKAudioServiceEvent)
public:
    // Values of the second field; streamed as one byte.
    enum EKXKAudioServiceValue : int { eKXKAudioServiceValueNone = 0 };

    CKXKAudioServiceEvent() : m_eValue2(eKXKAudioServiceValueNone) { CKXKAudioServiceEvent::initEvent(); }
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    // Resets every field but m_eValue2, which the creator sets.
    virtual void initEvent();
    virtual void freeEvent();

    THmiString<unsigned short> m_strValue;
    unsigned char m_nValue1;
    EKXKAudioServiceValue m_eValue2;
    unsigned char m_nValue3;
};

#endif
