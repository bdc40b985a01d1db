/*
 * Tells whether texts of the first choice type come first: start sets an atomic flag from the
 * manifest's firstTextType number (0 or absent means off, any nonzero value means on), and
 * useFirstTextType loads it.
 */
#include "CSpeechDialogService.h"

#include "ModHostInterfaceName.h"
#include "SpeechDataFile.h"

bool CSpeechDialogService::useFirstTextType()
{
    return m_bFirstTextType.load();
}

unsigned int CSpeechDialogService::start(PluginFramework::IDependencyResolver& resolver)
{
    m_bFirstTextType = SpeechDataFile::pluginNumber(resolver, modhost::TInterfaceName<Speech::IDialog>::get(),
                                                    static_cast<Speech::IDialog*>(this), "firstTextType", 0) != 0;
    return PluginFramework::PluginOk;
}

unsigned int CSpeechDialogService::stop(PluginFramework::IDependencyResolver&)
{
    return PluginFramework::PluginOk;
}
