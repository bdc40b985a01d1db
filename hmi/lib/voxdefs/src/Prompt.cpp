// Speech::Prompt: a streamable text to be spoken.
#include "Prompt.h"

#include "HmiStreamIO.h"

namespace Speech {

namespace {
// Registered while the library is loaded, so prompts can be read by name.
Prompt::PromptFactory s_factory;
} // namespace

// The class info name matches the name the factory is registered under.
const CHmiClassInfo Prompt::CLASSINFO("Prompt");

Prompt::PromptFactory::PromptFactory() : CHmiClassFactory("Prompt") {}

// Each call hands out a new default Prompt, which is meant to be returned through deleteObject.
IHmiCreatable* Prompt::PromptFactory::createObject()
{
    return new Prompt();
}

// Deletes through the interface pointer and reports success in every case, including for a null
// pointer.
bool Prompt::PromptFactory::deleteObject(IHmiCreatable* pObject)
{
    delete pObject;
    return true;
}

Prompt::Prompt() = default;

Prompt::Prompt(const THmiString<unsigned short>& text, CPxyISpeechTTS::EPromptContext context, EPromptType type)
    : m_strAudioText(text), m_ePromptContext(context), m_ePromptType(type), m_ePhonemType(PHONEM_NONE)
{
}

Prompt::~Prompt() = default;

const CHmiClassInfo& Prompt::getClassInfo() const
{
    return CLASSINFO;
}

unsigned int Prompt::getClassSize() const
{
    return 24;
}

// Writes the phoneme type (16 bits), then the text, then the context and the type (32 bits each);
// load reads them in the same order. Every write is attempted even after one fails, and the result
// is false if any of them failed.
bool Prompt::save(IHmiStream* s)
{
    if (s == nullptr) {
        return false;
    }
    bool ok = writeUInt16(s, static_cast<unsigned short>(m_ePhonemType));
    ok = writeString(s, m_strAudioText) && ok;
    ok = writeUInt32(s, static_cast<unsigned int>(m_ePromptContext)) && ok;
    ok = writeUInt32(s, static_cast<unsigned int>(m_ePromptType)) && ok;
    return ok;
}

bool Prompt::load(IHmiStream* s)
{
    if (s == nullptr) {
        return false;
    }
    unsigned short phonem = 0;
    unsigned int context = 0;
    unsigned int type = 0;
    THmiString<unsigned short> text;
    // Each read runs only if the one before it succeeded, so reading stops at the first failure.
    bool ok = readUInt16(s, phonem);
    ok = ok && readString(s, text);
    ok = ok && readUInt32(s, context);
    ok = ok && readUInt32(s, type);
    // This flag is reset before the result is checked, so it is cleared even when the load fails.
    m_bKXK = false;
    if (!ok) {
        // A short or broken stream leaves the prompt as it was.
        return false;
    }
    // The stored numbers are cast without any range check, so any value read from the stream is
    // accepted.
    m_ePhonemType = static_cast<ESpeech_PhonemType>(phonem);
    m_strAudioText = text;
    m_ePromptContext = static_cast<CPxyISpeechTTS::EPromptContext>(context);
    m_ePromptType = static_cast<EPromptType>(type);
    return true;
}

} // namespace Speech
