#ifndef SPEECH_SPEECH_ENUMS_H
#define SPEECH_SPEECH_ENUMS_H
// Enumerations of the speech dialog system that the speech types pass on.
// Their full value lists belong to the speech dialog manager and the
// text-to-speech interface; only the values these types rely on are named.
// All are 32 bits wide and take any value of that width.

namespace Speech {

enum DialogState : unsigned int {
    DS_NONE = 0,
    DS_PTT = 2,
    DS_ENTERED_BY_INTENT = 3,
    DS_TIMEOUT = 4,
    DS_NOTHING_UNDERSTOOD = 5,
    DS_CANCEL = 6,
    DS_INTERRUPT = 7,
    DS_PRE_ACTION = 8,
    DS_DIALOG_END = 9,
    DS_GC_CHANGED = 10,
    DS_DEFAULT = 11,
    DS_POST_ACTION = 12,
    DS_RECOG = 13,
    DS_PROCESS_SLOT_INPUT = 14,
    DS_RETURN_BY_CONFIRMATION = 15,
    DS_GENERAL_SDC_ERROR = 16,
    DS_CONTROL_INTERRUPT = 17,
    DS_CONTROL = 18,
    DS_RETURN_BY_NEGATION = 19,
    DS_RECOGNIZER_PROCESSING = 21,
    DS_POPUP_SET = 22,
    DS_RECOG_DONE = 23,
    DS_LAST_ENTERED = 24
};

enum EFunctionBlocks : unsigned int { FB_NONE = 0 };

enum EPromptType : unsigned int { PT_NONE = 0 };

enum ESpeech_PhonemType : unsigned int { PHONEM_NONE = 0, PHONEM_DEFAULT = 1 };

// Prompt contexts of the text-to-speech engine's tags.
enum SVS_ENUM_SpeechPromptContext : unsigned int {
    SVS_PROMPT_CONTEXT_NONE = 0,
    SVS_PROMPT_CONTEXT_MEDIA = 1,
    SVS_PROMPT_CONTEXT_ADB = 2,
    SVS_PROMPT_CONTEXT_ADDRESS = 3,
    SVS_PROMPT_CONTEXT_PHONE = 4,
    SVS_PROMPT_CONTEXT_PHONETIC = 5,
    SVS_PROMPT_CONTEXT_RADIO = 6,
    SVS_PROMPT_CONTEXT_POI = 7,
    SVS_PROMPT_CONTEXT_SMS = 8
};

} // namespace Speech

// The text-to-speech proxy's prompt context, as prompts carry it.
class CPxyISpeechTTS {
public:
    enum EPromptContext : unsigned int { PC_NONE = 0 };
};

#endif
