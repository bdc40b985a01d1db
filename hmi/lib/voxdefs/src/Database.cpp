// Speech::Database: speech texts through the resource manager.
#include "Database.h"

#include "IDialog.h"
#include "IHmiResourceManager.h"
#include "PluginInstanceGetter.h"
#include "VoxTrace.h"

QTX_SCOPE(Speech_LibHmiSpeech_SpeechDatabase, 52);

namespace Speech {

// Every typed lookup below goes through here. With no resource manager it logs a warning and
// returns false; otherwise the result and the text are the manager's.
bool Database::getSpeechText(const SHmiResourceHandle& handle, unsigned int type, THmiString<unsigned short>& text)
{
    IHmiResourceManager* resources = modhost::get<IHmiResourceManager>();
    if (resources == nullptr) {
        QTX_WARNING(Speech_LibHmiSpeech_SpeechDatabase, "no resource manager for SID: %u", handle.m_nId);
        return false;
    }
    return resources->getSpeechText(handle, type, text);
}

bool Database::getPopupText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_POPUP, text);
}

// When the short text is missing it logs an error and falls back to the full popup text, whose
// result it returns.
bool Database::getPopupShortText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    if (getSpeechText(handle, TEXT_POPUP_SHORT, text)) {
        return true;
    }
    QTX_ERROR(Speech_LibHmiSpeech_SpeechDatabase,
              "CSpeechDatabase::getPopupShortText: Short Text is missing for SID: %u ", handle.m_nId);
    return getPopupText(handle, text);
}

bool Database::getPromptDispText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_PROMPT_DISP, text);
}

// Reads the same text type as getPromptDispText.
bool Database::getShortText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_PROMPT_DISP, text);
}

bool Database::getVCMDText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_VCMD, text);
}

bool Database::getRecog(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_RECOG, text);
}

bool Database::getRecogDispText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return getSpeechText(handle, TEXT_RECOG_DISP, text);
}

// Tries three text types in order and stops at the first success: the first-choice type (only when
// an IDialog is present and asks for it), then the second-choice type, then the popup text.
bool Database::getText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    IDialog* dialog = modhost::get<IDialog>();
    if (dialog != nullptr && dialog->useFirstTextType() && getSpeechText(handle, TEXT_FIRST_CHOICE, text)) {
        return true;
    }
    if (getSpeechText(handle, TEXT_SECOND_CHOICE, text)) {
        return true;
    }
    return getSpeechText(handle, TEXT_POPUP, text);
}

// Failure gives an empty string, so a missing text cannot be told from an empty one.
THmiString<unsigned short> Database::getRecogMasterFromSID(const SHmiResourceHandle& handle)
{
    THmiString<unsigned short> text;
    if (!getSpeechText(handle, TEXT_POPUP, text)) {
        text.makeEmpty();
    }
    return text;
}

// Asks the resource manager directly rather than through getSpeechText, so a missing manager logs
// nothing here and just gives an empty string.
THmiString<unsigned short> Database::getHMIText(const SHmiResourceHandle& handle)
{
    THmiString<unsigned short> text;
    IHmiResourceManager* resources = modhost::get<IHmiResourceManager>();
    if (resources == nullptr || !resources->getHmiText(handle, text)) {
        text.makeEmpty();
    }
    return text;
}

THmiString<unsigned short> Database::getHMIPromptText(const SHmiResourceHandle& handle)
{
    THmiString<unsigned short> text;
    IHmiResourceManager* resources = modhost::get<IHmiResourceManager>();
    if (resources == nullptr || !resources->getHmiPromptText(handle, text)) {
        text.makeEmpty();
    }
    return text;
}

// Falls back to the ID written in decimal, so a missing text for ID 1234 shows as "1234".
THmiString<unsigned short> Database::getText(unsigned int id)
{
    THmiString<unsigned short> text;
    if (!getText(SHmiResourceHandle(id), text)) {
        text.format("%d", static_cast<int>(id));
    }
    return text;
}

// Uses the same three-step chain as getText, but a miss gives an empty string instead of the
// number.
THmiString<unsigned short> Database::getTextOrEmpty(unsigned int id)
{
    THmiString<unsigned short> text;
    if (!getText(SHmiResourceHandle(id), text)) {
        text.makeEmpty();
    }
    return text;
}

// Gives an empty string when the recognition display text is missing or the resource manager is
// absent.
THmiString<unsigned short> Database::getRecogDispTextOrEmpty(unsigned int id)
{
    THmiString<unsigned short> text;
    if (!getRecogDispText(SHmiResourceHandle(id), text)) {
        text.makeEmpty();
    }
    return text;
}

} // namespace Speech
