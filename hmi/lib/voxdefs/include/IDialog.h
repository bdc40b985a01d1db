#ifndef SPEECH_IDIALOG_H
#define SPEECH_IDIALOG_H
// Speech::IDialog: the speech dialog service's settings. Reached as the plugin
// "Speech::IDialog".
#include "IHmiService.h"

namespace Speech {

class IDialog : public IHmiService {
public:
    // True when texts of the first choice type are to be tried before the
    // others.
    virtual bool useFirstTextType() = 0;
};

} // namespace Speech

#endif
