/*
 * Serves the texts of resource handles from one map keyed by the handle's id and a kind, filled at
 * start from the text table named in the manifest. Kinds 0 to 7 are speech text types, and hmi and
 * prompt take the two kinds after them, so all three getters end in find with a different kind. A
 * miss empties the text and gives false.
 */
#include "CSpeechResourceManager.h"

#include "ModHostInterfaceName.h"
#include "QTX_tracesite.h"
#include "SpeechDataFile.h"

QTX_SCOPE(SpeechStandIn_CSpeechResourceManager, 0x34);

bool CSpeechResourceManager::getHmiText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return find(handle.m_nId, kHmi, text);
}

bool CSpeechResourceManager::getHmiPromptText(const SHmiResourceHandle& handle, THmiString<unsigned short>& text)
{
    return find(handle.m_nId, kPrompt, text);
}

bool CSpeechResourceManager::getSpeechText(const SHmiResourceHandle& handle, unsigned int type,
                                           THmiString<unsigned short>& text)
{
    // Keeps a type from reaching into the hmi or prompt kinds: type 8 would otherwise return the
    // hmi text.
    if (type >= kSpeechTypes) {
        text.makeEmpty();
        return false;
    }
    return find(handle.m_nId, type, text);
}

bool CSpeechResourceManager::find(unsigned int id, unsigned int kind, THmiString<unsigned short>& text) const
{
    auto it = m_texts.find(std::make_pair(id, kind));
    if (it == m_texts.end()) {
        text.makeEmpty();
        return false;
    }
    text = it->second;
    return true;
}

unsigned int CSpeechResourceManager::start(PluginFramework::IDependencyResolver& resolver)
{
    const std::string path = SpeechDataFile::pluginFile(resolver, modhost::TInterfaceName<IHmiResourceManager>::get(),
                                                        static_cast<IHmiResourceManager*>(this), "texts",
                                                        "speech_texts.txt");
    std::vector<SpeechDataFile::SLine> lines;
    if (!SpeechDataFile::read(path, 3, lines)) {
        return PluginFramework::PluginError;
    }
    m_texts.clear();
    for (const SpeechDataFile::SLine& line : lines) {
        unsigned int id = 0;
        unsigned int kind = 0;
        if (line.fields.size() != 3 || !SpeechDataFile::parseNumber(line.fields[0], id)) {
            SpeechDataFile::reportLine(path, line.nLine, "not '<id> <kind> <text>'");
            continue;
        }
        const std::string& kindText = line.fields[1];
        // The named kinds are tried first; anything else must parse as a number below 8, so "9" or
        // "title" is reported and skipped.
        if (kindText == "hmi") {
            kind = kHmi;
        } else if (kindText == "prompt") {
            kind = kPrompt;
        } else if (!SpeechDataFile::parseNumber(kindText, kind) || kind >= kSpeechTypes) {
            SpeechDataFile::reportLine(path, line.nLine, "kind is not hmi, prompt or 0 to 7");
            continue;
        }
        // Each (id, kind) pair holds one text, so one id may have an hmi text and a prompt text
        // side by side.
        m_texts[std::make_pair(id, kind)] = SpeechDataFile::fromUtf8(line.fields[2]);
    }
    QTX_TRACE(SpeechStandIn_CSpeechResourceManager, "%u texts from %s", static_cast<unsigned int>(m_texts.size()),
              path.c_str());
    return PluginFramework::PluginOk;
}

unsigned int CSpeechResourceManager::stop(PluginFramework::IDependencyResolver&)
{
    return PluginFramework::PluginOk;
}
