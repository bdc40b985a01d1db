#ifndef SPEECH_STANDIN_CSPEECH_RESOURCE_MANAGER_H
#define SPEECH_STANDIN_CSPEECH_RESOURCE_MANAGER_H
// The stand-in resource manager ("IHmiResourceManager"): the texts of
// resource handles from a small UTF-8 text table, read at start. One text a
// line: the handle's id, the kind of text (hmi, prompt, or a speech text
// type 0 to 7) and the text, which runs to the end of the line:
//
//   0x29001000 hmi    Navigation
//   0x29001001 2      Navigating to %CITY%, %STREET%.
//
// The manifest names the table (<MetaInformation key="texts"
// value="speech_texts.txt"/>). A handle without a text of the kind asked for
// gives false and an empty text. A table that cannot be read keeps the plugin
// from starting; a line that does not parse is reported and skipped, and a
// later line for the same id and kind replaces an earlier one.
#include "IHmiResourceManager.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <map>

class CSpeechResourceManager : public IHmiResourceManager, public PluginFramework::IPlugin {
public:
    static constexpr unsigned int kSpeechTypes = 8;

    bool getHmiText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text) override;
    bool getHmiPromptText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text) override;
    bool getSpeechText(const SHmiResourceHandle& handle, unsigned int type, THmiString<unsigned short>& text) override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    // Kinds of text per id: the speech text types, then hmi and prompt.
    enum { kHmi = kSpeechTypes, kPrompt = kSpeechTypes + 1 };

    bool find(unsigned int id, unsigned int kind, THmiString<unsigned short>& text) const;

    // (id, kind) -> text. Written by start only.
    std::map<std::pair<unsigned int, unsigned int>, THmiString<unsigned short> > m_texts;
};

#endif
