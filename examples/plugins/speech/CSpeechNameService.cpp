/*
 * Turns state and intent group ids into readable names. start reads the names file named in the
 * manifest into two maps, one per kind. The getters look an id up there and fall back to a made-up
 * name built from a prefix and the id. Both getters go through lookup, differing only in the map
 * and the prefix they pass.
 */
#include "CSpeechNameService.h"

#include "ModHostInterfaceName.h"
#include "QTX_tracesite.h"
#include "SpeechDataFile.h"

#include <cstdio>

QTX_SCOPE(SpeechStandIn_CSpeechNameService, 0x34);

THmiString<char> CSpeechNameService::getStateName(unsigned int stateId)
{
    return lookup(m_states, stateId, "STATE_");
}

THmiString<char> CSpeechNameService::getIntentGroupName(unsigned int ruleId)
{
    return lookup(m_groups, ruleId, "GROUP_");
}

THmiString<char> CSpeechNameService::lookup(const std::map<unsigned int, std::string>& names, unsigned int id,
                                            const char* madeUpPrefix)
{
    auto it = names.find(id);
    if (it != names.end()) {
        return THmiString<char>(it->second.c_str());
    }
    THmiString<char> made;
    // For example, state id 42 with no name in the file gives "STATE_42".
    made.format("%s%u", madeUpPrefix, id);
    return made;
}

unsigned int CSpeechNameService::start(PluginFramework::IDependencyResolver& resolver)
{
    const std::string path = SpeechDataFile::pluginFile(resolver, modhost::TInterfaceName<Speech::INameService>::get(),
                                                        static_cast<Speech::INameService*>(this), "names",
                                                        "speech_names.txt");
    std::vector<SpeechDataFile::SLine> lines;
    if (!SpeechDataFile::read(path, 3, lines)) {
        return PluginFramework::PluginError;
    }
    m_states.clear();
    m_groups.clear();
    for (const SpeechDataFile::SLine& line : lines) {
        unsigned int id = 0;
        // The first field picks the map. A line with any other first word, with not exactly three
        // fields, or with an id that does not parse, is reported and skipped.
        const bool isState = !line.fields.empty() && line.fields[0] == "state";
        const bool isGroup = !line.fields.empty() && line.fields[0] == "group";
        if (line.fields.size() != 3 || (!isState && !isGroup) || !SpeechDataFile::parseNumber(line.fields[1], id)) {
            SpeechDataFile::reportLine(path, line.nLine, "not 'state|group <id> <name>'");
            continue;
        }
        (isState ? m_states : m_groups)[id] = line.fields[2];
    }
    QTX_TRACE(SpeechStandIn_CSpeechNameService, "%u state and %u group names from %s",
              static_cast<unsigned int>(m_states.size()), static_cast<unsigned int>(m_groups.size()), path.c_str());
    return PluginFramework::PluginOk;
}

unsigned int CSpeechNameService::stop(PluginFramework::IDependencyResolver&)
{
    return PluginFramework::PluginOk;
}
