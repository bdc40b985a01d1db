// Speech::CSpeechVoiceCommandService: help level and failure count.
#include "CSpeechVoiceCommandService.h"

namespace Speech {

// State kept behind the pointer, deep-copied by the copy constructor and by assignment.
struct CSpeechVoiceCommandService::SPrivate {
    unsigned int failures = 0;
    unsigned int level = 0;
    std::vector<unsigned int> commands; // per level, from 0
};

CSpeechVoiceCommandService::CSpeechVoiceCommandService() : m_pPrivate(new SPrivate) {}

CSpeechVoiceCommandService::CSpeechVoiceCommandService(const CSpeechVoiceCommandService& other)
    : m_pPrivate(new SPrivate(*other.m_pPrivate))
{
}

CSpeechVoiceCommandService& CSpeechVoiceCommandService::operator=(const CSpeechVoiceCommandService& other)
{
    if (this != &other) {
        *m_pPrivate = *other.m_pPrivate;
    }
    return *this;
}

CSpeechVoiceCommandService::~CSpeechVoiceCommandService()
{
    delete m_pPrivate;
}

// Until this is first called the table is empty, so every lookup returns DEFAULT_VOICE_COMMAND and
// setVoiceCommandForLevelAndAbove writes nothing.
void CSpeechVoiceCommandService::resetVoiceCommands()
{
    m_pPrivate->commands.assign(MAX_LEVEL + 1, DEFAULT_VOICE_COMMAND);
}

// Writes the command into the given level and every level above it up to MAX_LEVEL; a level above
// MAX_LEVEL writes nothing.
void CSpeechVoiceCommandService::setVoiceCommandForLevelAndAbove(unsigned int level, unsigned int command)
{
    for (unsigned int i = level; i <= MAX_LEVEL && i < m_pPrivate->commands.size(); ++i) {
        m_pPrivate->commands[i] = command;
    }
}

// A level outside the table gives DEFAULT_VOICE_COMMAND instead of failing.
unsigned int CSpeechVoiceCommandService::getVoiceCommandByLevel(unsigned int level) const
{
    return level < m_pPrivate->commands.size() ? m_pPrivate->commands[level] : DEFAULT_VOICE_COMMAND;
}

// After MAX_LEVEL the level wraps to 1, not to 0, so level 0 is reached again only through
// resetVoiceCommandLevel.
void CSpeechVoiceCommandService::increaseVoiceCommandLevel()
{
    ++m_pPrivate->level;
    if (m_pPrivate->level > MAX_LEVEL) {
        m_pPrivate->level = 1;
    }
}

void CSpeechVoiceCommandService::resetVoiceCommandLevel()
{
    m_pPrivate->level = 0;
}

unsigned int CSpeechVoiceCommandService::getVoiceCommandLevel() const
{
    return m_pPrivate->level;
}

// The count has no upper limit and does not depend on the level; only resetASRFailureCount sets it
// back.
void CSpeechVoiceCommandService::increaseASRFailureCount()
{
    ++m_pPrivate->failures;
}

unsigned int CSpeechVoiceCommandService::getASRFailureCount() const
{
    return m_pPrivate->failures;
}

void CSpeechVoiceCommandService::resetASRFailureCount()
{
    m_pPrivate->failures = 0;
}

} // namespace Speech
