#ifndef SPEECH_DATABASE_H
#define SPEECH_DATABASE_H
// Speech::Database: texts of speech resources from the HMI's resource
// manager ("IHmiResourceManager"), by text type. Without the resource
// manager every lookup fails (false, empty text).
//
//   THmiString<unsigned short> text;
//   if (Speech::Database::getRecogDispText(SHmiResourceHandle(id), text)) ...
//   Speech::Database::getText(42u)   // "42" when there is no text
#include "SHmiResourceHandle.h"
#include "THmiString.h"

namespace Speech {

class Database {
public:
    enum ETextType : unsigned int {
        TEXT_POPUP = 0,
        TEXT_POPUP_SHORT = 1,
        TEXT_SECOND_CHOICE = 2,
        TEXT_FIRST_CHOICE = 3,
        TEXT_PROMPT_DISP = 4,
        TEXT_VCMD = 5,
        TEXT_RECOG = 6,
        TEXT_RECOG_DISP = 7
    };

    static bool getPopupText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getPopupShortText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getPromptDispText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getShortText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getVCMDText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getRecog(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    static bool getRecogDispText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);
    // Types 3 (when the dialog service asks for it), 2, then 0.
    static bool getText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text);

    static THmiString<unsigned short> getRecogMasterFromSID(const SHmiResourceHandle& handle);
    static THmiString<unsigned short> getHMIText(const SHmiResourceHandle& handle);
    static THmiString<unsigned short> getHMIPromptText(const SHmiResourceHandle& handle);
    // The text of getText, or the id in decimal when there is none.
    static THmiString<unsigned short> getText(unsigned int id);
    static THmiString<unsigned short> getTextOrEmpty(unsigned int id);
    static THmiString<unsigned short> getRecogDispTextOrEmpty(unsigned int id);

private:
    static bool getSpeechText(const SHmiResourceHandle& handle, unsigned int type, THmiString<unsigned short>& text);
};

} // namespace Speech

#endif
