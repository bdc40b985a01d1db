/*
 * Answers whether a command id is coded by looking it up in a set that start fills from the
 * command file named in the manifest, and that isCommandCoded only reads. start resolves the path,
 * reads its lines and keeps the one parsed id of each line. stop leaves the set as it is.
 */
#include "CSpeechCommandListService.h"

#include "ModHostInterfaceName.h"
#include "QTX_tracesite.h"
#include "SpeechDataFile.h"

QTX_SCOPE(SpeechStandIn_CSpeechCommandListService, 0x34);

bool CSpeechCommandListService::isCommandCoded(unsigned int commandId)
{
    return m_commands.count(commandId) != 0;
}

unsigned int CSpeechCommandListService::start(PluginFramework::IDependencyResolver& resolver)
{
    const std::string path = SpeechDataFile::pluginFile(
        resolver, modhost::TInterfaceName<Speech::ICommandListService>::get(),
        static_cast<Speech::ICommandListService*>(this), "commands", "speech_commands.txt");
    std::vector<SpeechDataFile::SLine> lines;
    if (!SpeechDataFile::read(path, 2, lines)) {
        return PluginFramework::PluginError;
    }
    // Cleared only after the read succeeded, so a failed read keeps the previous set, and a
    // restart holds just the ids of the file read now.
    m_commands.clear();
    for (const SpeechDataFile::SLine& line : lines) {
        unsigned int id = 0;
        // A line such as "1001 1002" has two fields, so it is reported and skipped.
        if (line.fields.size() != 1 || !SpeechDataFile::parseNumber(line.fields[0], id)) {
            SpeechDataFile::reportLine(path, line.nLine, "not one command id");
            continue;
        }
        m_commands.insert(id);
    }
    QTX_TRACE(SpeechStandIn_CSpeechCommandListService, "%u coded commands from %s",
              static_cast<unsigned int>(m_commands.size()), path.c_str());
    return PluginFramework::PluginOk;
}

unsigned int CSpeechCommandListService::stop(PluginFramework::IDependencyResolver&)
{
    return PluginFramework::PluginOk;
}
