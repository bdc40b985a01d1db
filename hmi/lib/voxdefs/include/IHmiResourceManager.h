#ifndef IHMI_RESOURCE_MANAGER_H
#define IHMI_RESOURCE_MANAGER_H
// IHmiResourceManager: the HMI's texts by resource handle. Reached as the
// plugin "IHmiResourceManager" (modhost::get<IHmiResourceManager>()).
//
//   THmiString<unsigned short> text;
//   if (rm->getSpeechText(SHmiResourceHandle(0x29000010), 7, text)) ...
//
// Every call answers false and leaves the text empty when the handle has no
// such text.
#include "IHmiService.h"
#include "SHmiResourceHandle.h"
#include "THmiString.h"

class IHmiResourceManager : public IHmiService {
public:
    // The display text of the handle.
    virtual bool getHmiText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text) = 0;
    // The prompt text of the handle.
    virtual bool getHmiPromptText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text) = 0;
    // The speech text of the handle for a text type 0 to 7 (popup, short
    // popup, second and first choice text, prompt display, voice command,
    // recogniser, recogniser display).
    virtual bool getSpeechText(const SHmiResourceHandle& handle, unsigned int type,
                               THmiString<unsigned short>& text) = 0;
};

#endif
