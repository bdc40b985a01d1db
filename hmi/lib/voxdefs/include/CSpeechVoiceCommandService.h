#ifndef SPEECH_CSPEECH_VOICE_COMMAND_SERVICE_H
#define SPEECH_CSPEECH_VOICE_COMMAND_SERVICE_H
// Speech::CSpeechVoiceCommandService: the escalation level of the voice
// command help (0, then 1 to 5 and round again to 1), the voice command
// text of each level, and a count of recognition failures.
#include <vector>

namespace Speech {

class CSpeechVoiceCommandService {
public:
    // The text handle of every level after resetVoiceCommands, and the answer
    // for a level without an entry.
    static constexpr unsigned int DEFAULT_VOICE_COMMAND = 0x29003A80;
    static constexpr unsigned int MAX_LEVEL = 5;

    CSpeechVoiceCommandService();
    CSpeechVoiceCommandService(const CSpeechVoiceCommandService& other);
    CSpeechVoiceCommandService& operator=(const CSpeechVoiceCommandService& other);
    virtual ~CSpeechVoiceCommandService();

    void resetVoiceCommands();
    void setVoiceCommandForLevelAndAbove(unsigned int level, unsigned int command);
    unsigned int getVoiceCommandByLevel(unsigned int level) const;
    void increaseVoiceCommandLevel();
    void resetVoiceCommandLevel();
    unsigned int getVoiceCommandLevel() const;
    void increaseASRFailureCount();
    unsigned int getASRFailureCount() const;
    void resetASRFailureCount();

private:
    struct SPrivate;
    SPrivate* m_pPrivate;
};

} // namespace Speech

#endif
