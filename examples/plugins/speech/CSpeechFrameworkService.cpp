/*
 * Gives the speech framework's current dialog. start reads the dialog id from the manifest's
 * currentDialog number (1 when absent) into an atomic, and getCurrentDialog asks the dialog state
 * service for the dialog of that id.
 */
#include "CSpeechFrameworkService.h"

#include "IDialogStateService.h"
#include "ModHostInterfaceName.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"
#include "SpeechDataFile.h"

QTX_SCOPE(SpeechStandIn_CSpeechFrameworkService, 0x34);

Speech::CSpeechDialog* CSpeechFrameworkService::getCurrentDialog()
{
    // Looked up on each call; when the lookup gives null, the current dialog is null too.
    Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
    return states != nullptr ? states->getDialog(m_nCurrentDialog.load()) : nullptr;
}

unsigned int CSpeechFrameworkService::start(PluginFramework::IDependencyResolver& resolver)
{
    m_nCurrentDialog = SpeechDataFile::pluginNumber(resolver, modhost::TInterfaceName<Speech::IFramework>::get(),
                                                    static_cast<Speech::IFramework*>(this), "currentDialog", 1);
    QTX_TRACE(SpeechStandIn_CSpeechFrameworkService, "speech framework started, dialog %u active",
              m_nCurrentDialog.load());
    return PluginFramework::PluginOk;
}

unsigned int CSpeechFrameworkService::stop(PluginFramework::IDependencyResolver&)
{
    return PluginFramework::PluginOk;
}
