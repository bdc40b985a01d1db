#ifndef SPEECH_PROMPT_H
#define SPEECH_PROMPT_H
// Speech::Prompt: a text to be spoken, streamable by class name ("Prompt"):
//
//   writeStreamable(stream, &prompt);
//   IHmiStreamable* p = nullptr;
//   readStreamable(stream, &p);      // a Prompt made by Prompt::PromptFactory
//
// The stream form: phonem type (16 bits), the audio text, prompt context and
// prompt type (32 bits each). The KXK flag is not stored.
#include "CHmiClassFactory.h"
#include "CHmiClassInfo.h"
#include "IHmiStreamable.h"
#include "SpeechEnums.h"
#include "THmiString.h"

namespace Speech {

class Prompt : public IHmiStreamable {
public:
    class PromptFactory : public CHmiClassFactory {
    public:
        PromptFactory();
        IHmiCreatable* createObject() override;
        bool deleteObject(IHmiCreatable* pObject) override;
    };

    static const CHmiClassInfo CLASSINFO;

    Prompt();
    Prompt(const THmiString<unsigned short>& text, CPxyISpeechTTS::EPromptContext context, EPromptType type);
    ~Prompt() override;

    const CHmiClassInfo& getClassInfo() const override;
    unsigned int getClassSize() const override;
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;

    THmiString<unsigned short>& getAudioText() { return m_strAudioText; }
    ESpeech_PhonemType getPhonemType() const { return m_ePhonemType; }
    void setPhonemType(ESpeech_PhonemType type) { m_ePhonemType = type; }
    CPxyISpeechTTS::EPromptContext getPromptContext() const { return m_ePromptContext; }
    EPromptType getPromptType() const { return m_ePromptType; }
    bool getKXK() const { return m_bKXK; }
    void setKXK(bool kxk) { m_bKXK = kxk; }

private:
    THmiString<unsigned short> m_strAudioText;
    CPxyISpeechTTS::EPromptContext m_ePromptContext = CPxyISpeechTTS::PC_NONE;
    EPromptType m_ePromptType = PT_NONE;
    ESpeech_PhonemType m_ePhonemType = PHONEM_DEFAULT;
    bool m_bKXK = false;
};

} // namespace Speech

#endif
